/*
 * Shows sheets and alerts as modal GTK windows and keeps them under string ids. present makes a
 * sheet, renders its content through a reconciler, links it to the sheet below and shows it;
 * update renders again into the same window. Sheets form a chain of weak links, which is taken
 * down from the top. A user's dismissal goes through the main-thread queue and reports to
 * onDismiss, while dismiss by id first clears the callbacks. Alerts close on an answer or by id.
 * GTK may destroy a window first, so the stored window pointers are weak and turn null.
 */
#include "desktop/gtk/GtkSheetPresenter.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "desktop/gtk/GtkBackend.hpp"
#include "desktop/gtk/GtkMainThreadDrain.hpp"
#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "desktop/ui/ControlStyling.hpp"
#include "desktop/ui/Reconciler.hpp"
#include "platform/glib/GRef.hpp"

namespace quorvel::gtk {

namespace {

// The toolkit's grey, resolved for the sheet border.
constexpr ui::Colour kBorderGrey{0.557, 0.557, 0.576, 1.0};
// Negative, so it cannot meet an action's response, which is an index from 0 up.
constexpr int kGtkResponseDeleteEvent = -4;
constexpr const char* kEscapeControllerName = "quorvel-escape";

template <class T>
void deleteData(gpointer data, GClosure*) {
    delete static_cast<T*>(data);
}

// The sheets above this one, nearest first, without the sheet itself. The strong references keep
// them alive while the chain is taken down.
std::vector<SheetRef> nestedChain(const SheetRef& sheet) {
    std::vector<SheetRef> chain;
    for (SheetRef next = sheet->nestedSheet.lock(); next; next = next->nestedSheet.lock()) {
        chain.push_back(next);
    }
    return chain;
}

// Detaches the sheet from its parent as well, so a later walk from the parent ends there. The
// window may already be gone.
void destroyWindow(Sheet& sheet) {
    if (sheet.window != nullptr) {
        gtk_window_destroy(sheet.window);
    }
    if (SheetRef parent = sheet.parentSheet.lock()) {
        parent->nestedSheet.reset();
    }
}

// Destroys the sheets over `sheet`, topmost first, each reporting its end.
void dismissNested(const SheetRef& sheet) {
    // With B over the sheet and C over B, the chain is [B, C] and C goes first. It is collected up
    // front because destroying a sheet cuts the link it was found by.
    std::vector<SheetRef> chain = nestedChain(sheet);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        destroyWindow(**it);
        if (auto onDismiss = (*it)->onDismiss) {
            onDismiss();
        }
    }
}

// The user's dismissal, later on the main-thread queue: a sheet gone by then
// is left alone.
void enqueueChainDismissal(const std::weak_ptr<Sheet>& weak) {
    // Runs outside the signal handler, whose own window the dismissal destroys. The weak reference
    // keeps the queue from prolonging the sheet's life.
    GtkMainThreadDrain::shared().enqueue([weak] {
        if (SheetRef sheet = weak.lock()) {
            dismissSheetChain(sheet);
        }
    });
}

gboolean onSheetKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
    if (keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    const auto& weak = *static_cast<std::weak_ptr<Sheet>*>(data);
    if (SheetRef sheet = weak.lock(); sheet && !sheet->interactiveDismissDisabled) {
        enqueueChainDismissal(weak);
    }
    // Escape is consumed even when it may not dismiss, so no widget inside the sheet acts on it.
    return TRUE;
}

gboolean onSheetCloseRequest(GtkWindow*, gpointer data) {
    // Also when Escape is off: the window manager's close always dismisses.
    enqueueChainDismissal(*static_cast<std::weak_ptr<Sheet>*>(data));
    return TRUE;  // the dismissal destroys the window
}

// The sheet's heading: its first text, on one line.
std::optional<std::string> heading(const ui::Node& node) {
    // Depth first, so the earliest non-empty text in the tree wins. A text of "Delete" and "file?"
    // on two lines becomes "Delete file?".
    if (node.kind == ui::Kind::text && !node.text.empty()) {
        std::string line = node.text;
        for (char& c : line) {
            if (c == '\n') {
                c = ' ';
            }
        }
        return line;
    }
    for (const ui::Node& child : node.children) {
        if (auto found = heading(child)) {
            return found;
        }
    }
    return std::nullopt;
}

// The visible push buttons below widget, in order.
void visibleButtons(GtkWidget* widget, std::vector<GtkWidget*>& buttons) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_visible(child)) {
            continue;
        }
        const WidgetData* data = findWidgetData(child);
        if (data != nullptr && data->kind == ui::Kind::button) {
            // The search stops at a button, so what lies inside it is not collected.
            buttons.push_back(child);
        } else {
            visibleButtons(child, buttons);
        }
    }
}

