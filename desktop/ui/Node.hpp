#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "desktop/ui/Binding.hpp"
#include "desktop/ui/NodeValues.hpp"
#include "platform/rt/CancellationToken.hpp"
#include "platform/rt/Task.hpp"

// The value tree a view's body() returns: plain values, built afresh on every
// render and compared by the reconciler against what is mounted. Nothing here
// knows GTK.
namespace quorvel::ui {

// The nine font weights, lightest first.
enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

enum class ColourScheme { light, dark };

// Horizontal placement: in a column, in a frame, and of multi-line text.
enum class Alignment { leading, center, trailing };
// Vertical placement: in a row and in a frame.
enum class VerticalAlignment { top, center, bottom };
// Where a text too long for its lines is shortened.
enum class Truncation { tail, middle };

inline constexpr double infinity = std::numeric_limits<double>::infinity();

// Channels and opacity from 0 to 1.
struct Colour {
    double red = 0, green = 0, blue = 0, opacity = 1;
    bool operator==(const Colour&) const = default;
};

// The system's adaptive colours: one shade for the light scheme and one for
// the dark one, chosen where the node is shown.
enum class SystemColour { blue, brown, gray, green, orange, purple, red, yellow };
Colour resolve(SystemColour colour, ColourScheme scheme);

// Decoded raster pixels: 8-bit RGBA, not premultiplied, rows of width × 4
// bytes without gaps.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// At most `lines` lines of text, the last one shortened at its end; with
// reservesSpace the text takes the height of that many lines even when shorter.
struct LineLimit {
    int lines = 0;
    bool reservesSpace = false;
    bool operator==(const LineLimit&) const = default;
};

// A system font: point size, weight, monospaced design, italic.
struct Font {
    double size = 13.0;
    Weight weight = Weight::regular;
    bool monospace = false;
    bool italic = false;
    bool operator==(const Font&) const = default;
};

// Widths in points on the four sides.
struct Edges {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    static Edges all(double amount) { return {amount, amount, amount, amount}; }
    static Edges symmetric(double horizontal, double vertical) {
        return {vertical, horizontal, vertical, horizontal};
    }
    bool isZero() const { return top == 0 && leading == 0 && bottom == 0 && trailing == 0; }
    Edges& operator+=(const Edges& other);
    bool operator==(const Edges&) const = default;
};

// Size constraints in points: a fixed width/height, or minimum, ideal and
// maximum (infinity = as large as offered), and where the content sits
// inside the frame when the frame is larger than the content.
struct Frame {
    // Initialised, so that Frame{.minWidth = …} names only what it sets.
    std::optional<double> width{}, height{};
    std::optional<double> minWidth{}, idealWidth{}, maxWidth{};
    std::optional<double> minHeight{}, idealHeight{}, maxHeight{};
    Alignment alignment = Alignment::center;
    VerticalAlignment verticalAlignment = VerticalAlignment::center;
    bool isEmpty() const {
        return !width && !height && !minWidth && !idealWidth && !maxWidth && !minHeight &&
               !idealHeight && !maxHeight;
    }
    bool operator==(const Frame&) const = default;
};

// What a node hands down to the nodes inside it; each node's own modifiers
// apply to it and to everything inside.
struct Environment {
    // A size a node states is in points times textScale, the factor of the
    // reader's text size; the default font is never scaled.
    Font font;
    double textScale = 1.0;
    std::optional<Colour> foreground;  // nothing: the scheme's text colour
    bool enabled = true;
    ColourScheme scheme = ColourScheme::light;
    Alignment multilineAlignment = Alignment::leading;
    bool textSelection = false;
    std::optional<LineLimit> lineLimit;
    Truncation truncation = Truncation::tail;

