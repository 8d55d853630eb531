/*
 * Checks the CSS text built for gradients, the geometry that turns curves and matrices into other
 * forms, and the nodes that control builders return. The first two tests feed plain values to pure
 * functions and compare the results, the CSS as whole strings, so number formatting counts too.
 * The last one binds a tree of controls to local variables, reads the values off the nodes, then
 * calls their callbacks and looks at the locals.
 */
#include "desktop/ui/Drawing.hpp"

#include <gtest/gtest.h>

#include "desktop/ui/Controls.hpp"
#include "desktop/ui/Query.hpp"

namespace quorvel::ui {
namespace {

// Red at 0 and half-transparent blue at 0.25: the uneven places make a reversed and mirrored list
// differ from the plain one.
Gradient twoStops() {
    Gradient gradient;
    gradient.stops = {{{1, 0, 0, 1}, 0}, {{0, 0, 1, 0.5}, 0.25}};
    return gradient;
}

TEST(GradientCss, StopsAnglesAndMirroredRadialStops) {
    EXPECT_EQ(cssStops(twoStops().stops),
              "rgba(255.0, 0.0, 0.0, 1.0) 0.0%, rgba(0.0, 0.0, 255.0, 0.5) 25.0%");

    struct Case {
        Point start, end;
        double width, height;
        std::string css;
    };
    // The stop list was checked on its own above, so the cases below can differ in the angle
    // alone.
    const std::string stops = cssStops(twoStops().stops);
    const Case cases[] = {
        // Top to bottom is CSS's 180 degrees; leading to trailing its 90.
        {{0.5, 0}, {0.5, 1}, 100, 40, "linear-gradient(3.141592653589793rad, " + stops + ")"},
        {{0, 0.5}, {1, 0.5}, 100, 40, "linear-gradient(1.5707963267948966rad, " + stops + ")"},
        // Unit points are scaled by the size before the angle is taken.
        {{0, 0}, {1, 1}, 100, 100, "linear-gradient(2.356194490192345rad, " + stops + ")"},
    };
    for (const auto& c : cases) {
        Gradient gradient = twoStops();
        gradient.start = c.start;
        gradient.end = c.end;
        EXPECT_EQ(linearGradientCss(gradient, c.width, c.height), c.css);
    }

    Gradient radial = twoStops();
    radial.center = {0.25, 0.5};
    radial.startRadius = 0;
    radial.endRadius = 10;
    EXPECT_EQ(radialGradientCss(radial), "radial-gradient(circle at 25.0% 50.0%, " + stops + ")");
    // With the radii swapped, a stop at t moves to 1 - t: blue goes from 0.25 to 75% and red from
    // 0 to 100%, and the order flips so that the places still rise.
    radial.startRadius = 10;
    radial.endRadius = 0;
    EXPECT_EQ(radialGradientCss(radial),
              "radial-gradient(circle at 25.0% 50.0%, rgba(0.0, 0.0, 255.0, 0.5) 75.0%, "
              "rgba(255.0, 0.0, 0.0, 1.0) 100.0%)");
}

TEST(PathGeometry, QuadraticCurvesAsCubicsAndInverses) {
    // Both control points lie two thirds of the way from an end to the quadratic's control: 0 +
    // 2/3 × 3 = 2 and 6 - 2/3 × 3 = 4, with y = 2 for both.
    auto [first, second] = quadraticAsCubic({0, 0}, {3, 3}, {6, 0});
    EXPECT_EQ(first, (Point{2, 2}));
    EXPECT_EQ(second, (Point{4, 2}));

    struct Case {
        std::array<double, 6> matrix;
        std::optional<std::array<double, 6>> inverse;
    };
    // The second case undoes scales of 2 and 4, so its offsets become -10 × 0.5 = -5 and -20 ×
    // 0.25 = -5. The last has the determinant 1 × 4 - 2 × 2 = 0.
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0}, std::array<double, 6>{1, 0, 0, 1, 0, 0}},
        {{2, 0, 0, 4, 10, 20}, std::array<double, 6>{0.5, 0, 0, 0.25, -5, -5}},
        {{0, 0, 0, 0, 5, 5}, std::nullopt},  // collapses everything to a point
        {{1, 2, 2, 4, 0, 0}, std::nullopt},  // collapses onto a line
    };
    for (const auto& c : cases) {
        auto inverse = inverseMatrix(c.matrix);
        // Stops the test on a mismatch, so the loop below never reads an empty optional.
        ASSERT_EQ(inverse.has_value(), c.inverse.has_value());
        if (inverse) {
            for (int i = 0; i < 6; ++i) {
                EXPECT_DOUBLE_EQ((*inverse)[i] + 0.0, (*c.inverse)[i] + 0.0) << i;
            }
        }
    }
}

TEST(ControlNodes, CarryTheirValuesAndSendChangesToTheirBindings) {
    double volume = 0.25;
    std::optional<int> chosen = 1;
    bool pinned = false;
    std::string secret = "s3";
    Node tree = column({
        toggleButton("Pin", {[&] { return pinned; }, [&](const bool& on) { pinned = on; }}),
        slider({[&] { return volume; }, [&](const double& v) { volume = v; }}, {0, 10, 1}),
        secureField("Password",
                    {[&] { return secret; }, [&](const std::string& t) { secret = t; }}),
        picker({"Daily", "Weekly"},
               {[&] { return chosen; }, [&](const std::optional<int>& i) { chosen = i; }}),
        progressBar(std::nullopt),
        spinner(),
    });
    const auto& parts = tree.children;
    EXPECT_EQ(parts[0].kind, Kind::toggleButton);
    EXPECT_EQ(parts[0].text, "Pin");
    EXPECT_EQ(parts[1].values.number, 0.25);
    EXPECT_EQ(parts[1].values.range, (SliderRange{0, 10, 1}));
    EXPECT_EQ(parts[2].value, "s3");
    EXPECT_EQ(parts[3].values.options, (std::vector<std::string>{"Daily", "Weekly"}));
    EXPECT_EQ(parts[3].values.selection, 1);
    EXPECT_FALSE(parts[4].values.fraction);

    parts[0].onToggle(true);
    parts[1].valueActions.onNumber(7.5);
    parts[3].valueActions.onSelect(std::nullopt);
    EXPECT_TRUE(pinned);
    EXPECT_EQ(volume, 7.5);
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(Query(tree).enterText("Password", "new"));
    EXPECT_EQ(secret, "new");

    // A changed value is a changed node; the same one needs no update.
    Node again = slider(Binding<double>::constant(0.25), {0, 10, 1});
    // volume is 7.5 by now, yet this node still equals one built at 0.25: it keeps the value read
    // when it was built.
    EXPECT_TRUE(again.sameProperties(parts[1]));
    EXPECT_FALSE(slider(Binding<double>::constant(0.5), {0, 10, 1}).sameProperties(parts[1]));
}

}  // namespace
}  // namespace quorvel::ui
