// Toggle buttons, sliders, text fields and secure fields, text editors,
// pickers, progress bars, spinners and date pickers.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/gtk/WidgetStyling.hpp"

namespace quorvel::gtk {

namespace {

using ui::Kind;

// What these controls keep beyond WidgetData, on the widget itself.
struct ControlData {
    std::function<void(double)> onNumber;
    std::function<void(double)> onDate;
    ui::DateRange dateRange;
    double timeOfDay = 0;  // seconds after the day's start, kept from the node
    std::function<void(std::optional<int>)> onSelect;
};

GQuark controlQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-control-data");
    return quark;
}

// Finds the widget's record, making it on the first call; it is deleted with the widget. Handlers
// can therefore call it before any refresh and find empty callbacks.
ControlData& controlData(GtkWidget* widget) {
    auto* data = static_cast<ControlData*>(g_object_get_qdata(G_OBJECT(widget), controlQuark()));
    if (data == nullptr) {
        data = new ControlData();
        g_object_set_qdata_full(G_OBJECT(widget), controlQuark(), data,
                                [](gpointer p) { delete static_cast<ControlData*>(p); });
    }
    return *data;
}

// Runs a programmatic change with the widget's adapter handler blocked, so
// it never comes back as the user's.
template <class Change>
void blocked(gpointer instance, gulong handler, Change change) {
    // The handler id has to come from this same instance. For a text editor that is the buffer and
    // not the view.
    g_signal_handler_block(instance, handler);
    change();
    g_signal_handler_unblock(instance, handler);
}

void onToggled(GtkToggleButton* button, gpointer) {
    userToggled(GTK_WIDGET(button), gtk_toggle_button_get_active(button));
}

void onValueChanged(GtkRange* range, gpointer) {
    ControlData& control = controlData(GTK_WIDGET(range));
    if (control.onNumber) {
        // Copied before the call because the action may render, and refreshSlider then assigns
        // onNumber while the old closure is still running. The other handlers here copy for the
        // same reason.
        auto onNumber = control.onNumber;
        onNumber(gtk_range_get_value(range));
    }
    afterUserChange(GTK_WIDGET(range));
}

void onEntryChanged(GtkEditable* editable, gpointer) {
    WidgetData* data = findWidgetData(GTK_WIDGET(editable));
    if (data != nullptr && data->onEdit) {
        auto onEdit = data->onEdit;
        onEdit(gtk_editable_get_text(editable));
    }
    afterUserChange(GTK_WIDGET(editable));
}

void onEntryActivate(GtkEntry* entry, gpointer) {
    WidgetData* data = findWidgetData(GTK_WIDGET(entry));
    if (data != nullptr && data->submit) {
        auto submit = data->submit;
        submit();
    }
    afterUserChange(GTK_WIDGET(entry));
}

std::string bufferText(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // FALSE leaves out text that tags make invisible. GTK allocates the result, so it is copied
    // and then freed.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

void onBufferChanged(GtkTextBuffer* buffer, gpointer editor) {
    WidgetData* data = findWidgetData(GTK_WIDGET(editor));
    if (data != nullptr && data->onEdit) {
        auto onEdit = data->onEdit;
        onEdit(bufferText(buffer));
    }
    afterUserChange(GTK_WIDGET(editor));
}

// Turns GTK's marker for no selection into nullopt; any other position is the option's index.
std::optional<int> selectedOption(GtkDropDown* dropDown) {
    const guint selected = gtk_drop_down_get_selected(dropDown);
    if (selected == GTK_INVALID_LIST_POSITION) {
        return std::nullopt;
    }
    return static_cast<int>(selected);
}

void onSelected(GObject* object, GParamSpec*, gpointer) {
    GtkWidget* widget = GTK_WIDGET(object);
    ControlData& control = controlData(widget);
    if (control.onSelect) {
        auto onSelect = control.onSelect;
        onSelect(selectedOption(GTK_DROP_DOWN(object)));
    }
    afterUserChange(widget);
}

// Seconds since 1970 of the calendar's day at the given time of day (UTC).
double calendarDate(GtkCalendar* calendar, double timeOfDay) {
    GDateTime* shown = gtk_calendar_get_date(calendar);
    // Only the calendar's year, month and day are used, rebuilt as midnight UTC, so the time and
    // zone it holds don't count. 10 March 2026 gives 1773100800, and a time of day of 45000
    // seconds makes it 1773145800, 12:30.
    GDateTime* day = g_date_time_new_utc(g_date_time_get_year(shown), g_date_time_get_month(shown),
                                         g_date_time_get_day_of_month(shown), 0, 0, 0);
    const double start = static_cast<double>(g_date_time_to_unix(day));
    g_date_time_unref(day);
    g_date_time_unref(shown);
    return start + timeOfDay;
}

void selectDate(GtkCalendar* calendar, double date) {
    // Rounding down keeps dates before 1970 on their day: -0.5 becomes -1, still 31 December 1969,
    // where a plain cast would give 0, 1 January.
    GDateTime* day = g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(date)));
    // Null when the date is outside what GDateTime can hold; the calendar then keeps the day it
    // shows.
    if (day != nullptr) {
        gtk_calendar_select_day(calendar, day);
        g_date_time_unref(day);
    }
}

