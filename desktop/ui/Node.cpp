/*
 * Builds the node tree and resolves what its nodes inherit. Builder functions make a node of one
 * kind and fill the fields that kind uses; chained modifiers then write to one of three stores:
 * modifiers for the node itself, changes for what passes down, and attachments for lifetime hooks,
 * sheets and alerts. Nothing is resolved while building: applyTo later folds a node's changes into
 * an Environment, where text sizes are scaled and adaptive colours become fixed ones. Most
 * modifiers overwrite the earlier value, but padding adds up, disabled sticks, and sheets and
 * alerts collect in lists.
 */
#include "desktop/ui/Node.hpp"

namespace quorvel::ui {

// Adds side by side, which is what lets repeated padding calls accumulate: 4 and then 6 on all
// sides gives 10.
Edges& Edges::operator+=(const Edges& other) {
    top += other.top;
    leading += other.leading;
    bottom += other.bottom;
    trailing += other.trailing;
    return *this;
}

Colour resolve(SystemColour colour, ColourScheme scheme) {
    bool dark = scheme == ColourScheme::dark;
    switch (colour) {
        case SystemColour::blue:
            return dark ? Colour{0.384, 0.627, 0.918, 1} : Colour{0.208, 0.518, 0.894, 1};
        case SystemColour::brown:
            return dark ? Colour{0.709, 0.514, 0.353, 1} : Colour{0.596, 0.416, 0.267, 1};
        case SystemColour::gray:
            return dark ? Colour{0.604, 0.6, 0.588, 1} : Colour{0.467, 0.463, 0.482, 1};
        case SystemColour::green:
            return dark ? Colour{0.341, 0.89, 0.537, 1} : Colour{0.2, 0.819, 0.478, 1};
        case SystemColour::orange:
            return dark ? Colour{1, 0.639, 0.282, 1} : Colour{1, 0.471, 0, 1};
        case SystemColour::purple:
            return dark ? Colour{0.753, 0.379, 0.796, 1} : Colour{0.569, 0.255, 0.674, 1};
        case SystemColour::red:
            return dark ? Colour{0.929, 0.2, 0.231, 1} : Colour{0.878, 0.106, 0.141, 1};
        case SystemColour::yellow:
            return dark ? Colour{0.973, 0.894, 0.361, 1} : Colour{0.965, 0.827, 0.176, 1};
    }
    // Reached only by a value outside the enum; the result is opaque black, since a default Colour
    // has opacity 1.
    return {};
}

Colour Environment::resolvedForeground() const {
    // A stated foreground wins whatever the scheme is; only without one does the scheme pick white
    // or black.
    if (foreground) {
        return *foreground;
    }
    return scheme == ColourScheme::dark ? Colour{1, 1, 1, 1} : Colour{0, 0, 0, 1};
}

// Overwrites only what this node states, so everything else keeps its inherited value. The order
// matters in two places: textScale must come before fontSize, and scheme before
// adaptiveForeground, because the later step reads what the earlier one wrote.
void EnvironmentChanges::applyTo(Environment& environment) const {
    if (textScale) {
        environment.textScale = *textScale;
    }
    // The one place a stated size meets the text size: every backend and
    // query reads the font in force.
    if (fontSize) {
        // With fontSize 14 and textScale 1.5 the size in force becomes 21. A node that states only
        // a textScale leaves the inherited size alone; the factor takes effect at the next stated
        // fontSize.
        environment.font.size = *fontSize * environment.textScale;
    }
    if (fontWeight) {
        environment.font.weight = *fontWeight;
    }
    if (monospace) {
        environment.font.monospace = *monospace;
    }
    if (italic) {
        environment.font.italic = *italic;
    }
    if (foreground) {
        environment.foreground = foreground;
    }
    // Changes can only switch enabled off, so a node inside a disabled one cannot turn itself on
    // again.
    if (disabled) {
        environment.enabled = false;
    }
    if (scheme) {
        environment.scheme = *scheme;
    }
    if (adaptiveForeground) {
        // Uses the scheme this same node may just have set. The result is stored as a fixed
        // colour, so a scheme changed further down does not pick the other shade unless the colour
        // is stated again there.
        environment.foreground = resolve(*adaptiveForeground, environment.scheme);
    }
    if (lineLimit) {
        environment.lineLimit = lineLimit;
    }
    if (truncation) {
        environment.truncation = *truncation;
    }
    if (multilineAlignment) {
        environment.multilineAlignment = *multilineAlignment;
    }
    if (textSelection) {
        environment.textSelection = *textSelection;
    }
}

// Every kind not named here counts as having a widget, so a new kind that has none must be added
// to the test.
bool hasWidget(Kind kind) {
    return kind != Kind::nothing && kind != Kind::group;
}

// These kinds need refreshing even when sameProperties finds no difference, because that
// comparison leaves closures out: two buttons with the same label but different actions compare
// equal. A new kind that carries a callback belongs in this list.
bool hasLiveParts(Kind kind) {
    return kind == Kind::button || kind == Kind::checkbox || kind == Kind::toggle ||
           kind == Kind::textField || kind == Kind::toggleButton || kind == Kind::slider ||
           kind == Kind::secureField || kind == Kind::textEditor || kind == Kind::picker ||
           kind == Kind::datePicker || kind == Kind::list || kind == Kind::splitView ||
           kind == Kind::hosted;
}

const char* kindName(Kind kind) {
    // There is no default label, so a compiler that checks enum switches can report a kind without
    // a case. The names are string literals, so the returned pointer stays valid and must not be
    // freed.
    switch (kind) {
        case Kind::nothing:
            return "nothing";
        case Kind::group:
            return "group";
        case Kind::column:
            return "column";
        case Kind::row:
            return "row";
        case Kind::layers:
            return "layers";
        case Kind::text:
            return "text";
        case Kind::button:
            return "button";
        case Kind::spacer:
            return "spacer";
        case Kind::divider:
            return "divider";
        case Kind::rectangle:
            return "rectangle";
        case Kind::scroll:
            return "scroll";
        case Kind::checkbox:
            return "checkbox";
        case Kind::toggle:
            return "toggle";
        case Kind::textField:
            return "textField";
        case Kind::image:
            return "image";
        case Kind::toggleButton:
            return "toggleButton";
        case Kind::slider:
            return "slider";
        case Kind::secureField:
            return "secureField";
        case Kind::textEditor:
            return "textEditor";
        case Kind::picker:
            return "picker";
        case Kind::progressBar:
            return "progressBar";
        case Kind::spinner:
            return "spinner";
        case Kind::path:
            return "path";
        case Kind::linearGradient:
            return "linearGradient";
        case Kind::radialGradient:
            return "radialGradient";
        case Kind::datePicker:
            return "datePicker";
        case Kind::container:
            return "container";
        case Kind::list:
            return "list";
        case Kind::splitView:
            return "splitView";
        case Kind::hosted:
            return "hosted";
        case Kind::fitting:
            return "fitting";
        case Kind::lazyList:
            return "lazyList";
    }
    return "unknown";
}

// Compares pixels, representable and lazyRows by pointer, not by content: two separately decoded
// copies of one picture count as different. A new plain field of Node must be added here, or a
// change to it alone goes unnoticed.
bool Node::sameProperties(const Node& other) const {
    return kind == other.kind && text == other.text && spacing == other.spacing &&
           alignment == other.alignment && verticalAlignment == other.verticalAlignment &&
           axis == other.axis && fill == other.fill && adaptiveFill == other.adaptiveFill &&
           imagePath == other.imagePath && pixels == other.pixels && on == other.on &&
           value == other.value && values == other.values && modifiers == other.modifiers &&
           changes == other.changes && representable == other.representable &&
           lazyRows == other.lazyRows;
}

namespace {

// The shape of every modifier that sets one field of the node.
template <class Field, class Value>
Node& set(Node& node, Field& field, Value&& value) {
    // Temporaries are moved into the field and named values copied. Assigning a plain value to an
    // optional field also marks it as set.
    field = std::forward<Value>(value);
    return node;
}

}  // namespace

// Merges into the frame already there: a size the argument leaves empty keeps its earlier value.
// The two alignments are taken every time, even when they are just the defaults, so
// fillWidth(Alignment::leading) followed by a frame with only a height stays full width but is
// centred again.
Node& Node::frame(const Frame& frame) & {
    // Alignment comes with the frame that asks for it.
    Frame& mine = modifiers.frame;
    auto take = [](std::optional<double>& into, const std::optional<double>& from) {
        if (from) {
            into = from;
        }
    };
    take(mine.width, frame.width);
    take(mine.height, frame.height);
    take(mine.minWidth, frame.minWidth);
    take(mine.idealWidth, frame.idealWidth);
    take(mine.maxWidth, frame.maxWidth);
    take(mine.minHeight, frame.minHeight);
    take(mine.idealHeight, frame.idealHeight);
    take(mine.maxHeight, frame.maxHeight);
    mine.alignment = frame.alignment;
    mine.verticalAlignment = frame.verticalAlignment;
    return *this;
}

// Leaves the minimum, ideal and maximum sizes and the alignments as they are, unlike frame, which
// replaces the alignments.
Node& Node::size(double width, double height) & {
    modifiers.frame.width = width;
    modifiers.frame.height = height;
    return *this;
}

Node& Node::width(double width) & {
    return set(*this, modifiers.frame.width, width);
}

Node& Node::height(double height) & {
    return set(*this, modifiers.frame.height, height);
}

Node& Node::fillWidth(Alignment alignment) & {
    // An infinite maximum asks for all the width offered. Only the horizontal alignment changes; a
    // vertical one set before stays.
    modifiers.frame.maxWidth = infinity;
    modifiers.frame.alignment = alignment;
    return *this;
}

Node& Node::padding(const Edges& edges) & {
    // The order of calls decides the side: padding(8).background(c).padding(4) ends with 8 inside
    // the background and 4 outside it. A frame that states only alignments counts as empty, and a
    // corner radius alone does not move later padding outside.
    if (!modifiers.frame.isEmpty() || modifiers.background) {
        modifiers.margin += edges;
    } else {
        modifiers.padding += edges;
    }
    return *this;
}

Node& Node::background(const Colour& colour) & {
    return set(*this, modifiers.background, colour);
}

Node& Node::cornerRadius(double radius) & {
    return set(*this, modifiers.cornerRadius, radius);
}

// Sets both flags each time, so fixedSize(true, false) followed by fixedSize(false, true) leaves
// only the height fixed.
Node& Node::fixedSize(bool horizontal, bool vertical) & {
    modifiers.fixedWidth = horizontal;
    modifiers.fixedHeight = vertical;
    return *this;
}

// Also replaces the weight, with regular when none is given, so weight must be called after font
// to last. The size is kept unscaled here; applyTo multiplies it by the text scale.
Node& Node::font(double size, Weight weight) & {
    changes.fontSize = size;
    changes.fontWeight = weight;
    return *this;
}

Node& Node::textScale(double factor) & {
    return set(*this, changes.textScale, factor);
}

Node& Node::weight(Weight weight) & {
    return set(*this, changes.fontWeight, weight);
}

Node& Node::monospace(bool on) & {
    return set(*this, changes.monospace, on);
}

Node& Node::italic(bool on) & {
    return set(*this, changes.italic, on);
}

Node& Node::colour(const Colour& colour) & {
    // At most one of the two foregrounds stays set, so the last colour call wins. Without the
    // reset, an earlier system colour would override this one, as applyTo handles the adaptive
    // colour last.
    changes.adaptiveForeground.reset();
    changes.foreground = colour;
    return *this;
}

Node& Node::colour(SystemColour colour) & {
    changes.foreground.reset();
    changes.adaptiveForeground = colour;
    return *this;
}

Node& Node::lineLimit(int lines, bool reservesSpace) & {
    return set(*this, changes.lineLimit, LineLimit{lines, reservesSpace});
}

Node& Node::truncationMode(Truncation truncation) & {
    return set(*this, changes.truncation, truncation);
}

Node& Node::disabled(bool disabled) & {
    // Once true it stays true: disabled(true).disabled(false) is still disabled, so several
    // conditions can be chained and any one of them is enough.
    return set(*this, changes.disabled, changes.disabled || disabled);
}

Node& Node::colourScheme(ColourScheme scheme) & {
    return set(*this, changes.scheme, scheme);
}

Node& Node::multilineAlignment(Alignment alignment) & {
    return set(*this, changes.multilineAlignment, alignment);
}

Node& Node::textSelection(bool enabled) & {
    return set(*this, changes.textSelection, enabled);
}

// The field is an optional, so even an empty string counts as a key.
Node& Node::key(std::string key) & {
    return set(*this, modifiers.key, std::move(key));
}

Node& Node::name(std::string name) & {
    return set(*this, modifiers.name, std::move(name));
}

Node& Node::tooltip(std::string text) & {
    return set(*this, modifiers.tooltip, std::move(text));
}

Node& Node::accessibleName(std::string name) & {
    return set(*this, modifiers.accessibleName, std::move(name));
}

Node& Node::hidden(bool hidden) & {
    return set(*this, modifiers.hidden, hidden);
}

Node& Node::defaultButton(bool isDefault) & {
    return set(*this, modifiers.defaultButton, isDefault);
}

Node& Node::presentationCornerRadius(double radius) & {
    return set(*this, modifiers.presentation.cornerRadius, radius);
}

Node& Node::presentationBackground(const Colour& colour) & {
    return set(*this, modifiers.presentation.background, colour);
}

Node& Node::interactiveDismissDisabled(bool disabled) & {
    return set(*this, modifiers.presentation.interactiveDismissDisabled, disabled);
}

Node& Node::onSubmit(std::function<void()> action) & {
    submit = std::move(action);
    return *this;
}

// Creates the attachments on first use, so a node without hooks carries only a null pointer. They
// are held by a shared pointer: copies of the node made afterwards share them, and a hook added
// through one copy is seen by the others.
Attachments& Node::attach() {
    if (!attachments) {
        attachments = std::make_shared<Attachments>();
    }
    return *attachments;
}

// A node has one appearance hook, so a second call replaces the first; onDisappear and task work
// the same way.
Node& Node::onAppear(std::function<void()> action) & {
    attach().onAppear = std::move(action);
    return *this;
}

Node& Node::onDisappear(std::function<void()> action) & {
    attach().onDisappear = std::move(action);
    return *this;
}

Node& Node::task(std::function<rt::Task<void>(rt::CancellationToken)> start) & {
    attach().task = std::move(start);
    return *this;
}

Node& Node::sheet(Binding<bool> presented, std::function<Node()> content,
                  std::function<void()> onDismiss) & {
    // Appended, not replaced, so one node can carry several sheets, each with its own binding. The
    // braces fill SheetAttachment in field order.
    attach().sheets.push_back({std::move(presented), std::move(content), std::move(onDismiss)});
    return *this;
}

Node& Node::alert(Binding<bool> presented, std::string title, std::vector<std::string> actions,
                  std::function<void(int)> answered) & {
    // Alerts add up like sheets, and the braces follow the field order of AlertAttachment.
    attach().alerts.push_back(
        {std::move(presented), std::move(title), std::move(actions), std::move(answered)});
    return *this;
}

namespace {

// The starting point of the builders: fields the kind does not use keep the defaults from Node.
Node leaf(Kind kind) {
    Node node;
    node.kind = kind;
    return node;
}

Node container(Kind kind, std::vector<Node> children) {
    Node node = leaf(kind);
    node.children = std::move(children);
    return node;
}

// A stack with its placement of children; the axis a kind does not use keeps
// its default (centre).
Node stack(Kind kind, std::vector<Node> children, Alignment alignment,
           VerticalAlignment verticalAlignment, double spacing) {
    Node node = container(kind, std::move(children));
    node.alignment = alignment;
    node.verticalAlignment = verticalAlignment;
    node.spacing = spacing;
    return node;
}

}  // namespace

Node nothing() {
    return Node{};
}

Node group(std::vector<Node> children) {
    return container(Kind::group, std::move(children));
}

Node column(std::vector<Node> children) {
    return container(Kind::column, std::move(children));
}

Node column(Alignment alignment, double spacing, std::vector<Node> children) {
    return stack(Kind::column, std::move(children), alignment, VerticalAlignment::center, spacing);
}

Node row(std::vector<Node> children) {
    return container(Kind::row, std::move(children));
}

Node row(VerticalAlignment alignment, double spacing, std::vector<Node> children) {
    return stack(Kind::row, std::move(children), Alignment::center, alignment, spacing);
}

Node layers(std::vector<Node> children) {
    return container(Kind::layers, std::move(children));
}

Node layers(Alignment alignment, VerticalAlignment verticalAlignment, std::vector<Node> children) {
    // Children overlap here, so both alignments count and the spacing is passed as 0.
    return stack(Kind::layers, std::move(children), alignment, verticalAlignment, 0);
}

Node text(std::string content) {
    Node node = leaf(Kind::text);
    node.text = std::move(content);
    return node;
}

Node button(std::string label, std::function<void()> action) {
    Node node = leaf(Kind::button);
    node.text = std::move(label);
    node.action = std::move(action);
    return node;
}

Node spacer() {
    return leaf(Kind::spacer);
}

Node divider() {
    return leaf(Kind::divider);
}

Node rectangle(std::optional<Colour> fill) {
    Node node = leaf(Kind::rectangle);
    node.fill = fill;
    return node;
}

Node rectangle(SystemColour fill) {
    Node node = leaf(Kind::rectangle);
    // Kept as a system colour because the scheme is not known while building; fill stays empty.
    node.adaptiveFill = fill;
    return node;
}

Node image(std::string path) {
    Node node = leaf(Kind::image);
    node.imagePath = std::move(path);
    return node;
}

Node image(std::string path, Node fallback) {
    Node node = image(std::move(path));
    // The fallback is stored as an ordinary child, so code that walks children meets it on image
    // nodes too.
    node.children.push_back(std::move(fallback));
    return node;
}

Node image(std::shared_ptr<const Pixels> pixels) {
    Node node = leaf(Kind::image);
    node.pixels = std::move(pixels);
    return node;
}

Node scroll(Node content, Axis axis) {
    std::vector<Node> children;
    // Moved in with push_back, since a braced list would copy the content and its whole subtree.
    children.push_back(std::move(content));
    Node node = container(Kind::scroll, std::move(children));
    node.axis = axis;
    return node;
}

Node checkbox(std::string label, Binding<bool> checked) {
    Node node = leaf(Kind::checkbox);
    node.text = std::move(label);
    // The value is a snapshot: a later change shows only in a newly built node. Changes by the
    // user go out through the setter kept below.
    node.on = checked.get();
    node.onToggle = std::move(checked.set);
    return node;
}

Node toggle(std::string label, Binding<bool> on) {
    Node node = checkbox(std::move(label), std::move(on));
    // A switch carries the same fields as a check box, so only the kind differs.
    node.kind = Kind::toggle;
    return node;
}

Node textField(std::string placeholder, Binding<std::string> content) {
    Node node = leaf(Kind::textField);
    // The placeholder goes into text and the content into value; mixing them up would show the
    // hint as typed input.
    node.text = std::move(placeholder);
    node.value = content.get();
    node.onEdit = std::move(content.set);
    return node;
}

Node when(bool on, Node content) {
    // The content is already built by the caller even when on is false; it is then simply dropped.
    return on ? std::move(content) : nothing();
}

Node when(bool on, Node content, Node otherwise) {
    // Two branches are two places, so switching branches never reuses the
    // other branch's widgets.
    std::vector<Node> branches;
    // The group has two children either way: content and nothing when on, nothing and otherwise
    // when off. Each branch therefore keeps its own index.
    branches.push_back(on ? std::move(content) : nothing());
    branches.push_back(on ? nothing() : std::move(otherwise));
    return group(std::move(branches));
}

}  // namespace quorvel::ui
