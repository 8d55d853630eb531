/*
 * Pins the exact strings and numbers of the styling functions, then the behaviour of the text
 * measuring cache and its line limit helpers. Most styling cases are tables of input and expected
 * output, with the failing row's weight or label printed where the row alone would not be clear.
 * Stamps and declarations are compared whole, so a change of order, separator or number format
 * fails here.
 */
#include "desktop/ui/ControlStyling.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/ui/TextMeasureCache.hpp"

namespace quorvel::ui {
namespace {

using testing::_;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using testing::Pair;

TEST(ControlStyling, WeightTable) {
    struct Row {
        Weight weight;
        int number;
    };
    // Only the first entry names Row: that fixes the element type of the list, and the others can
    // then be bare braces.
    for (Row row : {Row{Weight::ultraLight, 200},
                    {Weight::thin, 300},
                    {Weight::light, 400},
                    {Weight::regular, 500},
                    {Weight::medium, 600},
                    {Weight::semibold, 700},
                    {Weight::bold, 700},
                    {Weight::heavy, 800},
                    {Weight::black, 900}}) {
        EXPECT_EQ(numericWeight(row.weight), row.number) << weightName(row.weight);
    }
}

// Covers both overloads of shortestDecimal, then the colours built on the float one.
TEST(ControlStyling, NumbersAndColours) {
    struct Row {
        double value;
        const char* text;
    };
    // 14 * 1.4 is not tidied to 19.6: the double form must keep every digit needed to read the
    // same value back.
    for (Row row : {Row{13, "13.0"},
                    {0, "0.0"},
                    {16.8, "16.8"},
                    {14 * 1.4, "19.599999999999998"},
                    {-2, "-2.0"},
                    {0.1, "0.1"}}) {
        EXPECT_EQ(shortestDecimal(row.value), row.text);
    }
    // The f suffix picks the float overload; widened to double, the same value would print as
    // 0.10000000149011612.
    EXPECT_EQ(shortestDecimal(0.1f), "0.1");
    EXPECT_EQ(shortestDecimal(float(0.9 * 255)), "229.5");

    EXPECT_EQ(cssColour({1, 1, 1, 1}), "rgba(255.0,255.0,255.0,1.0)");
    EXPECT_EQ(cssColour({0.9, 0.9, 0.9, 1}), "rgba(229.5,229.5,229.5,1.0)");
    EXPECT_EQ(cssColour({1, 1, 1, 0.1}), "rgba(255.0,255.0,255.0,0.1)");
    // Channels that are no exact binary fractions still come out short, because cssColour narrows
    // each product to float.
    EXPECT_EQ(cssColour({0.1, 0.16, 0.14, 1}), "rgba(25.5,40.8,35.7,1.0)");
    EXPECT_EQ(cssColour({0, 0, 0, 0.28}), "rgba(0.0,0.0,0.0,0.28)");
}

TEST(ControlStyling, CssPropertiesOfTextsAndControls) {
    Environment dark;
    dark.scheme = ColourScheme::dark;
    // ElementsAre checks order and length as well, so a stray family, style or background
    // declaration on a plain text fails.
    EXPECT_THAT(cssProperties(dark, false),
                ElementsAre(Pair("color", "rgba(255.0,255.0,255.0,1.0)"),
                            Pair("font-size", "13.0px"), Pair("font-weight", "500")));
    EXPECT_THAT(
        cssProperties(dark, true),
        ElementsAre(Pair("color", "rgba(255.0,255.0,255.0,1.0)"), Pair("font-size", "13.0px"),
                    Pair("font-weight", "500"), Pair("background", "rgba(255.0,255.0,255.0,0.1)"),
                    Pair("border", "none"), Pair("box-shadow", "none")));

    Environment light;
    // Both font flags are on, which fixes where family and style belong: after the weight and
    // before the control's background.
    light.font = {14, Weight::bold, true, true};
    light.foreground = Colour{0.5, 0.25, 0, 1};
    EXPECT_THAT(
        cssProperties(light, true),
        ElementsAre(Pair("color", "rgba(127.5,63.75,0.0,1.0)"), Pair("font-size", "14.0px"),
                    Pair("font-weight", "700"), Pair("font-family", "monospace"),
                    Pair("font-style", "italic"), Pair("background", "rgba(229.5,229.5,229.5,1.0)"),
                    Pair("border", "none"), Pair("box-shadow", "none")));
    // Only the opacity is looked for here. It belongs to disabled controls; a text in the same
    // disabled environment gets none.
    Environment disabled = dark;
    disabled.enabled = false;
    EXPECT_THAT(cssProperties(disabled, true), Contains(Pair("opacity", "0.5")));
    EXPECT_THAT(cssProperties(disabled, false), Not(Contains(Pair("opacity", _))));
    // A default environment resolves to black, where the dark one above gave white with no
    // foreground set either.
    EXPECT_EQ(cssRule(".w1", cssProperties(Environment{}, false)),
              ".w1 { color: rgba(0.0,0.0,0.0,1.0); font-size: 13.0px; font-weight: 500; }");
}

TEST(ControlStyling, StampsHoldTheStyleInputsButNotDesignItalicOrScheme) {
    Environment environment;
    environment.font = {12, Weight::semibold};
    // Set explicitly so that the resolved colour stays put when the scheme turns dark below; the
    // default would go from black to white and change both stamps.
    environment.foreground = Colour{1, 1, 1, 1};
    EXPECT_EQ(textViewStamp("SELECTED", environment),
              "SELECTED|12.0|semibold|leading|false|rgba(255.0,255.0,255.0,1.0)");
    EXPECT_EQ(buttonStamp("Update…", environment),
              "Update…|12.0|semibold|true|rgba(255.0,255.0,255.0,1.0)");

    Environment other = environment;
    other.font.italic = true;
    other.font.monospace = true;
    other.scheme = ColourScheme::dark;
    EXPECT_EQ(textViewStamp("SELECTED", other), textViewStamp("SELECTED", environment));
    EXPECT_EQ(buttonStamp("x", other), buttonStamp("x", environment));
    // The italic, monospace and dark settings from above are still on, so "false" is the only
    // field that moves.
    other.enabled = false;
    EXPECT_EQ(buttonStamp("x", other), "x|12.0|semibold|false|rgba(255.0,255.0,255.0,1.0)");
    other.multilineAlignment = Alignment::center;
    other.textSelection = true;
    // The environment is still disabled, yet the text stamp shows nothing of it: "true" is the
    // text selection. The "|" inside the content passes through unescaped.
    EXPECT_EQ(textViewStamp("a|b", other),
              "a|b|12.0|semibold|center|true|rgba(255.0,255.0,255.0,1.0)");
}

// Pairs each special label with a near miss, such as "Unselect All" with "Unselect all", to show
// which labels match by prefix and which must match whole. Room and centring are separate:
// "two\nlines" is centred but keeps the default room.
TEST(ControlStyling, ButtonChromeByLabel) {
    struct Row {
        const char* label;
        ButtonChrome chrome;
        bool centred;
    };
    for (Row row : {
             Row{"🗑  Clean 2 GB", {40, 20}, false},
             {"🗑", {40, 20}, false},
             {"Cleaning…", {24, 12}, false},
             {"Cleaning… more", {24, 12}, false},
             {"↻\nRescan", {32, 16}, true},
             {"◷\nHistory", {32, 16}, true},
             {"⚙ anything", {32, 16}, true},
             {"Unselect All", {8, 4}, false},
             {"Unselect all", {24, 12}, false},
             {"›", {8, 4}, false},
             {"› more", {24, 12}, false},
             {"⌄", {8, 4}, false},
             {"ⓘ", {8, 4}, false},
             {"View record", {24, 12}, false},
             {"two\nlines", {24, 12}, true},
             {"", {24, 12}, false},
         }) {
        EXPECT_EQ(buttonChrome(row.label), row.chrome) << row.label;
        EXPECT_EQ(centresGlyph(row.label), row.centred) << row.label;
    }
}

TEST(ControlStyling, NaturalSizeStamp) {
    // An empty label still keeps its place, hence the two bars in a row.
    EXPECT_EQ(naturalSizeStamp("GtkBox", "", std::nullopt), "GtkBox||0.0|0");
    Environment environment;
    environment.font = {11, Weight::medium};
    // The metrics carry medium as 600, and the label's line break goes into the stamp as it is.
    EXPECT_EQ(naturalSizeStamp("GtkButton", "◷\nHistory", buttonTextMetrics(environment)),
              "GtkButton|◷\nHistory|11.0|600");
}

// The limit is tested before the insert, so the cache may hold one entry more than it. The steps
// below pin the limit at 4096: a set that finds 4,096 entries adds to them, one that finds 4,097
// empties the cache first.
TEST(TextMeasureCache, EmptiesItselfOnlyWhenAnInsertFindsMoreThanTheLimit) {
    BoundedCache<TextMeasureKey, PixelSize, TextMeasureKeyHash> cache(TextMeasureCache::limit);
    // Keys differ in their text alone, so each i is an entry of its own.
    auto key = [](int i) {
        TextMeasureKey key;
        key.text = "t";  // appended: g++ 12 at -O3 warns (-Wrestrict) on "t" + string
        key.text += std::to_string(i);
        key.pointSize = 13;
        return key;
    };
    for (int i = 0; i < 4096; ++i) {
        cache.set(key(i), {i, 1});
    }
    EXPECT_EQ(cache.size(), 4096u);
    cache.set(key(4096), {4096, 1});  // the 4,097th is accepted
    EXPECT_EQ(cache.size(), 4097u);
    // The oldest entry is still there, so the insert above dropped nothing.
    EXPECT_EQ(cache.get(key(0)), (PixelSize{0, 1}));

    cache.set(key(5), {5, 2});  // even a repeated key empties it first
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.get(key(5)), (PixelSize{5, 2}));
    // The whole cache went, not just the replaced entry.
    EXPECT_FALSE(cache.get(key(0)));
}

TEST(TextMeasureCache, KeysIgnoreDesignAndItalicButNotTheRest) {
    TextMeasureKey a;
    a.text = "x";
    a.ellipsize = "end";
    a.pointSize = 13;
    TextMeasureKey b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(TextMeasureKeyHash()(a), TextMeasureKeyHash()(b));
    // A width of 0 is a proposal in its own right and must not share an entry with the default, or
    // a text measured one way would answer for the other.
    b.proposedWidth = 0;
    EXPECT_NE(a, b);
    // Back to equal keys, so that the weight is the only difference tested next.
    b = a;
    b.weight = Weight::bold;
    EXPECT_NE(a, b);

    auto& shared = TextMeasureCache::shared();
    shared.set(a, {10, 20});
    EXPECT_EQ(shared.get(a), (PixelSize{10, 20}));
}

// A probe for n lines is n letters joined by line breaks, so its measured height is the room n
// lines take. With lines of 18, a limit of two gives the 36 used below as a ceiling, or as a floor
// too when the room is reserved.
TEST(TextMeasureCache, LineLimits) {
    EXPECT_EQ(lineLimitProbe(2), "a\na");
    EXPECT_EQ(lineLimitProbe(1), "a");
    EXPECT_EQ(lineLimitProbe(0), "");
    EXPECT_EQ(heightWithLineLimit(18, 36, false), 18);  // one line keeps its height
    EXPECT_EQ(heightWithLineLimit(90, 36, false), 36);  // five lines are cut to two
    EXPECT_EQ(heightWithLineLimit(18, 36, true), 36);   // reserved room
}

}  // namespace
}  // namespace quorvel::ui