// The sheet's confirming button: the one marked as its default, else its
// last, since a sheet ends on its decision row with the confirming button
// last.
GtkWidget* confirmingButton(GtkWidget* sheet) {
    // With Cancel and Delete and no mark, Delete is chosen; with several marked, the first. Null
    // means the sheet has no visible button.
    std::vector<GtkWidget*> buttons;
    visibleButtons(sheet, buttons);
    for (GtkWidget* button : buttons) {
        if (findWidgetData(button)->defaultButton) {
            return button;
        }
    }
    return buttons.empty() ? nullptr : buttons.back();
}

}  // namespace

Sheet::~Sheet() {
    if (window != nullptr) {
        // The weak pointer writes into this object, so it is taken back before the window is
        // destroyed.
        g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        gtk_window_destroy(window);
    }
}

// The handlers hold weak references: they live as long as the window, which the Sheet destroys in
// its destructor, so a strong one would keep both alive until something else closed the window.
SheetRef createSheet(GtkWidget* content) {
    auto sheet = std::make_shared<Sheet>();
    sheet->window = GTK_WINDOW(gtk_window_new());
    // Sets sheet->window to null when GTK destroys the window by other means, such as with its
    // parent.
    g_object_add_weak_pointer(G_OBJECT(sheet->window), reinterpret_cast<gpointer*>(&sheet->window));
    if (content != nullptr) {
        gtk_window_set_child(sheet->window, content);
    }
    std::weak_ptr<Sheet> weak = sheet;
    g_signal_connect_data(sheet->window, "close-request", G_CALLBACK(onSheetCloseRequest),
                          new std::weak_ptr<Sheet>(weak), deleteData<std::weak_ptr<Sheet>>,
                          GConnectFlags(0));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_name(keys, kEscapeControllerName);
    // The capture phase runs from the window down, so Escape is seen before the focused control
    // can use it.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect_data(keys, "key-pressed", G_CALLBACK(onSheetKey),
                          new std::weak_ptr<Sheet>(weak), deleteData<std::weak_ptr<Sheet>>,
                          GConnectFlags(0));
    gtk_widget_add_controller(GTK_WIDGET(sheet->window), keys);
    return sheet;
}

void updateSheet(const SheetRef& sheet, int width, int height, std::function<void()> onDismiss,
                 std::optional<double> cornerRadius, std::optional<ui::Colour> background,
                 bool interactiveDismissDisabled) {
    // The callback and the flag are stored even when the window is gone, as a pending dismissal
    // still reads onDismiss.
    sheet->onDismiss = std::move(onDismiss);
    sheet->interactiveDismissDisabled = interactiveDismissDisabled;
    if (sheet->window == nullptr) {
        return;
    }
    gtk_window_set_default_size(sheet->window, width, height);
    // Truncated, not rounded: 12.7 gives 12px.
    int radius = cornerRadius ? static_cast<int>(std::trunc(*cornerRadius))
                              : GtkBackend::defaultSheetCornerRadius;
    ui::CssProperties css{{"border", "1px solid " + ui::cssColour(kBorderGrey)},
                          {"border-radius", std::to_string(radius) + "px"}};
    if (background) {
        css.emplace_back("background", ui::cssColour(*background));
    }
    installCss(GTK_WIDGET(sheet->window), css);
}

