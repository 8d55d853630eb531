/*
 * Turns the ui layer's nodes into GTK widgets and keeps them in step. The steps that differ by
 * kind are free functions gathered in one KindRow per kind, which GtkWidgetFamilies looks up by
 * the node's kind before doing the work common to all kinds. A widget is made and connected by
 * create(), styled by update(), given its callbacks by refresh(), and put in place by insert(),
 * move() and remove(). What has to outlast a call, such as kind, alignment, callbacks and signal
 * handler, lives in the widget's WidgetData, which place() and the signal handlers read. User
 * events run from a GTK signal through a copied callback to afterUserEvent.
 */
#include "desktop/gtk/GtkWidgetFamilies.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "desktop/gtk/CustomLabel.hpp"
#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/FocusedRows.hpp"
#include "desktop/gtk/GtkHosted.hpp"
#include "desktop/gtk/GtkLazyList.hpp"
#include "desktop/gtk/ImageFiles.hpp"
#include "desktop/gtk/PictureView.hpp"
#include "desktop/gtk/TextMeasurement.hpp"
#include "desktop/gtk/Tooltips.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel::gtk {

namespace {

using ui::Kind;

// Unchecked cast: the handle has to be a GtkWidget pointer, as create() returns.
GtkWidget* asWidget(ui::WidgetHandle handle) {
    return static_cast<GtkWidget*>(handle);
}

// Without a default case the compiler can point out an enumerator that is missing here; the return
// after the switch covers a value outside the enumeration.
GtkAlign across(ui::Alignment alignment) {
    switch (alignment) {
        case ui::Alignment::leading:
            return GTK_ALIGN_START;
        case ui::Alignment::center:
            return GTK_ALIGN_CENTER;
        case ui::Alignment::trailing:
            return GTK_ALIGN_END;
    }
    return GTK_ALIGN_CENTER;
}

GtkAlign across(ui::VerticalAlignment alignment) {
    switch (alignment) {
        case ui::VerticalAlignment::top:
            return GTK_ALIGN_START;
        case ui::VerticalAlignment::center:
            return GTK_ALIGN_CENTER;
        case ui::VerticalAlignment::bottom:
            return GTK_ALIGN_END;
    }
    return GTK_ALIGN_CENTER;
}

// A position in GTK's xalign terms, from 0 at the start to 1 at the end: leading gives 0, center
// 0.5 and anything else 1.
float fraction(ui::Alignment alignment) {
    return alignment == ui::Alignment::leading  ? 0.0f
           : alignment == ui::Alignment::center ? 0.5f
                                                : 1.0f;
}

float fraction(ui::VerticalAlignment alignment) {
    return alignment == ui::VerticalAlignment::top      ? 0.0f
           : alignment == ui::VerticalAlignment::center ? 0.5f
                                                        : 1.0f;
}

int pixels(double points) {
    return static_cast<int>(std::lround(points));
}

// A widget without adapter data, such as the window's root or GTK's own viewport, counts as
// Kind::nothing, so callers can compare kinds without a null check.
Kind kindOf(GtkWidget* widget) {
    WidgetData* data = findWidgetData(widget);
    return data != nullptr ? data->kind : Kind::nothing;
}

// Looks at direct children only. A spacer inside a nested stack makes that inner stack fill, not
// this one.
bool holdsSpacer(GtkWidget* stack) {
    for (GtkWidget* child = gtk_widget_get_first_child(stack); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (kindOf(child) == Kind::spacer) {
            return true;
        }
    }
    return false;
}

// Where a child sits in its container: across the container's axis by the
// container's alignment unless the child fills; spacers take the room along
// it; dividers run across it.
void place(GtkWidget* container, GtkWidget* child) {
    WidgetData* parent = findWidgetData(container);
    WidgetData& own = widgetData(child);
    // A container without data counts as Stacking::none, where the child fills both ways. The
    // other cases can therefore read parent->alignment without a check, since they are reached
    // only when parent is not null.
    Stacking stacking = parent != nullptr ? kindRow(parent->kind).stacking : Stacking::none;
    // A stack with a spacer takes all the room along its axis, unless its
    // frame fixes its size there: then the spacer shares that size out.
    bool fillsWidth =
        own.fillsWidth || (own.kind == Kind::row && !own.frameFixesWidth && holdsSpacer(child));
    bool fillsHeight = own.fillsHeight ||
                       (own.kind == Kind::column && !own.frameFixesHeight && holdsSpacer(child));
    // Setting expand even to FALSE matters: GTK otherwise works the flag out from the descendants,
    // and a spacer deep inside would stretch the stacks above it.
    gtk_widget_set_hexpand(child, fillsWidth);
    gtk_widget_set_vexpand(child, fillsHeight || own.kind == Kind::scroll);
    switch (stacking) {
        case Stacking::vertical:
            gtk_widget_set_halign(child, fillsWidth ? GTK_ALIGN_FILL : across(parent->alignment));
            // Along the axis the child fills the slot the box gives it; how large that slot grows
            // is decided by the expand flags, not by the alignment.
            gtk_widget_set_valign(child, GTK_ALIGN_FILL);
            // Overrides the flag set above, so the spacer takes the free room along this axis.
            // Several spacers in one stack share it, as GtkBox divides spare room among its
            // expanding children.
            if (own.kind == Kind::spacer) {
                gtk_widget_set_vexpand(child, TRUE);
            }
            // A horizontal line separates what is above from what is below. It fills the width
            // whatever the column's alignment, which would otherwise shrink it to its natural
            // width.
            if (own.kind == Kind::divider) {
                gtk_orientable_set_orientation(GTK_ORIENTABLE(child), GTK_ORIENTATION_HORIZONTAL);
                gtk_widget_set_halign(child, GTK_ALIGN_FILL);
            }
            break;
        case Stacking::horizontal:
            gtk_widget_set_valign(child,
                                  fillsHeight ? GTK_ALIGN_FILL : across(parent->verticalAlignment));
            gtk_widget_set_halign(child, GTK_ALIGN_FILL);
            if (own.kind == Kind::spacer) {
                gtk_widget_set_hexpand(child, TRUE);
            }
            if (own.kind == Kind::divider) {
                gtk_orientable_set_orientation(GTK_ORIENTABLE(child), GTK_ORIENTATION_VERTICAL);
                gtk_widget_set_valign(child, GTK_ALIGN_FILL);
            }
            break;
        // Layers have no axis, so both directions follow the container's alignment unless the
        // child fills.
        case Stacking::layered:
            gtk_widget_set_halign(child, fillsWidth ? GTK_ALIGN_FILL : across(parent->alignment));
            gtk_widget_set_valign(child,
                                  fillsHeight ? GTK_ALIGN_FILL : across(parent->verticalAlignment));
            break;
        case Stacking::none:
            gtk_widget_set_halign(child, GTK_ALIGN_FILL);
            gtk_widget_set_valign(child, GTK_ALIGN_FILL);
            break;
    }
}

// A spacer came into or left a stack: the stack may now fill, or no longer.
void replaceAfterSpacerChange(GtkWidget* stack, GtkWidget* child) {
    if (kindOf(child) != Kind::spacer) {
        return;
    }
    // The stack's own data has to exist because place() reads it as the child's. A stack that is
    // not in a container yet needs nothing here: insert() places it when it gets one. One level up
    // is enough, since holdsSpacer() looks no deeper than direct children.
    if (GtkWidget* parent = gtk_widget_get_parent(stack);
        parent != nullptr && findWidgetData(stack) != nullptr) {
        place(parent, stack);
    }
}

void placeChildren(GtkWidget* container) {
    for (GtkWidget* child = gtk_widget_get_first_child(container); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        // Children without adapter data were not made by create(), so their placement is left
        // alone.
        if (findWidgetData(child) != nullptr) {
            place(container, child);
        }
    }
}

// Counts from 0 and gives null when the container has too few children. With three children, index
// 2 is the last and index 3 gives null.
GtkWidget* nthChild(GtkWidget* container, std::size_t index) {
    GtkWidget* child = gtk_widget_get_first_child(container);
    for (std::size_t i = 0; child != nullptr && i < index; ++i) {
        child = gtk_widget_get_next_sibling(child);
    }
    return child;
}

// Layers hold their children in order: the first as the overlay's child, the
// rest as overlays above it.
void relayer(GtkWidget* overlay) {
    WidgetData& data = widgetData(overlay);
    for (GtkWidget* child = gtk_widget_get_first_child(overlay); child != nullptr;) {
        // Read before the removal, which takes the child out of the sibling list and would end the
        // walk early.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        if (child != gtk_overlay_get_child(GTK_OVERLAY(overlay))) {
            gtk_overlay_remove_overlay(GTK_OVERLAY(overlay), child);
        }
        child = next;
    }
    // Comes after the overlays are removed, because the new first layer may have been one of them
    // and GTK takes only a widget without a parent. Setting it also releases the former first
    // layer, which can then be added again as an overlay. The reference taken in create() keeps
    // the widgets alive while they have no parent.
    gtk_overlay_set_child(GTK_OVERLAY(overlay),
                          data.layered.empty() ? nullptr : data.layered.front());
    for (std::size_t i = 1; i < data.layered.size(); ++i) {
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), data.layered[i]);
        // The layers take the room of the largest, whichever layer it is.
        gtk_overlay_set_measure_overlay(GTK_OVERLAY(overlay), data.layered[i], TRUE);
    }
    for (GtkWidget* child : data.layered) {
        place(overlay, child);
    }
}