void onDaySelected(GtkCalendar* calendar, gpointer) {
    GtkWidget* widget = GTK_WIDGET(calendar);
    ControlData& control = controlData(widget);
    // The calendar picks days only, so the time of day of the node's date is added back. With that
    // date at 12:30 and a latest date of 20 March 12:30, picking 2 April gives 2 April 12:30,
    // which is clamped to 20 March 12:30.
    const double picked = calendarDate(calendar, control.timeOfDay);
    const double clamped = clampDate(picked, control.dateRange);
    if (clamped != picked) {
        // Moves the calendar to the allowed day. Unblocked, this would enter onDaySelected again
        // and report the date a second time.
        blocked(widget, widgetData(widget).handler, [&] { selectDate(calendar, clamped); });
    }
    if (control.onDate) {
        auto onDate = control.onDate;
        onDate(clamped);
    }
    afterUserChange(widget);
}

// The drop-down's list holds exactly these options, in order.
bool sameOptions(GtkDropDown* dropDown, const std::vector<std::string>& options) {
    GListModel* model = gtk_drop_down_get_model(dropDown);
    // A false answer makes updatePicker replace the list, which resets the selection, so equal
    // options must be recognised. Counts are compared first, which lets the loop index both lists.
    if (model == nullptr || !GTK_IS_STRING_LIST(model) ||
        g_list_model_get_n_items(model) != options.size()) {
        return false;
    }
    for (guint i = 0; i < options.size(); ++i) {
        const char* shown = gtk_string_list_get_string(GTK_STRING_LIST(model), i);
        if (shown == nullptr || options[i] != shown) {
            return false;
        }
    }
    return true;
}

void updateProgress(GtkWidget* bar, const ui::Node& node, const ui::Environment& environment) {
    // A node without a fraction shows an empty bar.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), node.values.fraction.value_or(0));
    // The trough's colour is the stylesheet's rule for the scheme's class.
    const bool dark = environment.scheme == ui::ColourScheme::dark;
    // The other scheme's class has to go, or after a change of scheme both trough rules would
    // match.
    gtk_widget_remove_css_class(
        bar, progressClass(dark ? ui::ColourScheme::light : ui::ColourScheme::dark));
    gtk_widget_add_css_class(bar, progressClass(environment.scheme));
}

// Toggle buttons.
GtkWidget* newToggleButton(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_toggle_button_new();
}

void connectToggleButton(GtkWidget* widget, WidgetData& data) {
    data.handler = g_signal_connect(widget, "toggled", G_CALLBACK(onToggled), nullptr);
}