void presentSheet(const SheetRef& sheet, GtkWindow* window, const SheetRef& parentSheet) {
    if (sheet->window == nullptr) {
        return;
    }
    gtk_window_set_modal(sheet->window, TRUE);
    gtk_window_set_decorated(sheet->window, FALSE);
    gtk_window_set_destroy_with_parent(sheet->window, TRUE);
    // Links both ways, both weak: the parent finds what it must take down first, and the nested
    // sheet can clear the parent's link when it goes.
    if (parentSheet) {
        parentSheet->nestedSheet = sheet;
        sheet->parentSheet = parentSheet;
    }
    gtk_window_set_transient_for(sheet->window, parentSheet ? parentSheet->window : window);
    gtk_window_present(sheet->window);
}

// The sheets above report their end but this one does not, as its caller asked for it.
// dismissSheetChain reports this one too.
void dismissSheet(const SheetRef& sheet) {
    dismissNested(sheet);
    destroyWindow(*sheet);
}

void dismissSheetChain(const SheetRef& sheet) {
    dismissNested(sheet);
    destroyWindow(*sheet);
    // Reported last, when the window is gone and the chain is cut, so the handler can present
    // another sheet over the same parent.
    if (auto onDismiss = sheet->onDismiss) {
        onDismiss();
    }
}

std::string sheetCss(const SheetRef& sheet) {
    WidgetData* data =
        sheet->window != nullptr ? findWidgetData(GTK_WIDGET(sheet->window)) : nullptr;
    return data != nullptr ? data->cssText : "";
}

// Alerts.

namespace {

gboolean swallowEscape(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer) {
    return keyval == GDK_KEY_Escape;
}

gboolean keepAlertOpen(GtkWindow*, gpointer) {
    // Only an answer closes an alert, as Escape does not.
    return TRUE;
}

void onAlertResponse(GtkDialog* dialog, int response, gpointer data) {
    // A close request is no answer: the dialog stays and its callback is kept for a real one.
    if (response == kGtkResponseDeleteEvent) {
        return;
    }
    // Copied before the destroy, which drops the connection that owns it. The dialog is closed by
    // the time the answer runs, so the handler can show another.
    auto answered = *static_cast<std::function<void(int)>*>(data);
    gtk_window_destroy(GTK_WINDOW(dialog));
    if (answered) {
        answered(response);
    }
}

}  // namespace

// Text and buttons stay empty here and come from updateAlert. The caller gets a pointer GTK owns,
// as with every toplevel window.
GtkWidget* createAlert() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* alert = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO,
                                              GTK_BUTTONS_NONE, "%s", "");
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(alert), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_name(keys, kEscapeControllerName);
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(swallowEscape), nullptr);
    gtk_widget_add_controller(alert, keys);
    g_signal_connect(alert, "close-request", G_CALLBACK(keepAlertOpen), nullptr);
    return alert;
}