// The action is looked up at the click, so refreshButton() can swap it without connecting the
// signal again.
void onClicked(GtkButton* button, gpointer) {
    WidgetData* data = findWidgetData(GTK_WIDGET(button));
    if (data != nullptr && data->action) {
        auto action = data->action;  // the action may re-render and replace it
        action();
    }
}

void onCheckToggled(GtkCheckButton* check, gpointer) {
    userToggled(GTK_WIDGET(check), gtk_check_button_get_active(check));
}

// A switch sits in a row after its label; the row holds the adapter's data.
void onSwitchActive(GObject* object, GParamSpec*, gpointer row) {
    // The signal comes from the switch, but onToggle is stored with the row, so the row is what
    // gets passed on.
    userToggled(GTK_WIDGET(row), gtk_switch_get_active(GTK_SWITCH(object)));
}

// Relies on newSwitchRow() appending the label first and the switch last. The "test-toggle" action
// finds the switch as the last child too, so a widget added after it would break both.
GtkWidget* switchOf(GtkWidget* row) {
    return gtk_widget_get_last_child(row);
}

GtkWidget* switchLabelOf(GtkWidget* row) {
    return gtk_widget_get_first_child(row);
}

// The viewport GTK puts around a scroll area's content gives it its natural
// height, and its natural width only when it scrolls sideways (its minimum
// otherwise), so wrapping texts show every line.
void fitViewport(GtkWidget* scrolled) {
    // GTK adds a viewport only around a child that cannot scroll by itself. With no child yet, or
    // one that scrolls on its own, there is nothing to fit.
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    if (!GTK_IS_VIEWPORT(viewport)) {
        return;
    }
    GtkPolicyType across = GTK_POLICY_AUTOMATIC;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &across, nullptr);
    gtk_scrollable_set_hscroll_policy(GTK_SCROLLABLE(viewport), across == GTK_POLICY_NEVER
                                                                    ? GTK_SCROLL_MINIMUM
                                                                    : GTK_SCROLL_NATURAL);
    gtk_scrollable_set_vscroll_policy(GTK_SCROLLABLE(viewport), GTK_SCROLL_NATURAL);
    keepFocusedRowsInView(scrolled);
}