    // The foreground in force: white in the dark scheme, black in the light one.
    Colour resolvedForeground() const;
    bool operator==(const Environment&) const = default;
};

enum class Kind {
    nothing,  // conditional content that is off: holds a place, shows nothing
    group,    // children that belong to the enclosing container (keyed lists)
    column,
    row,
    layers,
    text,
    button,
    spacer,
    divider,
    rectangle,
    scroll,
    checkbox,
    toggle,  // a switch
    textField,
    image,
    // Built in Controls.hpp.
    toggleButton,
    slider,
    secureField,
    textEditor,
    picker,
    progressBar,
    spinner,
    path,
    linearGradient,
    radialGradient,
    datePicker,
    // Built in Containers.hpp.
    container,  // children at the positions they name
    list,       // selectable rows
    splitView,  // a sidebar and its content side by side
    hosted,     // a widget the view makes itself
    fitting,    // the first child that fits the width offered, the only one shown
    lazyList,   // rows made only where they are shown (keep it the last)
};
inline constexpr std::size_t kindCount = static_cast<std::size_t>(Kind::lazyList) + 1;

// Which node kinds are laid out by a widget of their own (all but nothing and group).
bool hasWidget(Kind kind);
// Kinds whose widget is refreshed on every render, even when the node is
// unchanged: they carry actions or a state the user can change.
bool hasLiveParts(Kind kind);
const char* kindName(Kind kind);

// The directions a scroll area scrolls in, as a set: each one scrolls with
// its bar shown when the content is larger; without it the content is
// clipped on that side.
enum class Axis : unsigned { none = 0, horizontal = 1, vertical = 2, both = 3 };
constexpr Axis operator|(Axis a, Axis b) {
    return static_cast<Axis>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// Whether `axes` holds every direction of `along` (none is held by all).
constexpr bool contains(Axis axes, Axis along) {
    return (static_cast<unsigned>(axes) & static_cast<unsigned>(along)) ==
           static_cast<unsigned>(along);
}

struct Node;
class Representable;
struct LazyRows;

// A hook handed the widget behind a node (its backend's type), on the
// render that creates the widget and, with onUpdate, on every render that
// updates it.
struct Inspection {
    bool onUpdate = false;
    std::function<void(void*)> hook;
};

// A value watched across renders: the action runs when a render's value
// differs from the previous render's, never for the first one.
struct ChangeObserver {
    std::shared_ptr<const void> value;
    bool (*equal)(const void*, const void*) = nullptr;  // also tells the value's type
    std::function<void()> action;                       // holds the new value
};

// Presented while its Bool is true. onDismiss runs once per presentation, in
// the render after the Bool turned false (by a button, the user's close or
// Escape), never inside the setter.
struct SheetAttachment {
    Binding<bool> presented;
    std::function<Node()> content;
    std::function<void()> onDismiss;
};

// A message with one button per action, shown while its Bool is true. The
// answer (the index of the chosen action) turns the Bool false first.
struct AlertAttachment {
    Binding<bool> presented;
    std::string title;
    std::vector<std::string> actions;
    std::function<void(int)> answered;
};

// Hooks bound to a node's lifetime in the tree: the node appears in the first
// render that has it and goes with the first render that no longer has it.
struct Attachments {
    std::function<void()> onAppear;
    std::function<void()> onDisappear;
    // Started on appearance; the token is cancelled when the node goes.
    std::function<rt::Task<void>(rt::CancellationToken)> task;
    std::vector<ChangeObserver> observers;
    std::vector<SheetAttachment> sheets;
    std::vector<AlertAttachment> alerts;
    std::vector<Inspection> inspections;
};

// How the root of a sheet's content asks its sheet to look and behave.
struct Presentation {
    std::optional<double> cornerRadius;       // nothing: the default 10
    std::optional<Colour> background;         // nothing: the theme's
    bool interactiveDismissDisabled = false;  // Escape does not close the sheet
    bool operator==(const Presentation&) const = default;
};

// Per-node modifiers that do not pass down to children.
struct Modifiers {
    Frame frame;
    Edges padding;  // inside the background
    Edges margin;   // outside the frame and background (padding given after them)
    std::optional<Colour> background;
    double cornerRadius = 0;
    // A text wraps and may be shortened unless fixed; a button's label keeps
    // one line unless only its height is fixed: then it wraps as a text does.
    bool fixedWidth = false;   // never wrapped or shortened horizontally
    bool fixedHeight = false;  // takes the height its content needs
    std::optional<std::string> key;
    std::string name;     // the widget's name, for styling and inspection
    std::string tooltip;  // "" = none
    // What a screen reader calls the control; "" = what the toolkit makes
    // of its label.
    std::string accessibleName;
    Point position;             // in a container: the top leading corner, in points
    Presentation presentation;  // read on a sheet's content root only
    // Laid out as shown, its room kept, but neither drawn nor reachable by
    // pointer, keyboard or screen reader.
    bool hidden = false;
    // A button of a sheet that Enter presses and the sheet opens focused on;
    // without one, the sheet's last button is.
    bool defaultButton = false;
    bool operator==(const Modifiers&) const = default;
};

// Environment modifiers: set on a node, they hold for it and its children.
struct EnvironmentChanges {
    std::optional<double> textScale;  // before this node's own font size
    std::optional<double> fontSize;
    std::optional<Weight> fontWeight;
    std::optional<bool> monospace;
    std::optional<bool> italic;
    std::optional<Colour> foreground;
    std::optional<SystemColour> adaptiveForeground;  // resolved in the scheme in force
    bool disabled = false;
    std::optional<ColourScheme> scheme;
    std::optional<Alignment> multilineAlignment;
    std::optional<bool> textSelection;
    std::optional<LineLimit> lineLimit;
    std::optional<Truncation> truncation;
    void applyTo(Environment& environment) const;
    bool operator==(const EnvironmentChanges&) const = default;
};

struct Node {
    Kind kind = Kind::nothing;
    // Text content, or a button's label. Always plain text, never markup.
    std::string text;
    // Stacks: spacing between children; column alignment of children across,
    // row alignment of children across; layers use both.
    double spacing = 0;
    Alignment alignment = Alignment::center;
    VerticalAlignment verticalAlignment = VerticalAlignment::center;
    Axis axis = Axis::vertical;                // scroll directions
    std::optional<Colour> fill;                // rectangle colour; nothing = the foreground
    std::optional<SystemColour> adaptiveFill;  // wins over fill
    Modifiers modifiers;
    EnvironmentChanges changes;
    std::function<void()> action;  // button
    // Check boxes and switches: the value when built and where a change goes.
    bool on = false;
    std::function<void(bool)> onToggle;
    // Text fields: the content when built and where an edit goes.
    std::string value;
    std::function<void(const std::string&)> onEdit;
    std::function<void()> submit;  // Enter in a text field
    // Images: a PNG or WebP file, or pixels already decoded (a new pointer is
    // new content).
    std::string imagePath;
    std::shared_ptr<const Pixels> pixels;
    // Sliders, pickers, progress bars, paths and gradients.
    NodeValues values;
    NodeValueActions valueActions;
    Gestures gestures;
    // Hosted widgets: what makes and updates the widget.
    std::shared_ptr<Representable> representable;
    // Lazy lists: their rows (a new pointer is new rows).
    std::shared_ptr<const LazyRows> lazyRows;
    std::shared_ptr<Attachments> attachments;
    std::vector<Node> children;

    // Everything but children and closures: equal nodes need no update.
    bool sameProperties(const Node& other) const;

    // Modifiers, usable on temporaries (text("a").font(14)) and on variables.

    Node& frame(const Frame& frame) &;
    Node&& frame(const Frame& frame) && { return std::move(this->frame(frame)); }
    Node& size(double width, double height) &;
    Node&& size(double width, double height) && { return std::move(this->size(width, height)); }
    Node& width(double width) &;
    Node&& width(double width) && { return std::move(this->width(width)); }
    Node& height(double height) &;
    Node&& height(double height) && { return std::move(this->height(height)); }
    // Stretched to all the width offered, the content placed by alignment.
    Node& fillWidth(Alignment alignment = Alignment::center) &;
    Node&& fillWidth(Alignment alignment = Alignment::center) && {
        return std::move(this->fillWidth(alignment));
    }
    // Padding given before a frame or background lies inside them; given
    // after, it is room around them.
    Node& padding(const Edges& edges) &;
    Node&& padding(const Edges& edges) && { return std::move(this->padding(edges)); }
    Node& padding(double all) & { return padding(Edges::all(all)); }
    Node&& padding(double all) && { return std::move(this->padding(Edges::all(all))); }
    Node& background(const Colour& colour) &;
    Node&& background(const Colour& colour) && { return std::move(this->background(colour)); }
    Node& cornerRadius(double radius) &;
    Node&& cornerRadius(double radius) && { return std::move(this->cornerRadius(radius)); }
    Node& fixedSize(bool horizontal = true, bool vertical = true) &;
    Node&& fixedSize(bool horizontal = true, bool vertical = true) && {
        return std::move(this->fixedSize(horizontal, vertical));
    }
    // A system font of `size` points at the text size in force (textScale).
    Node& font(double size, Weight weight = Weight::regular) &;
    Node&& font(double size, Weight weight = Weight::regular) && {
        return std::move(this->font(size, weight));
    }
    // The factor of every font size stated at this node and inside it (the
    // reader's text size setting); 1 states sizes as they are.
    Node& textScale(double factor) &;
    Node&& textScale(double factor) && { return std::move(this->textScale(factor)); }
    Node& weight(Weight weight) &;
    Node&& weight(Weight weight) && { return std::move(this->weight(weight)); }
    Node& monospace(bool on = true) &;
    Node&& monospace(bool on = true) && { return std::move(this->monospace(on)); }
    Node& italic(bool on = true) &;
    Node&& italic(bool on = true) && { return std::move(this->italic(on)); }
    Node& colour(const Colour& colour) &;
    Node&& colour(const Colour& colour) && { return std::move(this->colour(colour)); }
    Node& colour(SystemColour colour) &;
    Node&& colour(SystemColour colour) && { return std::move(this->colour(colour)); }
    Node& lineLimit(int lines, bool reservesSpace = false) &;
    Node&& lineLimit(int lines, bool reservesSpace = false) && {
        return std::move(this->lineLimit(lines, reservesSpace));
    }
    // A line-limited text shortened in its middle keeps both ends (a path's
    // last folder tells two paths apart).
    Node& truncationMode(Truncation truncation) &;
    Node&& truncationMode(Truncation truncation) && {
        return std::move(this->truncationMode(truncation));
    }
    Node& disabled(bool disabled = true) &;
    Node&& disabled(bool disabled = true) && { return std::move(this->disabled(disabled)); }
    Node& colourScheme(ColourScheme scheme) &;
    Node&& colourScheme(ColourScheme scheme) && { return std::move(this->colourScheme(scheme)); }
    Node& multilineAlignment(Alignment alignment) &;
    Node&& multilineAlignment(Alignment alignment) && {
        return std::move(this->multilineAlignment(alignment));
    }
    Node& textSelection(bool enabled = true) &;
    Node&& textSelection(bool enabled = true) && { return std::move(this->textSelection(enabled)); }
    // The identity among siblings: a keyed node keeps its widget wherever it moves.
    Node& key(std::string key) &;
    Node&& key(std::string key) && { return std::move(this->key(std::move(key))); }
    Node& name(std::string name) &;
    Node&& name(std::string name) && { return std::move(this->name(std::move(name))); }
    Node& tooltip(std::string text) &;
    Node&& tooltip(std::string text) && { return std::move(this->tooltip(std::move(text))); }
    Node& accessibleName(std::string name) &;
    Node&& accessibleName(std::string name) && {
        return std::move(this->accessibleName(std::move(name)));
    }
    Node& hidden(bool hidden = true) &;
    Node&& hidden(bool hidden = true) && { return std::move(this->hidden(hidden)); }
    Node& defaultButton(bool isDefault = true) &;
    Node&& defaultButton(bool isDefault = true) && {
        return std::move(this->defaultButton(isDefault));
    }
    Node& onTap(std::function<void()> action) & {
        gestures.tap = std::move(action);
        return *this;
    }
    Node&& onTap(std::function<void()> action) && {
        return std::move(this->onTap(std::move(action)));
    }
    Node& onSecondaryTap(std::function<void()> action) & {
        gestures.secondaryTap = std::move(action);
        return *this;
    }
    Node&& onSecondaryTap(std::function<void()> action) && {
        return std::move(this->onSecondaryTap(std::move(action)));
    }
    Node& onLongPress(std::function<void()> action) & {
        gestures.longPress = std::move(action);
        return *this;
    }
    Node&& onLongPress(std::function<void()> action) && {
        return std::move(this->onLongPress(std::move(action)));
    }
    Node& onHover(std::function<void(bool)> action) & {
        gestures.hover = std::move(action);
        return *this;
    }
    Node&& onHover(std::function<void(bool)> action) && {
        return std::move(this->onHover(std::move(action)));
    }
    // On a sheet's content root: the sheet's corners, background and whether
    // Escape closes it (a close request always does).
    Node& presentationCornerRadius(double radius) &;
    Node&& presentationCornerRadius(double radius) && {
        return std::move(this->presentationCornerRadius(radius));
    }
    Node& presentationBackground(const Colour& colour) &;
    Node&& presentationBackground(const Colour& colour) && {
        return std::move(this->presentationBackground(colour));
    }
    Node& interactiveDismissDisabled(bool disabled = true) &;
    Node&& interactiveDismissDisabled(bool disabled = true) && {
        return std::move(this->interactiveDismissDisabled(disabled));
    }
    // In a container: where the node's top leading corner goes.
    Node& position(double x, double y) & {
        modifiers.position = {x, y};
        return *this;
    }
    Node&& position(double x, double y) && { return std::move(this->position(x, y)); }
    // Hands the node's widget to the hook (see Inspection).
    Node& inspect(std::function<void(void*)> hook, bool onUpdate = false) & {
        attach().inspections.push_back({onUpdate, std::move(hook)});
        return *this;
    }
    Node&& inspect(std::function<void(void*)> hook, bool onUpdate = false) && {
        return std::move(this->inspect(std::move(hook), onUpdate));
    }
    // Text fields: Enter.
    Node& onSubmit(std::function<void()> action) &;
    Node&& onSubmit(std::function<void()> action) && {
        return std::move(this->onSubmit(std::move(action)));
    }

    Node& onAppear(std::function<void()> action) &;
    Node&& onAppear(std::function<void()> action) && {
        return std::move(this->onAppear(std::move(action)));
    }
    Node& onDisappear(std::function<void()> action) &;
    Node&& onDisappear(std::function<void()> action) && {
        return std::move(this->onDisappear(std::move(action)));
    }
    // A task for as long as the node is in the tree. Write it as a free or
    // member coroutine taking the token by value.
    Node& task(std::function<rt::Task<void>(rt::CancellationToken)> start) &;
    Node&& task(std::function<rt::Task<void>(rt::CancellationToken)> start) && {
        return std::move(this->task(std::move(start)));
    }
    template <class T>
    Node& onChange(const T& value, std::type_identity_t<std::function<void(const T&)>> action) & {
        ChangeObserver observer;
        auto held = std::make_shared<const T>(value);
        observer.value = held;
        observer.equal = [](const void* a, const void* b) {
            return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        };
        observer.action = [held, action = std::move(action)] { action(*held); };
        attach().observers.push_back(std::move(observer));
        return *this;
    }
    template <class T>
    Node&& onChange(const T& value, std::type_identity_t<std::function<void(const T&)>> action) && {
        return std::move(this->onChange<T>(value, std::move(action)));
    }
    Node& sheet(Binding<bool> presented, std::function<Node()> content,
                std::function<void()> onDismiss = {}) &;
    Node&& sheet(Binding<bool> presented, std::function<Node()> content,
                 std::function<void()> onDismiss = {}) && {
        return std::move(
            this->sheet(std::move(presented), std::move(content), std::move(onDismiss)));
    }

    Node& alert(Binding<bool> presented, std::string title, std::vector<std::string> actions,
                std::function<void(int)> answered = {}) &;
    Node&& alert(Binding<bool> presented, std::string title, std::vector<std::string> actions,
                 std::function<void(int)> answered = {}) && {
        return std::move(this->alert(std::move(presented), std::move(title), std::move(actions),
                                     std::move(answered)));
    }

    Attachments& attach();
};

// Builders.
Node nothing();
Node group(std::vector<Node> children);
Node column(std::vector<Node> children);
Node column(Alignment alignment, double spacing, std::vector<Node> children);
Node row(std::vector<Node> children);
Node row(VerticalAlignment alignment, double spacing, std::vector<Node> children);
// Children drawn on top of each other, the first at the bottom, in the room
// of the largest.
Node layers(std::vector<Node> children);
Node layers(Alignment alignment, VerticalAlignment verticalAlignment, std::vector<Node> children);
Node text(std::string content);
Node button(std::string label, std::function<void()> action);
// Takes all the room offered along its stack.
Node spacer();
// A thin line across its stack.
Node divider();
Node rectangle(std::optional<Colour> fill = std::nullopt);
Node rectangle(SystemColour fill);
// Scaled to its frame (without one, the image's own size).
Node image(std::string path);
// The same, with what shows in its place when the backend cannot draw the
// file (unreadable, refused or undecodable); the fallback is its one child.
Node image(std::string path, Node fallback);
Node image(std::shared_ptr<const Pixels> pixels);
Node scroll(Node content, Axis axis = Axis::vertical);
Node checkbox(std::string label, Binding<bool> checked);
Node toggle(std::string label, Binding<bool> on);
Node textField(std::string placeholder, Binding<std::string> content);
// The content when on, else nothing (the place is kept, so the siblings
// after it keep their identity).
Node when(bool on, Node content);
Node when(bool on, Node content, Node otherwise);

// One keyed node per item, in item order.
template <class Range, class KeyOf, class Build>
Node forEach(const Range& items, KeyOf keyOf, Build build) {
    std::vector<Node> children;
    for (const auto& item : items) {
        Node child = build(item);
        child.key(std::string(keyOf(item)));
        children.push_back(std::move(child));
    }
    return group(std::move(children));
}

}  // namespace quorvel::ui
