#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/ui/Node.hpp"

// How texts and buttons are styled: the numbers, CSS declarations and stamps
// a backend installs on its widgets. Pure functions, no GTK.
namespace quorvel::ui {

// The numeric weight of each of the nine weights, used for text measurement,
// "font-weight" and button metrics alike (regular is 500, semibold and bold
// both 700).
int numericWeight(Weight weight);
const char* weightName(Weight weight);
const char* alignmentName(Alignment alignment);

// The shortest decimal that reads back as the same value, with at least one
// fractional digit: 13.0 → "13.0", 16.8 → "16.8". The float form is the
// shortest for single precision.
std::string shortestDecimal(double value);
std::string shortestDecimal(float value);

// "rgba(r,g,b,a)": channels × 255 and the opacity from 0 to 1, each a
// single-precision shortest decimal, no spaces: rgba(255.0,255.0,255.0,1.0).
std::string cssColour(const Colour& colour);

// An ordered list of CSS declarations with unique keys, installed as one
// widget's own rule.
using CssProperties = std::vector<std::pair<std::string, std::string>>;

// Colour, font size, weight, family and style from the environment; controls
// (push buttons, text fields) also get the scheme's background and neither
// border nor shadow, and half opacity while disabled.
CssProperties cssProperties(const Environment& environment, bool isControl);
// "selector { key: value; … }".
std::string cssRule(std::string_view selector, const CssProperties& properties);

// Style stamps: a widget's style inputs joined by "|"; equal stamps need no
// restyling. Neither holds the monospace design, the italic flag nor the scheme.
std::string textViewStamp(std::string_view content, const Environment& environment);
std::string buttonStamp(std::string_view label, const Environment& environment);

// Extra room a button reserves around its measured label, keyed to the
// program's own labels.
struct ButtonChrome {
    std::int64_t width = 0, height = 0;
    bool operator==(const ButtonChrome&) const = default;
};
ButtonChrome buttonChrome(std::string_view label);

// Icon-glyph buttons (two-line labels and the toolbar symbols) get their
// label centred and never wrapped or shortened.
bool centresGlyph(std::string_view label);

// Buttons the control stylesheet gives a look of their own while disabled
// (the clean button, Restore): half opacity over it would dim them twice.
bool hasOwnDisabledLook(std::string_view label);

// The font a button's label was last styled with, kept for its natural size.
struct ButtonTextMetrics {
    double pointSize = 0;
    int weight = 0;  // numeric
    bool monospace = false;
    bool italic = false;
    bool operator==(const ButtonTextMetrics&) const = default;
};
ButtonTextMetrics buttonTextMetrics(const Environment& environment);

// The identity of a natural-size answer: widget type, button label (or ""),
// the metrics' point size and numeric weight (0.0 and 0 without metrics).
std::string naturalSizeStamp(std::string_view typeName, std::string_view label,
                             const std::optional<ButtonTextMetrics>& metrics);

}  // namespace quorvel::ui