// The picture shows new pixels only when they are new: an update with the
// same pixels leaves it untouched.
void showPixels(GtkWidget* picture, WidgetData& data, std::shared_ptr<const ui::Pixels> pixels) {
    // Compares pointers, not bytes: changed pixels have to arrive in a new Pixels object, or the
    // picture keeps showing the old ones.
    if (pixels == data.pixels) {
        return;
    }
    data.pixels = std::move(pixels);
    if (!data.pixels) {
        pictureViewSetTexture(picture, nullptr);
        return;
    }
    const ui::Pixels& shown = *data.pixels;
    // A copy the pixbuf owns, freed with it.
    GBytes* bytes = g_bytes_new(shown.rgba.data(), shown.rgba.size());
    // Four bytes a pixel (red, green, blue, alpha, 8 bits each) with no padding between rows, so a
    // picture 10 wide has rows of 40 bytes. The rgba data has to hold width * height * 4 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, shown.width,
                                                  shown.height, shown.width * 4);
    g_bytes_unref(bytes);
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    pictureViewSetTexture(picture, texture);
    g_object_unref(texture);
}

// The size request of a frame: a fixed side or a minimum, -1 for neither.
std::pair<int, int> sizeRequest(const ui::Frame& frame) {
    // A fixed side wins over a minimum. A frame of width 120.4 and minHeight 30 gives {120, 30};
    // with neither height nor minHeight the second would be -1, which tells GTK to use the natural
    // size.
    int width = frame.width ? pixels(*frame.width) : frame.minWidth ? pixels(*frame.minWidth) : -1;
    int height = frame.height      ? pixels(*frame.height)
                 : frame.minHeight ? pixels(*frame.minHeight)
                                   : -1;
    return {width, height};
}

// Nothing, groups, spacers and rectangles: an empty box.
GtkWidget* newBox(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
}

// Columns and rows: GtkBoxes.
GtkWidget* newColumn(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
}

GtkWidget* newRow(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
}

void updateStack(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                 const ui::CssProperties& box) {
    WidgetData& data = widgetData(widget);
    gtk_box_set_spacing(GTK_BOX(widget), pixels(node.spacing));
    // Compared before the new values are stored. The children are placed again only when an
    // alignment changed; otherwise their placement from insert() still holds, and spacing alone
    // does not affect it.
    bool crossChanged =
        data.alignment != node.alignment || data.verticalAlignment != node.verticalAlignment;
    data.alignment = node.alignment;
    data.verticalAlignment = node.verticalAlignment;
    if (crossChanged) {
        placeChildren(widget);
    }
    installCss(widget, box);
}

void insertIntoBox(GtkWidget* box, GtkWidget* child, std::size_t index) {
    // GTK places a child after a sibling, so index 2 means after child 1, and null means first.
    // The index may be at most the current number of children: past that nthChild() gives null and
    // the child would land first.
    gtk_box_insert_child_after(GTK_BOX(box), child,
                               index == 0 ? nullptr : nthChild(box, index - 1));
}

void moveInBox(GtkWidget* box, GtkWidget* child, std::size_t index) {
    // The children before index are already in their places.
    gtk_box_reorder_child_after(GTK_BOX(box), child,
                                index == 0 ? nullptr : nthChild(box, index - 1));
}

void removeFromBox(GtkWidget* box, GtkWidget* child) {
    gtk_box_remove(GTK_BOX(box), child);
}

constexpr ChildSlots boxSlots{insertIntoBox, moveInBox, removeFromBox};

// Layers: a GtkOverlay.
GtkWidget* newLayers(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_overlay_new();
}

void updateLayers(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                  const ui::CssProperties& box) {
    WidgetData& data = widgetData(widget);
    // Stored before placeChildren(), because place() reads the alignment from the container's
    // data.
    data.alignment = node.alignment;
    data.verticalAlignment = node.verticalAlignment;
    placeChildren(widget);
    installCss(widget, box);
}

