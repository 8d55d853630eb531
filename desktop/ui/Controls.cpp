/*
 * Builds the nodes of single controls and drawings: each function sets a kind and the fields that
 * go with it. A binding is taken apart on the way in: its getter runs once, so the node holds the
 * value of that moment, and its setter becomes the action that carries the user's change back. A
 * getter must therefore be callable, since an empty std::function throws when called.
 */
#include "desktop/ui/Controls.hpp"

#include <utility>

namespace quorvel::ui {

namespace {

Node of(Kind kind) {
    Node node;
    node.kind = kind;
    return node;
}

// The two strings must not be swapped: text holds the placeholder, value the content being edited.
// Fields and editors share this, so they report changes through the same onEdit.
Node editing(Kind kind, std::string placeholder, Binding<std::string> content) {
    Node node = of(kind);
    node.text = std::move(placeholder);
    node.value = content.get();
    node.onEdit = std::move(content.set);
    return node;
}

Node filled(Kind kind, Gradient gradient) {
    Node node = of(kind);
    node.values.gradient = std::move(gradient);
    return node;
}

}  // namespace

Node toggleButton(std::string label, Binding<bool> on) {
    Node node = of(Kind::toggleButton);
    node.text = std::move(label);
    node.on = on.get();
    node.onToggle = std::move(on.set);
    return node;
}

Node slider(Binding<double> value, SliderRange range) {
    Node node = of(Kind::slider);
    node.values.number = value.get();
    // The range travels beside the value and is not applied to it here: a value outside it goes
    // into the node as read.
    node.values.range = range;
    node.valueActions.onNumber = std::move(value.set);
    return node;
}

Node secureField(std::string placeholder, Binding<std::string> content) {
    return editing(Kind::secureField, std::move(placeholder), std::move(content));
}

Node textEditor(Binding<std::string> content) {
    return editing(Kind::textEditor, "", std::move(content));
}

Node picker(std::vector<std::string> options, Binding<std::optional<int>> selection) {
    Node node = of(Kind::picker);
    node.values.options = std::move(options);
    node.values.selection = selection.get();
    node.valueActions.onSelect = std::move(selection.set);
    return node;
}

Node progressBar(std::optional<double> fraction) {
    Node node = of(Kind::progressBar);
    // An absent fraction is passed on as absent, not turned into 0, and a present one is not
    // clamped.
    node.values.fraction = fraction;
    return node;
}

Node spinner() {
    return of(Kind::spinner);
}

Node path(Path shape, std::array<double, 4> strokeRgba, std::array<double, 4> fillRgba,
          std::optional<StrokeStyle> strokeOverride) {
    Node node = of(Kind::path);
    node.values.path = std::move(shape);
    node.values.strokeRgba = strokeRgba;
    node.values.fillRgba = fillRgba;
    // Without an override the field stays empty, leaving the shape's own data untouched.
    node.values.strokeOverride = strokeOverride;
    return node;
}

Node datePicker(Binding<double> date, DateRange range) {
    Node node = of(Kind::datePicker);
    // Stored as read, like the slider's number; dateRange goes along for whoever shows the node.
    node.values.date = date.get();
    node.values.dateRange = range;
    node.valueActions.onDate = std::move(date.set);
    return node;
}

Node linearGradient(Gradient gradient) {
    return filled(Kind::linearGradient, std::move(gradient));
}

Node radialGradient(Gradient gradient) {
    return filled(Kind::radialGradient, std::move(gradient));
}

}  // namespace quorvel::ui