void updateToggleButton(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                        const ui::CssProperties& box) {
    gtk_widget_set_sensitive(widget, environment.enabled);
    gtk_button_set_label(GTK_BUTTON(widget), node.text.c_str());
    installCss(widget, styled(environment, false, box));
}

// Sliders.
GtkWidget* newSlider(const ui::Node&, ui::WidgetFamilies&) {
    // The range of 0 to 1 is only a start, as updateSlider sets the node's own.
    GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.01);
    gtk_widget_set_hexpand(scale, TRUE);
    return scale;
}

// The id is kept in WidgetData so that updateSlider and refreshSlider can block the handler during
// their own changes.
void connectSlider(GtkWidget* widget, WidgetData& data) {
    data.handler = g_signal_connect(widget, "value-changed", G_CALLBACK(onValueChanged), nullptr);
}

void updateSlider(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                  const ui::CssProperties& box) {
    gtk_widget_set_sensitive(widget, environment.enabled);
    const ui::SliderRange& range = node.values.range;
    // Narrowing the range can move the value: not the user's change.
    blocked(widget, widgetData(widget).handler, [&] {
        // GTK rejects a range whose end is below its start. A node with 5 to 3 therefore gets 5 to
        // 5.
        gtk_range_set_range(GTK_RANGE(widget), range.minimum,
                            std::max(range.minimum, range.maximum));
    });
    gtk_scale_set_digits(GTK_SCALE(widget), range.digits);
    installCss(widget, box);
}

void refreshSlider(GtkWidget* widget, const ui::Node& node) {
    controlData(widget).onNumber = node.valueActions.onNumber;
    // GTK clamps the value into the range, so the node's range has to be set before this. The
    // comparison skips the write when the slider already shows the number, as it can after the
    // user's own drag.
    if (gtk_range_get_value(GTK_RANGE(widget)) != node.values.number) {
        blocked(widget, widgetData(widget).handler,
                [&] { gtk_range_set_value(GTK_RANGE(widget), node.values.number); });
    }
}

// Text fields and secure fields: GtkEntries, the secure one hiding its text.
GtkWidget* newEntry(const ui::Node& node, ui::WidgetFamilies&) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), node.kind == Kind::textField);
    return entry;
}

void connectEntry(GtkWidget* widget, WidgetData& data) {
    data.handler = g_signal_connect(widget, "changed", G_CALLBACK(onEntryChanged), nullptr);
    // This id isn't kept: the program's own changes set the text, which emits changed but not
    // activate, so there is nothing to block.
    g_signal_connect(widget, "activate", G_CALLBACK(onEntryActivate), nullptr);
}

void updateEntry(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                 const ui::CssProperties& box) {
    gtk_widget_set_sensitive(widget, environment.enabled);
    // For these fields the node's text is the placeholder; the content is its value, handled by
    // refreshEntry.
    gtk_entry_set_placeholder_text(GTK_ENTRY(widget), node.text.c_str());
    installCss(widget, styled(environment, true, box));
}

void refreshEntry(GtkWidget* widget, const ui::Node& node) {
    WidgetData& data = widgetData(widget);
    data.onEdit = node.onEdit;
    data.submit = node.submit;
    // Written only when it differs. When the node brings back the text the user just typed,
    // setting it again would needlessly move the cursor.
    if (node.value != gtk_editable_get_text(GTK_EDITABLE(widget))) {
        blocked(widget, data.handler,
                [&] { gtk_editable_set_text(GTK_EDITABLE(widget), node.value.c_str()); });
    }
}

// Text editors: GtkTextViews.
GtkWidget* newTextEditor(const ui::Node&, ui::WidgetFamilies&) {
    GtkWidget* editor = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(editor), GTK_WRAP_WORD_CHAR);
    return editor;
}