void insertLayer(GtkWidget* overlay, GtkWidget* child, std::size_t index) {
    auto& layered = widgetData(overlay).layered;
    // The layered list holds the order and relayer() rebuilds the overlay from it. The index may
    // be at most the list's size.
    layered.insert(layered.begin() + static_cast<std::ptrdiff_t>(index), child);
    relayer(overlay);
}

void moveLayer(GtkWidget* overlay, GtkWidget* child, std::size_t index) {
    auto& layered = widgetData(overlay).layered;
    // Taken out first, so the index counts the list without the child: moving the first of A, B, C
    // to index 2 leaves B, C, and inserting at 2 gives B, C, A.
    std::erase(layered, child);
    layered.insert(layered.begin() + static_cast<std::ptrdiff_t>(index), child);
    relayer(overlay);
}

void removeLayer(GtkWidget* overlay, GtkWidget* child) {
    // Once off the list, the child is not put back by relayer(). If it was the first layer, the
    // next one takes its place as the overlay's main child.
    std::erase(widgetData(overlay).layered, child);
    relayer(overlay);
}

constexpr ChildSlots layerSlots{insertLayer, moveLayer, removeLayer};

// Texts: CustomLabels.
GtkWidget* newText(const ui::Node&, ui::WidgetFamilies&) {
    return customLabelNew();
}

void updateText(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                const ui::CssProperties& box) {
    const ui::Modifiers& modifiers = node.modifiers;
    const ui::Frame& frame = modifiers.frame;
    GtkLabel* label = GTK_LABEL(widget);
    // A text of fixed width keeps to one line at its full length: no wrapping, no ellipsis, and
    // the line limit below is skipped.
    bool fixed = modifiers.fixedWidth;
    gtk_label_set_wrap(label, !fixed);
    // A text that takes the height it needs shows every line: Pango
    // would cut a wrapping, ellipsizing label at its first.
    gtk_label_set_ellipsize(
        label, fixed || modifiers.fixedHeight ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
    // Inside a frame the text sits by the frame's alignment. Without one it follows the
    // environment's text alignment and starts at the top.
    if (!frame.isEmpty()) {
        gtk_label_set_xalign(label, fraction(frame.alignment));
        gtk_label_set_yalign(label, fraction(frame.verticalAlignment));
    } else {
        gtk_label_set_xalign(label, fraction(environment.multilineAlignment));
        gtk_label_set_yalign(label, 0);
    }
    // A line limit shortens the last line shown, at its end unless
    // asked for the middle.
    const std::optional<ui::LineLimit>& limit = environment.lineLimit;
    // Comes after the general settings because it overrides them. A limit of 1 turns wrapping off
    // and cuts the line with an ellipsis; a limit of 3 wraps, and the ellipsis falls in the third
    // line.
    if (limit && limit->lines > 0 && !fixed) {
        gtk_label_set_wrap(label, limit->lines > 1);
        gtk_label_set_ellipsize(label, environment.truncation == ui::Truncation::middle
                                           ? PANGO_ELLIPSIZE_MIDDLE
                                           : PANGO_ELLIPSIZE_END);
        gtk_label_set_lines(label, limit->lines);
        auto [width, height] = sizeRequest(frame);
        // Reserves the height of the full number of lines even for a shorter text. A fixed or
        // minimum height from the frame has precedence. The request replaces the one update() has
        // just made, so the width is passed again to keep it.
        if (limit->reservesSpace && height < 0) {
            ui::Environment probe = environment;
            // The probe text already has the wanted number of lines, so it is measured without the
            // limit.
            probe.lineLimit.reset();
            ui::PixelSize lines = measureText(widget, ui::lineLimitProbe(limit->lines),
                                              std::nullopt, std::nullopt, probe);
            customLabelSetSizeRequest(widget, width, static_cast<int>(lines.height));
        }
    } else {
        // Clears a limit left from an earlier update, since the same label is used again.
        gtk_label_set_lines(label, -1);
    }
    updateTextView(widget, node.text, environment, box);
}

// Buttons: GtkButtons.
GtkWidget* newButton(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_button_new();
}

// The handler id is not kept: nothing here sets a button's state from the program, so the signal
// never needs blocking as a toggle's does.
void connectButton(GtkWidget* widget, WidgetData&) {
    g_signal_connect(widget, "clicked", G_CALLBACK(onClicked), nullptr);
}

// A button's label keeps to one line, so the button is as wide as all of
// it. Given fixedSize(false, true), as a wrapping text is, a label from
// outside takes the lines it needs at the width it gets instead of widening
// the window.
void wrapButtonLabel(GtkWidget* button, const ui::Node& node, const ui::Environment& environment) {
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
    if (child == nullptr || !GTK_IS_LABEL(child) || ui::centresGlyph(node.text)) {
        return;
    }
    GtkLabel* label = GTK_LABEL(child);
    const ui::Modifiers& modifiers = node.modifiers;
    bool wraps = modifiers.fixedHeight && !modifiers.fixedWidth;
    // Undoes the settings below when a button stops wrapping. A label that does not wrap is left
    // as it is, so an ordinary button costs one check per update.
    if (!wraps) {
        if (gtk_label_get_wrap(label)) {
            gtk_label_set_wrap(label, FALSE);
            gtk_label_set_natural_wrap_mode(label, GTK_NATURAL_WRAP_INHERIT);
            gtk_label_set_justify(label, GTK_JUSTIFY_LEFT);
            gtk_label_set_xalign(label, 0.5f);
        }
        return;
    }
    gtk_label_set_wrap(label, TRUE);
    // Breaks between words where it can, and inside a word too long for the width, so one long
    // word cannot force the button wider.
    gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    // On one line where the room allows, as a text view.
    gtk_label_set_natural_wrap_mode(label, GTK_NATURAL_WRAP_NONE);
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_NONE);
    // Justify lines up the wrapped lines with each other, and xalign below places the block of
    // lines in the label; both follow the same alignment.
    gtk_label_set_justify(
        label, environment.multilineAlignment == ui::Alignment::center     ? GTK_JUSTIFY_CENTER
               : environment.multilineAlignment == ui::Alignment::trailing ? GTK_JUSTIFY_RIGHT
                                                                           : GTK_JUSTIFY_LEFT);
    gtk_label_set_xalign(label, fraction(environment.multilineAlignment));
}

