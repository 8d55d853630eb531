/*
 * Turns an environment and a label into the text and numbers a widget is styled and measured with.
 * Font sizes go through shortestDecimal and colours through cssColour, so declarations and stamps
 * spell the same value alike, and equal inputs give equal strings. The button helpers choose by
 * the label's own bytes, so rewording a label can change its room, its centring or its disabled
 * look. No state is kept between calls.
 */
#include "desktop/ui/ControlStyling.hpp"

#include <fmt/format.h>

namespace quorvel::ui {

// Light, regular, medium and semibold sit 100 above the usual CSS numbers (regular is 400 there),
// so a weight taken from elsewhere must not be mixed with these.
int numericWeight(Weight weight) {
    switch (weight) {
        case Weight::ultraLight:
            return 200;
        case Weight::thin:
            return 300;
        case Weight::light:
            return 400;
        case Weight::regular:
            return 500;
        case Weight::medium:
            return 600;
        case Weight::semibold:
        case Weight::bold:
            return 700;
        case Weight::heavy:
            return 800;
        case Weight::black:
            return 900;
    }
    // Reached only by a value outside the named weights; with no default label, a compiler can
    // warn when a new weight has no case.
    return 500;
}

const char* weightName(Weight weight) {
    switch (weight) {
        case Weight::ultraLight:
            return "ultraLight";
        case Weight::thin:
            return "thin";
        case Weight::light:
            return "light";
        case Weight::regular:
            return "regular";
        case Weight::medium:
            return "medium";
        case Weight::semibold:
            return "semibold";
        case Weight::bold:
            return "bold";
        case Weight::heavy:
            return "heavy";
        case Weight::black:
            return "black";
    }
    return "regular";
}

const char* alignmentName(Alignment alignment) {
    switch (alignment) {
        case Alignment::leading:
            return "leading";
        case Alignment::center:
            return "center";
        case Alignment::trailing:
            return "trailing";
    }
    return "leading";
}

namespace {

// fmt's "{}" is the shortest round-trip form but drops a zero fraction.
std::string withFraction(std::string text) {
    // An exponent already marks the text as a decimal, and the "n" catches "nan" and "inf", which
    // must not become "nan.0". So "13" gains ".0", while "1e+20" stays as it is.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

std::string shortestDecimal(double value) {
    return withFraction(fmt::format("{}", value));
}

std::string shortestDecimal(float value) {
    return withFraction(fmt::format("{}", value));
}

std::string cssColour(const Colour& colour) {
    return "rgba(" + shortestDecimal(float(colour.red * 255)) + "," +
           shortestDecimal(float(colour.green * 255)) + "," +
           shortestDecimal(float(colour.blue * 255)) + "," +
           shortestDecimal(float(colour.opacity)) + ")";
}

// Each key is appended at most once and in a fixed order, so equal environments give equal lists
// and no declaration overrides an earlier one.
CssProperties cssProperties(const Environment& environment, bool isControl) {
    CssProperties properties;
    properties.emplace_back("color", cssColour(environment.resolvedForeground()));
    properties.emplace_back("font-size", shortestDecimal(environment.font.size) + "px");
    properties.emplace_back("font-weight", std::to_string(numericWeight(environment.font.weight)));
    if (environment.font.monospace) {
        properties.emplace_back("font-family", "monospace");
    }
    if (environment.font.italic) {
        properties.emplace_back("font-style", "italic");
    }
    if (isControl) {
        // Dark controls get a white veil at a tenth opacity, which lets what lies behind show
        // through; light ones get an opaque grey, 229.5 per channel.
        properties.emplace_back("background", environment.scheme == ColourScheme::dark
                                                  ? cssColour({1, 1, 1, 0.1})
                                                  : cssColour({0.9, 0.9, 0.9, 1}));
        properties.emplace_back("border", "none");
        properties.emplace_back("box-shadow", "none");
        // This rule outranks the theme's dimming of insensitive widgets.
        if (!environment.enabled) {
            // The label is not known here, so hasOwnDisabledLook has no say in this list: a
            // disabled control gets the declaration whatever its label.
            properties.emplace_back("opacity", "0.5");
        }
    }
    return properties;
}

// Selector and values go in unescaped, so they must already be valid CSS. An empty list still
// gives a complete rule, "selector { }".
std::string cssRule(std::string_view selector, const CssProperties& properties) {
    std::string rule(selector);
    rule += " {";
    for (const auto& [key, value] : properties) {
        rule += " " + key + ": " + value + ";";
    }
    rule += " }";
    return rule;
}

// The content may hold "|" itself: the five fields after it never do, so two different inputs
// cannot run together into one stamp. The scheme enters only through the colour it resolves to.
std::string textViewStamp(std::string_view content, const Environment& environment) {
    return fmt::format(
        "{}|{}|{}|{}|{}|{}", content, shortestDecimal(environment.font.size),
        weightName(environment.font.weight), alignmentName(environment.multilineAlignment),
        environment.textSelection ? "true" : "false", cssColour(environment.resolvedForeground()));
}

// Unlike the text stamp this one holds the enabled flag, because disabling a button changes its
// style. The weight goes in by name, so semibold and bold differ here though both are 700.
std::string buttonStamp(std::string_view label, const Environment& environment) {
    return fmt::format("{}|{}|{}|{}|{}", label, shortestDecimal(environment.font.size),
                       weightName(environment.font.weight), environment.enabled ? "true" : "false",
                       cssColour(environment.resolvedForeground()));
}

namespace {

bool startsWithToolSymbol(std::string_view label) {
    return label.starts_with("↻") || label.starts_with("◷") || label.starts_with("⚙");
}

}  // namespace

ButtonChrome buttonChrome(std::string_view label) {
    // "Cleaning…" takes the default: the header's frame holds the clean
    // button's size while a cleanup runs.
    if (label.starts_with("🗑")) {
        return {40, 20};
    }
    if (startsWithToolSymbol(label)) {
        return {32, 16};
    }
    // Whole labels only, unlike the prefixes above: "›" gets 8 by 4, "› more" falls through to 24
    // by 12.
    if (label == "Unselect All" || label == "›" || label == "⌄" || label == "ⓘ") {
        return {8, 4};
    }
    return {24, 12};
}

// A line break anywhere is enough, and so is a leading tool symbol without one: "⚙ anything" is
// centred too.
bool centresGlyph(std::string_view label) {
    return label.find('\n') != std::string_view::npos || startsWithToolSymbol(label);
}

bool hasOwnDisabledLook(std::string_view label) {
    // The clean button, idle or while its cleanup runs.
    return label.starts_with("🗑") || label == "Cleaning…" || label == "Restore" ||
           label.starts_with("Restoring");
}

ButtonTextMetrics buttonTextMetrics(const Environment& environment) {
    return {environment.font.size, numericWeight(environment.font.weight),
            environment.font.monospace, environment.font.italic};
}

// The weight goes in as a number, so semibold and bold share a stamp, as they share 700. Missing
// metrics end the stamp in "0.0|0".
std::string naturalSizeStamp(std::string_view typeName, std::string_view label,
                             const std::optional<ButtonTextMetrics>& metrics) {
    return fmt::format("{}|{}|{}|{}", typeName, label,
                       shortestDecimal(metrics ? metrics->pointSize : 0.0),
                       metrics ? metrics->weight : 0);
}

}  // namespace quorvel::ui