void connectTextEditor(GtkWidget* widget, WidgetData& data) {
    // The buffer emits the signal, so the view is passed as user data for onBufferChanged to find
    // its WidgetData. The id belongs to the buffer, and refreshTextEditor blocks it there.
    data.handler = g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), "changed",
                                    G_CALLBACK(onBufferChanged), widget);
}

void updateTextEditor(GtkWidget* widget, const ui::Node&, const ui::Environment& environment,
                      const ui::CssProperties& box) {
    // Disabled, the text can still be read and selected but not changed.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(widget), environment.enabled);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(widget), environment.enabled);
    ui::CssProperties properties = styled(environment, false, box);
    mergeProperties(properties, {{"background", "none"}});
    installCss(widget, properties);
}

void refreshTextEditor(GtkWidget* widget, const ui::Node& node) {
    WidgetData& data = widgetData(widget);
    data.onEdit = node.onEdit;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    if (node.value != bufferText(buffer)) {
        blocked(buffer, data.handler, [&] {
            // The length is in bytes, which is what size() gives also for non-ASCII text.
            gtk_text_buffer_set_text(buffer, node.value.c_str(),
                                     static_cast<int>(node.value.size()));
        });
    }
}

// Pickers: GtkDropDowns over a string list.
GtkWidget* newPicker(const ui::Node&, ui::WidgetFamilies&) {
    // Starts with an empty string list, which the drop-down takes over. sameOptions then already
    // matches a node with no options.
    return gtk_drop_down_new(G_LIST_MODEL(gtk_string_list_new(nullptr)), nullptr);
}

void connectPicker(GtkWidget* widget, WidgetData& data) {
    data.handler = g_signal_connect(widget, "notify::selected", G_CALLBACK(onSelected), nullptr);
}

void updatePicker(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                  const ui::CssProperties& box) {
    gtk_widget_set_sensitive(widget, environment.enabled);
    auto* dropDown = GTK_DROP_DOWN(widget);
    if (!sameOptions(dropDown, node.values.options)) {
        // Borrowed pointers into the node's options, ended by a null as gtk_string_list_new
        // expects. The list copies the strings, so they needn't outlive this call.
        std::vector<const char*> strings;
        for (const std::string& option : node.values.options) {
            strings.push_back(option.c_str());
        }
        strings.push_back(nullptr);
        // A new list resets the selection: not the user's change.
        blocked(widget, widgetData(widget).handler, [&] {
            gtk_drop_down_set_model(dropDown, G_LIST_MODEL(gtk_string_list_new(strings.data())));
        });
    }
    installCss(widget, box);
}

void refreshPicker(GtkWidget* widget, const ui::Node& node) {
    // Set before the selection below, so the change handler calls the newest action.
    controlData(widget).onSelect = node.valueActions.onSelect;
    auto* dropDown = GTK_DROP_DOWN(widget);
    // Not blocked: a selection the program makes reaches the change
    // handler like the user's.
    if (selectedOption(dropDown) != node.values.selection) {
        gtk_drop_down_set_selected(dropDown, node.values.selection
                                                 ? static_cast<guint>(*node.values.selection)
                                                 : GTK_INVALID_LIST_POSITION);
    }
}

// Progress bars.
GtkWidget* newProgressBar(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_progress_bar_new();
}

void updateProgressBar(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                       const ui::CssProperties& box) {
    updateProgress(widget, node, environment);
    installCss(widget, box);
}

// Spinners: always spinning while shown.
GtkWidget* newSpinner(const ui::Node&, ui::WidgetFamilies&) {
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_set_spinning(GTK_SPINNER(spinner), TRUE);
    return spinner;
}

// Date pickers: GtkCalendars.
GtkWidget* newDatePicker(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_calendar_new();
}

void connectDatePicker(GtkWidget* widget, WidgetData& data) {
    data.handler = g_signal_connect(widget, "day-selected", G_CALLBACK(onDaySelected), nullptr);
}