void updateButtonKind(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                      const ui::CssProperties& box) {
    updateButton(widget, node.text, environment, box);
    // Has to follow updateButton(), since it adjusts the label that the button holds by then.
    wrapButtonLabel(widget, node, environment);
}

void refreshButton(GtkWidget* widget, const ui::Node& node) {
    WidgetData& data = widgetData(widget);
    // Replaced along with the node, so a click runs the newest action.
    data.action = node.action;
    data.defaultButton = node.modifiers.defaultButton;
}

// Dividers: GtkSeparators, turned across their stack when placed.
GtkWidget* newDivider(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
}

void updateDivider(GtkWidget* widget, const ui::Node&, const ui::Environment&,
                   const ui::CssProperties& box) {
    // The theme's own line is a neutral grey that stands out of the
    // palette's tinted cards: a faint line of the text colour instead.
    ui::Colour line = Palette::white;
    line.opacity = 0.1;
    ui::CssProperties properties{{"background", ui::cssColour(line)}};
    mergeProperties(properties, box);
    installCss(widget, properties);
}

void updateRectangle(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                     const ui::CssProperties& box) {
    // The first one given is used: a fill that depends on the colour scheme, then a plain fill,
    // then the foreground colour. A node with both fills is painted with the adaptive one.
    ui::Colour colour = node.adaptiveFill ? ui::resolve(*node.adaptiveFill, environment.scheme)
                        : node.fill       ? *node.fill
                                          : environment.resolvedForeground();
    ui::CssProperties fill{{"background", ui::cssColour(colour)}};
    mergeProperties(fill, box);
    installCss(widget, fill);
}

// Scroll areas: GtkScrolledWindows of one child.
GtkWidget* newScroll(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_scrolled_window_new();
}

void updateScroll(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                  const ui::CssProperties& box) {
    ScrollPolicies policies = scrollPolicies(node.axis);
    // Set before fitViewport(), which reads the horizontal policy back to choose how wide the
    // content may be.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), policies.horizontal,
                                   policies.vertical);
    fitViewport(widget);
    installCss(widget, box);
}

// The area holds one child, so the index is not used and a new child takes the place of the old
// one. The viewport may be new as well, which is why it is fitted again here.
void insertScrolled(GtkWidget* scrolled, GtkWidget* child, std::size_t) {
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), child);
    fitViewport(scrolled);
}

// One child has nowhere to move to. The empty function is still needed, because
// GtkWidgetFamilies::move() calls the slot without a null check.
void moveScrolled(GtkWidget*, GtkWidget*, std::size_t) {}

void removeScrolled(GtkWidget* scrolled, GtkWidget*) {
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), nullptr);
}

constexpr ChildSlots scrollSlots{insertScrolled, moveScrolled, removeScrolled};

// Check boxes: GtkCheckButtons with their label.
GtkWidget* newCheckbox(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_check_button_new();
}

void connectCheckbox(GtkWidget* widget, WidgetData& data) {
    // Kept so that refreshToggle() can block this handler while it sets the value itself.
    data.handler = g_signal_connect(widget, "toggled", G_CALLBACK(onCheckToggled), nullptr);
}

void updateCheckbox(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                    const ui::CssProperties& box) {
    gtk_check_button_set_label(GTK_CHECK_BUTTON(widget),
                               node.text.empty() ? nullptr : node.text.c_str());
    gtk_widget_set_sensitive(widget, environment.enabled);
    // The label's colour and font.
    installCss(widget, styled(environment, false, box));
}

// Switches: a row of a CustomLabel and a GtkSwitch.
GtkWidget* newSwitchRow(const ui::Node&, ui::WidgetFamilies&) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* label = customLabelNew();
    // The label takes the spare width and so pushes the switch to the row's far end.
    gtk_widget_set_hexpand(label, TRUE);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(row), label);
    GtkWidget* control = gtk_switch_new();
    gtk_widget_set_valign(control, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(row), control);
    return row;
}

void connectSwitch(GtkWidget* widget, WidgetData& data) {
    // Listens to the property rather than to a click, so a change by mouse, by keyboard or through
    // "test-toggle" arrives the same way. The program's own changes arrive too, unless the handler
    // is blocked.
    data.handler =
        g_signal_connect(switchOf(widget), "notify::active", G_CALLBACK(onSwitchActive), widget);
}

