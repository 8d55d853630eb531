/*
 * Writes gradients as CSS text and does the small geometry that curves and transforms need. Both
 * gradient functions settle direction or order first, then hand the stops to cssStops.
 */
#include "desktop/ui/Drawing.hpp"

#include <cmath>

#include "desktop/ui/ControlStyling.hpp"

namespace quorvel::ui {

namespace {

std::string channel(double value) {
    return shortestDecimal(static_cast<float>(value));
}

}  // namespace

std::string cssStops(const std::vector<GradientStop>& stops) {
    std::string out;
    for (const GradientStop& stop : stops) {
        if (!out.empty()) {
            out += ", ";
        }
        // Channels are scaled to 255 and narrowed to float, while the location stays a double
        // percentage: 0.25 becomes "25.0%".
        out += "rgba(" + channel(stop.rgba[0] * 255) + ", " + channel(stop.rgba[1] * 255) + ", " +
               channel(stop.rgba[2] * 255) + ", " + channel(stop.rgba[3]) + ") " +
               shortestDecimal(stop.location * 100) + "%";
    }
    return out;
}

std::string linearGradientCss(const Gradient& gradient, double width, double height) {
    const double dx = width * gradient.end.x - width * gradient.start.x;
    const double dy = height * gradient.end.y - height * gradient.start.y;
    // atan2 counts from the rightward axis, CSS from straight up, hence the quarter turn: a
    // left-to-right gradient has atan2 0 and comes out as 1.57 rad.
    const double angle = std::atan2(dy, dx) + 1.5707963267948966;
    return "linear-gradient(" + shortestDecimal(angle) + "rad, " + cssStops(gradient.stops) + ")";
}

std::string radialGradientCss(const Gradient& gradient) {
    std::vector<GradientStop> stops = gradient.stops;
    // With the radii the other way round the colours run inwards, so the stops are mirrored.
    // Reversing alone would leave locations falling: 0, 0.3, 1 becomes 0, 0.7, 1. Equal radii come
    // here too.
    if (!(gradient.endRadius > gradient.startRadius)) {
        std::vector<GradientStop> reversed(stops.rbegin(), stops.rend());
        for (GradientStop& stop : reversed) {
            stop.location = 1 - stop.location;
        }
        stops = std::move(reversed);
    }
    return "radial-gradient(circle at " + shortestDecimal(100 * gradient.center.x) + "% " +
           shortestDecimal(100 * gradient.center.y) + "%, " + cssStops(stops) + ")";
}

// Each new control point lies two thirds of the way from its end to the old one, which keeps the
// curve identical: for x of 0, 3 and 6 they are 2 and 4.
std::pair<Point, Point> quadraticAsCubic(Point current, Point control, Point end) {
    return {{(current.x + 2 * control.x) / 3, (current.y + 2 * control.y) / 3},
            {(end.x + 2 * control.x) / 3, (end.y + 2 * control.y) / 3}};
}

// Reads x' = m0·x + m1·y + m4 and y' = m2·x + m3·y + m5. {2, 0, 0, 4, 10, 20} has determinant 8
// and gives {0.5, 0, 0, 0.25, -5, -5}.
std::optional<std::array<double, 6>> inverseMatrix(const std::array<double, 6>& m) {
    const double determinant = m[0] * m[3] - m[1] * m[2];
    // A flattening matrix has no inverse; NaN passes the comparison with 0, so it needs the second
    // test.
    if (determinant == 0 || !std::isfinite(determinant)) {
        return std::nullopt;
    }
    const double a = m[3] / determinant, b = -m[1] / determinant;
    const double c = -m[2] / determinant, d = m[0] / determinant;
    return std::array<double, 6>{a, b, c, d, -(a * m[4] + b * m[5]), -(c * m[4] + d * m[5])};
}

}  // namespace quorvel::ui