void updateDatePicker(GtkWidget* widget, const ui::Node&, const ui::Environment& environment,
                      const ui::CssProperties& box) {
    gtk_widget_set_sensitive(widget, environment.enabled);
    installCss(widget, styled(environment, true, box));
}

void refreshDatePicker(GtkWidget* widget, const ui::Node& node) {
    ControlData& control = controlData(widget);
    control.onDate = node.valueActions.onDate;
    control.dateRange = node.values.dateRange;
    const double date = node.values.date;
    // Set before the comparison below, which adds it to the calendar's day. 1773145800 divided by
    // 86400 rounds down to 20522 days, leaving 45000 seconds, 12:30. Rounding down also keeps it
    // from going negative before 1970: -3600 gives 82800, 23:00.
    control.timeOfDay = date - std::floor(date / 86400) * 86400;
    auto* calendar = GTK_CALENDAR(widget);
    // Differs when the calendar shows another day. The node's date isn't clamped to the range
    // here; the user's picks are, in onDaySelected.
    if (calendarDate(calendar, control.timeOfDay) != date) {
        blocked(widget, widgetData(widget).handler, [&] { selectDate(calendar, date); });
    }
}

}  // namespace

double clampDate(double date, const ui::DateRange& range) {
    // The earliest date is applied last, so it wins if the range is reversed: 15 in {20, 10}
    // becomes 10 and then 20. In {10, 20}, 50 gives 20 and 5 gives 10.
    return std::max(std::min(date, range.latest), range.earliest);
}

std::string progressTroughCss(ui::ColourScheme scheme) {
    // The channels are written as 0 to 255 values divided by 255. The light scheme's grey is
    // see-through, at 38/255 or about 15 percent, while the dark scheme's is opaque.
    const ui::Colour colour = scheme == ui::ColourScheme::dark
                                  ? ui::Colour{90.0 / 255, 90.0 / 255, 90.0 / 255, 1.0}
                                  : ui::Colour{61.0 / 255, 61.0 / 255, 61.0 / 255, 38.0 / 255};
    return "trough {\n    background-color: " + ui::cssColour(colour) + ";\n}";
}

const KindRow toggleButtonKind{.kind = Kind::toggleButton,
                               .create = newToggleButton,
                               .connect = connectToggleButton,
                               .update = updateToggleButton,
                               .refresh = refreshToggle};
const KindRow sliderKind{.kind = Kind::slider,
                         .create = newSlider,
                         .connect = connectSlider,
                         .update = updateSlider,
                         .refresh = refreshSlider};
const KindRow textFieldKind{.kind = Kind::textField,
                            .create = newEntry,
                            .connect = connectEntry,
                            .update = updateEntry,
                            .refresh = refreshEntry};
// Uses the same functions as the text field row; newEntry tells the two apart by the node's kind
// and hides the characters of this one.
const KindRow secureFieldKind{.kind = Kind::secureField,
                              .create = newEntry,
                              .connect = connectEntry,
                              .update = updateEntry,
                              .refresh = refreshEntry};
const KindRow textEditorKind{.kind = Kind::textEditor,
                             .create = newTextEditor,
                             .connect = connectTextEditor,
                             .update = updateTextEditor,
                             .refresh = refreshTextEditor};
const KindRow pickerKind{.kind = Kind::picker,
                         .create = newPicker,
                         .connect = connectPicker,
                         .update = updatePicker,
                         .refresh = refreshPicker};
// The fraction is set in update and the bar takes no input, so connect and refresh are left at
// their defaults.
const KindRow progressBarKind{
    .kind = Kind::progressBar, .create = newProgressBar, .update = updateProgressBar};
const KindRow spinnerKind{.kind = Kind::spinner, .create = newSpinner, .update = updateBox};
const KindRow datePickerKind{.kind = Kind::datePicker,
                             .create = newDatePicker,
                             .connect = connectDatePicker,
                             .update = updateDatePicker,
                             .refresh = refreshDatePicker};

}  // namespace quorvel::gtk