void updateSwitch(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                  const ui::CssProperties& box) {
    GtkWidget* label = switchLabelOf(widget);
    // An empty label is hidden, so the row leaves no spacing beside the switch.
    gtk_widget_set_visible(label, !node.text.empty());
    updateTextView(label, node.text, environment);
    // Set on the row, because GTK counts a widget as insensitive when its parent is; the switch
    // follows along with its label.
    gtk_widget_set_sensitive(widget, environment.enabled);
    installCss(widget, box);
}

// Images: PictureViews.
GtkWidget* newImage(const ui::Node&, ui::WidgetFamilies&) {
    return pictureViewNew();
}

void updateImage(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                 const ui::CssProperties& box) {
    // Pixels given in the node win over a path. With neither, null clears the picture.
    showPixels(widget, widgetData(widget),
               node.pixels              ? node.pixels
               : node.imagePath.empty() ? nullptr
                                        : cachedImageFile(node.imagePath));
    pictureViewSetCornerRadius(widget, node.modifiers.cornerRadius);
    installCss(widget, box);
}

}  // namespace

void updateBox(GtkWidget* widget, const ui::Node&, const ui::Environment&,
               const ui::CssProperties& box) {
    installCss(widget, box);
}

ui::CssProperties styled(const ui::Environment& environment, bool isControl,
                         const ui::CssProperties& box) {
    ui::CssProperties properties = ui::cssProperties(environment, isControl);
    mergeProperties(properties, box);
    return properties;
}

void afterUserChange(GtkWidget* widget) {
    // A kept row whose stamp is unchanged would keep the value GTK gave the
    // control, where the model refused it.
    lazyListUserChanged(widget);
    if (WidgetData* data = findWidgetData(widget); data != nullptr && data->afterUserEvent) {
        // Copied so that it stays alive if the callback changes or frees the data it is stored in.
        auto after = data->afterUserEvent;
        after();
    }
}

void userToggled(GtkWidget* widget, bool on) {
    WidgetData* data = findWidgetData(widget);
    if (data == nullptr) {
        return;
    }
    // Works on a copy, as onToggle may lead to refreshToggle() replacing the stored one while it
    // runs.
    if (auto onToggle = data->onToggle) {
        onToggle(on);
    }
    // Runs even when there is no onToggle, so that a value the program did not take can be
    // corrected. The data is looked up afresh there, since onToggle may have changed it.
    afterUserChange(widget);
}

void refreshToggle(GtkWidget* widget, const ui::Node& node) {
    WidgetData& data = widgetData(widget);
    data.onToggle = node.onToggle;
    // The data sits on the widget, but a toggle's signal handler and value belong to the switch
    // inside its row. Any kind other than checkbox and toggle that uses this function has to be a
    // GtkToggleButton.
    GtkWidget* control = node.kind == Kind::toggle ? switchOf(widget) : widget;
    bool actual =
        node.kind == Kind::checkbox ? gtk_check_button_get_active(GTK_CHECK_BUTTON(control))
        : node.kind == Kind::toggle ? gtk_switch_get_active(GTK_SWITCH(control))
                                    : gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control));
    // Against the widget's real state: a value the program did not take is
    // pushed back, and the push never comes back as the user's.
    if (actual == node.on) {
        return;
    }
    // Say the user turns a check box on and the model refuses: actual is true and node.on false.
    // Unblocked, setting it back would call onToggle(false) as though the user had turned it off.
    // The handler has to be connected before, as create() does.
    g_signal_handler_block(control, data.handler);
    if (node.kind == Kind::checkbox) {
        gtk_check_button_set_active(GTK_CHECK_BUTTON(control), node.on);
    } else if (node.kind == Kind::toggle) {
        gtk_switch_set_active(GTK_SWITCH(control), node.on);
        // A GtkSwitch keeps the knob's position (active) and the state behind it apart; setting
        // both makes them agree.
        gtk_switch_set_state(GTK_SWITCH(control), node.on);
    } else {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control), node.on);
    }
    g_signal_handler_unblock(control, data.handler);
}

// Scrolls along the axes named and not along the others: vertical alone gives never sideways and
// automatic up and down, so the bar shows only when the content is too tall.
ScrollPolicies scrollPolicies(ui::Axis axes) {
    auto along = [&](ui::Axis axis) {
        return ui::contains(axes, axis) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER;
    };
    return {along(ui::Axis::horizontal), along(ui::Axis::vertical)};
}

// In these rows create and update are required, since they are called without a check. The
// connect, refresh, children and discard fields may be left out: their callers test for null
// first.
const KindRow nothingKind{.kind = Kind::nothing, .create = newBox, .update = updateBox};
const KindRow groupKind{.kind = Kind::group, .create = newBox, .update = updateBox};
const KindRow columnKind{.kind = Kind::column,
                         .create = newColumn,
                         .update = updateStack,
                         .children = &boxSlots,
                         .stacking = Stacking::vertical};
const KindRow rowKind{.kind = Kind::row,
                      .create = newRow,
                      .update = updateStack,
                      .children = &boxSlots,
                      .stacking = Stacking::horizontal};