void updateAlert(GtkWidget* alert, const std::string& title,
                 const std::vector<std::string>& actions) {
    // Plain text: "use-markup" stays off.
    g_object_set(alert, "text", title.c_str(), nullptr);
    gtk_window_set_title(GTK_WINDOW(alert), title.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // The index is the response, so with "Cancel" and "Delete" choosing Delete answers 1.
        // Buttons are added to those already there, so an alert takes this call once.
        gtk_dialog_add_button(GTK_DIALOG(alert), actions[i].c_str(), static_cast<int>(i));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void showAlert(GtkWidget* alert, GtkWindow* window, std::function<void(int)> answered) {
    g_signal_connect_data(alert, "response", G_CALLBACK(onAlertResponse),
                          new std::function<void(int)>(std::move(answered)),
                          deleteData<std::function<void(int)>>, GConnectFlags(0));
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(alert), FALSE);
    // Without a parent the alert goes over the first backend window that still exists; with none
    // it is shown on its own.
    if (window == nullptr) {
        if (GtkBackend* backend = GtkBackend::current()) {
            for (const auto& candidate : backend->windows()) {
                if (candidate->get() != nullptr) {
                    window = candidate->get();
                    break;
                }
            }
        }
    }
    gtk_window_set_transient_for(GTK_WINDOW(alert), window);
    gtk_window_present(GTK_WINDOW(alert));
}

void dismissAlert(GtkWidget* alert) {
    gtk_window_destroy(GTK_WINDOW(alert));
}

// The presenter.

struct GtkSheetPresenter::Presented {
    // Members are built in declaration order: the reconciler needs the families and the sheet's
    // window. Destruction runs backwards, so the reconciler goes before the sheet it renders into.
    explicit Presented(std::function<void()> afterUserEvent)
        : sheet(createSheet(nullptr)),
          families(std::move(afterUserEvent)),
          reconciler(families, sheet->window, darkSheet()) {}

    static ui::Environment darkSheet() {
        ui::Environment environment;
        environment.scheme = ui::ColourScheme::dark;
        return environment;
    }

    SheetRef sheet;
    GtkWidgetFamilies families;
    ui::Reconciler reconciler;
    // A sheet without a text of its own is named as the window it is over.
    std::string fallbackTitle;
};

// Ties a dialog's life to its entry in alerts_. GTK holds the address of `dialog` to clear it, so
// the object must neither be copied nor moved.
struct GtkSheetPresenter::ShownAlert {
    explicit ShownAlert(GtkWidget* alert) : dialog(alert) {
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    }
    ~ShownAlert() {
        if (dialog != nullptr) {
            g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
            gtk_window_destroy(GTK_WINDOW(dialog));
        }
    }
    ShownAlert(const ShownAlert&) = delete;
    ShownAlert& operator=(const ShownAlert&) = delete;
    GtkWidget* dialog;  // GTK owns it; null once it is gone
};

GtkSheetPresenter::GtkSheetPresenter(std::function<GtkWindow*()> parentWindow,
                                     std::function<void()> afterUserEvent)
    : parentWindow_(std::move(parentWindow)), afterUserEvent_(std::move(afterUserEvent)) {}

GtkSheetPresenter::~GtkSheetPresenter() {
    alerts_.clear();
    // Innermost first (their ids are longer), with no reports: the window goes.
    while (!sheets_.empty()) {
        // The map's own order says nothing of nesting, so each pass searches for the longest id.
        auto innermost = sheets_.begin();
        for (auto it = sheets_.begin(); it != sheets_.end(); ++it) {
            if (it->first.size() > innermost->first.size()) {
                innermost = it;
            }
        }
        innermost->second->sheet->onDismiss = nullptr;
        dismissSheet(innermost->second->sheet);
        sheets_.erase(innermost);
    }
}

GtkWindow* GtkSheetPresenter::parentFor(const std::string& parentId) const {
    // An empty or unknown id falls back to the presenter's own window, which may be null.
    if (!parentId.empty()) {
        if (auto found = sheets_.find(parentId); found != sheets_.end()) {
            return found->second->sheet->window;
        }
    }
    return parentWindow_ ? parentWindow_() : nullptr;
}

// Order matters: size and look first, then the content, and the default button last, because it is
// searched for among the rendered widgets.
void GtkSheetPresenter::restyle(Presented& presented, const ui::Node& content) {
    const ui::Frame& frame = content.modifiers.frame;
    auto side = [](const std::optional<double>& fixed, const std::optional<double>& ideal) {
        // A fixed side wins over an ideal one; with neither, -1 lets the content decide. 320.5
        // rounds to 321.
        const std::optional<double>& chosen = fixed ? fixed : ideal;
        return chosen ? static_cast<int>(std::lround(*chosen)) : -1;
    };
    const ui::Presentation& look = content.modifiers.presentation;
    // onDismiss is passed back in because updateSheet overwrites it.
    updateSheet(presented.sheet, side(frame.width, frame.idealWidth),
                side(frame.height, frame.idealHeight), presented.sheet->onDismiss,
                look.cornerRadius, look.background, look.interactiveDismissDisabled);
    GtkWindow* window = presented.sheet->window;
    if (window == nullptr) {
        return;
    }
    {
        // GTK keeps the window's default widget by a bare pointer, and a
        // render may take that button away (the next running-app sheet has
        // no close button): it is held across the render and, when gone, let
        // go by the window before it is freed.
        glib::GRef<GtkWidget> previous =
            glib::GRef<GtkWidget>::ref(gtk_window_get_default_widget(window));
        {
            // The looks new in this render reach the stylesheet together.
            StyleBatch batch;
            presented.reconciler.render(content);
        }
        if (previous && gtk_widget_get_root(previous.get()) != GTK_ROOT(window)) {
            gtk_window_set_default_widget(window, nullptr);
        }
    }
    // Window lists name the sheet by its heading.
    const std::string title = heading(content).value_or(presented.fallbackTitle);
    if (g_strcmp0(gtk_window_get_title(window), title.c_str()) != 0) {
        gtk_window_set_title(window, title.c_str());
    }
    // Enter presses the confirming button wherever the focus is not on
    // another control.
    GtkWidget* confirming = confirmingButton(GTK_WIDGET(window));
    if (confirming != gtk_window_get_default_widget(window)) {
        gtk_window_set_default_widget(window, confirming);
    }
}

void GtkSheetPresenter::present(const std::string& id, const std::string& parentId,
                                const ui::Node& content, std::function<void()> closedByUser) {
    // Presenting under an id in use replaces that sheet without a report.
    dismiss(id);
    auto presented = std::make_unique<Presented>(afterUserEvent_);
    presented->sheet->onDismiss = std::move(closedByUser);
    GtkWindow* over = parentFor(parentId);
    if (const char* title = over != nullptr ? gtk_window_get_title(over) : nullptr) {
        presented->fallbackTitle = title;
    }
    restyle(*presented, content);
    SheetRef parent;
    // Only a sheet can be a parent in the chain; over a plain window `parent` stays null and the
    // sheet starts a chain of its own.
    if (auto found = sheets_.find(parentId); !parentId.empty() && found != sheets_.end()) {
        parent = found->second->sheet;
    }
    // The sheet opens with the focus on its confirming button, so Enter
    // takes it; while that button is disabled GTK focuses the first control.
    if (GtkWindow* window = presented->sheet->window; window != nullptr) {
        GtkWidget* confirming = gtk_window_get_default_widget(window);
        if (confirming != nullptr && gtk_widget_is_sensitive(confirming)) {
            gtk_window_set_focus(window, confirming);
        }
    }
    presentSheet(presented->sheet, over, parent);
    sheets_[id] = std::move(presented);
}

void GtkSheetPresenter::update(const std::string& id, const ui::Node& content) {
    if (auto found = sheets_.find(id); found != sheets_.end()) {
        restyle(*found->second, content);
    }
}

void GtkSheetPresenter::dismiss(const std::string& id) {
    auto found = sheets_.find(id);
    if (found == sheets_.end()) {
        return;
    }
    // The host dismisses nested sheets itself, innermost first, and reports
    // every dismissal; a chain left here goes without reports.
    std::unique_ptr<Presented> presented = std::move(found->second);
    sheets_.erase(found);
    presented->sheet->onDismiss = nullptr;
    // The sheets above would report from dismissSheet, so they are silenced first.
    for (const SheetRef& nested : nestedChain(presented->sheet)) {
        nested->onDismiss = nullptr;
    }
    dismissSheet(presented->sheet);
}

void GtkSheetPresenter::presentAlert(const std::string& id, const std::string& parentId,
                                     const std::string& title,
                                     const std::vector<std::string>& actions,
                                     std::function<void(int)> answered) {
    dismissAlert(id);
    auto shown = std::make_unique<ShownAlert>(createAlert());
    updateAlert(shown->dialog, title, actions);
    showAlert(shown->dialog, parentFor(parentId), std::move(answered));
    alerts_[id] = std::move(shown);
}

void GtkSheetPresenter::dismissAlert(const std::string& id) {
    // The entry's destructor closes the dialog if it is still there; the answer callback does not
    // run.
    alerts_.erase(id);
}

GtkWindow* GtkSheetPresenter::sheetWindow(const std::string& id) const {
    auto found = sheets_.find(id);
    return found != sheets_.end() ? found->second->sheet->window : nullptr;
}

SheetRef GtkSheetPresenter::sheet(const std::string& id) const {
    auto found = sheets_.find(id);
    // Shares ownership, so the result can outlive the entry in the map.
    return found != sheets_.end() ? found->second->sheet : nullptr;
}

GtkWindow* GtkSheetPresenter::alertWindow(const std::string& id) const {
    auto found = alerts_.find(id);
    // An answered alert keeps its entry until it is dismissed or replaced, but its dialog is null
    // by then.
    return found != alerts_.end() && found->second->dialog != nullptr
               ? GTK_WINDOW(found->second->dialog)
               : nullptr;
}

}  // namespace quorvel::gtk