const KindRow layersKind{.kind = Kind::layers,
                         .create = newLayers,
                         .update = updateLayers,
                         .children = &layerSlots,
                         .stacking = Stacking::layered};
const KindRow textKind{.kind = Kind::text, .create = newText, .update = updateText};
const KindRow buttonKind{.kind = Kind::button,
                         .create = newButton,
                         .connect = connectButton,
                         .update = updateButtonKind,
                         .refresh = refreshButton};
// The widget is a plain empty box. What makes it a spacer is the kind stored in its data, which
// place() and holdsSpacer() look for.
const KindRow spacerKind{.kind = Kind::spacer, .create = newBox, .update = updateBox};
const KindRow dividerKind{.kind = Kind::divider, .create = newDivider, .update = updateDivider};
const KindRow rectangleKind{.kind = Kind::rectangle, .create = newBox, .update = updateRectangle};
const KindRow scrollKind{
    .kind = Kind::scroll, .create = newScroll, .update = updateScroll, .children = &scrollSlots};
const KindRow checkboxKind{.kind = Kind::checkbox,
                           .create = newCheckbox,
                           .connect = connectCheckbox,
                           .update = updateCheckbox,
                           .refresh = refreshToggle};
const KindRow toggleKind{.kind = Kind::toggle,
                         .create = newSwitchRow,
                         .connect = connectSwitch,
                         .update = updateSwitch,
                         .refresh = refreshToggle};
const KindRow imageKind{.kind = Kind::image, .create = newImage, .update = updateImage};

// Either callback may be empty: afterUserEvent is tested before it is called, and without
// setRootChild the root's child is set by setTopChild() itself.
GtkWidgetFamilies::GtkWidgetFamilies(std::function<void()> afterUserEvent,
                                     std::function<void(GtkWidget*, GtkWidget*)> setRootChild)
    : afterUserEvent_(std::move(afterUserEvent)), setRootChild_(std::move(setRootChild)) {}

// Follows the same order as updateImage(): pixels first, then the file. A path whose file gives no
// pixels counts as no image.
bool GtkWidgetFamilies::drawsImage(const ui::Node& node) {
    return node.pixels != nullptr ||
           (!node.imagePath.empty() && cachedImageFile(node.imagePath) != nullptr);
}

ui::WidgetHandle GtkWidgetFamilies::create(const ui::Node& node, const ui::Environment&) {
    const KindRow& row = kindRow(node.kind);
    GtkWidget* widget = row.create(node, *this);
    // The adapter's own reference, dropped in discard().
    g_object_ref_sink(widget);
    WidgetData& data = widgetData(widget);
    // Stored before connecting, and needed by later calls: slotsOf(), place() and discard() find
    // the widget's KindRow through it.
    data.kind = node.kind;
    data.afterUserEvent = afterUserEvent_;
    if (row.connect != nullptr) {
        row.connect(widget, data);
    }
    return widget;
}

void GtkWidgetFamilies::update(ui::WidgetHandle handle, const ui::Node& node,
                               const ui::Environment& environment) {
    GtkWidget* widget = asWidget(handle);
    WidgetData& data = widgetData(widget);
    const ui::Modifiers& modifiers = node.modifiers;
    const ui::Frame& frame = modifiers.frame;
    ++touched_;

    // Size: a fixed side or a minimum is the size request; an unlimited
    // maximum fills what the container offers.
    auto [width, height] = sizeRequest(frame);
    // Done before the kind's own update, because updateText() may replace this request to reserve
    // lines.
    if (node.kind == Kind::text) {
        customLabelSetSizeRequest(widget, width, height);
    } else {
        gtk_widget_set_size_request(widget, width, height);
    }
    // A scroll area, a slider and the choice of what fits take all the
    // width they are offered; a lazy list stands for a column of rows that
    // fill its width.
    bool fillsWidth = (frame.maxWidth && std::isinf(*frame.maxWidth)) ||
                      (node.kind == Kind::scroll && node.axis != ui::Axis::horizontal) ||
                      node.kind == Kind::slider || node.kind == Kind::lazyList ||
                      node.kind == Kind::fitting;
    // Only an infinite maximum fills: a maxHeight of 300 leaves this false.
    bool fillsHeight = frame.maxHeight && std::isinf(*frame.maxHeight);
    // Worked out before the data is overwritten. Whether a side is fixed counts too, because it
    // decides if a stack with a spacer fills; a width going from 100 to 120 changes the size
    // request alone.
    bool placementChanged = fillsWidth != data.fillsWidth || fillsHeight != data.fillsHeight ||
                            frame.width.has_value() != data.frameFixesWidth ||
                            frame.height.has_value() != data.frameFixesHeight;
    data.fillsWidth = fillsWidth;
    data.fillsHeight = fillsHeight;
    data.frameFixesWidth = frame.width.has_value();
    data.frameFixesHeight = frame.height.has_value();
    gtk_widget_set_margin_top(widget, pixels(modifiers.margin.top));
    gtk_widget_set_margin_bottom(widget, pixels(modifiers.margin.bottom));
    gtk_widget_set_margin_start(widget, pixels(modifiers.margin.leading));
    gtk_widget_set_margin_end(widget, pixels(modifiers.margin.trailing));
    if (!modifiers.name.empty()) {
        gtk_widget_set_name(widget, modifiers.name.c_str());
    }
    // On the control itself, given when GTK asks for it.
    setTooltip(widget, modifiers.tooltip);
    // A widget can be a target when it is not hidden, so equal values mean it is out of step. With
    // can_target true and hidden true the block runs; once can_target is false it is skipped until
    // hidden changes. Opacity 0 keeps the widget's room in the layout, which making it invisible
    // would not, so the test hooks' visibility check still finds it.
    if (gtk_widget_get_can_target(widget) == modifiers.hidden) {
        gtk_widget_set_opacity(widget, modifiers.hidden ? 0 : 1);
        gtk_widget_set_can_target(widget, !modifiers.hidden);
        gtk_widget_set_can_focus(widget, !modifiers.hidden);
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN,
                                    modifiers.hidden, -1);
    }
    // Rounded corners clip what the widget draws inside them.
    gtk_widget_set_overflow(
        widget, modifiers.cornerRadius > 0 ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);

    kindRow(node.kind).update(widget, node, environment, boxProperties(modifiers));
    // After the label: GTK names a button by its label whenever that changes.
    if (!modifiers.accessibleName.empty()) {
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       modifiers.accessibleName.c_str(), -1);
    } else if (data.named) {
        gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
    }
    data.named = !modifiers.accessibleName.empty();
    // Waits until the new flags are stored, as place() reads them from the data. A widget without
    // a parent is placed later by insert().
    if (placementChanged) {
        if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
            place(parent, widget);
        }
    }
    placeAtPosition(widget, modifiers.position);
    runInspections(widget, node);
}

void GtkWidgetFamilies::refresh(ui::WidgetHandle handle, const ui::Node& node,
                                const ui::Environment& environment) {
    GtkWidget* widget = asWidget(handle);
    // Handled here for every kind, before the kind's own refresh, which kinds without callbacks
    // leave out.
    if (node.gestures.any()) {
        updateGestures(widget, node, environment);
    }
    if (auto refresh = kindRow(node.kind).refresh) {
        refresh(widget, node);
    }
}

namespace {

// Nothing for a container the view did not make (the window's root).
const ChildSlots* slotsOf(GtkWidget* container) {
    WidgetData* data = findWidgetData(container);
    return data != nullptr ? kindRow(data->kind).children : nullptr;
}

}  // namespace

void GtkWidgetFamilies::insert(ui::WidgetHandle containerHandle, ui::WidgetHandle childHandle,
                               std::size_t index) {
    GtkWidget* container = asWidget(containerHandle);
    GtkWidget* child = asWidget(childHandle);
    if (const ChildSlots* slots = slotsOf(container)) {
        slots->insert(container, child, index);
    } else {
        // The child is passed twice because the last argument matters only when a child is taken
        // out.
        setTopChild(container, child, child);
    }
    // Placed once it is inside. The spacer check comes last, since it walks the container's
    // children and has to find the new one among them.
    place(container, child);
    replaceAfterSpacerChange(container, child);
}

void GtkWidgetFamilies::move(ui::WidgetHandle containerHandle, ui::WidgetHandle childHandle,
                             std::size_t index) {
    GtkWidget* container = asWidget(containerHandle);
    // A container without slots holds a single child, which has no other place to go. Moving keeps
    // the same container, so the child's alignment and expansion still hold.
    if (const ChildSlots* slots = slotsOf(container)) {
        slots->move(container, asWidget(childHandle), index);
    }
}

void GtkWidgetFamilies::remove(ui::WidgetHandle containerHandle, ui::WidgetHandle childHandle) {
    GtkWidget* container = asWidget(containerHandle);
    GtkWidget* child = asWidget(childHandle);
    if (const ChildSlots* slots = slotsOf(container)) {
        slots->remove(container, child);
    } else {
        setTopChild(container, nullptr, child);
    }
    // After the removal, so a stack that lost its last spacer no longer counts as filling. The
    // child can still be asked for its kind, because the adapter's reference keeps it alive.
    replaceAfterSpacerChange(container, child);
}

// A null child empties the container. The callback has precedence; without it a window or a box is
// handled here, and another type of container is left unchanged.
void GtkWidgetFamilies::setTopChild(GtkWidget* container, GtkWidget* child, GtkWidget* old) {
    if (setRootChild_) {
        setRootChild_(container, child);
    } else if (GTK_IS_WINDOW(container)) {
        gtk_window_set_child(GTK_WINDOW(container), child);
    } else if (GTK_IS_BOX(container)) {
        if (child != nullptr) {
            gtk_box_append(GTK_BOX(container), child);
        } else {
            // A window is emptied by setting null, but a box has to be told which child goes,
            // hence old.
            gtk_box_remove(GTK_BOX(container), old);
        }
    }
}

void GtkWidgetFamilies::discard(ui::WidgetHandle handle) {
    GtkWidget* widget = asWidget(handle);
    if (WidgetData* data = findWidgetData(widget)) {
        // The kind's own clean-up runs while the widget and its data still exist; the reference
        // from create() is dropped after it. The handle must not be used after this call.
        if (auto discard = kindRow(data->kind).discard) {
            discard(widget);
        }
    }
    g_object_unref(widget);
}

}  // namespace quorvel::gtk
