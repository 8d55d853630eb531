#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/NodeValues.hpp"

// The backend-free parts of drawing paths and gradients: CSS values and the
// geometry a drawing context is given.
namespace quorvel::ui {

// "rgba(r, g, b, a) L%" per stop (channels × 255, location × 100), joined by ", ".
std::string cssStops(const std::vector<GradientStop>& stops);
// "linear-gradient(<angle>rad, <stops>)" for a node of width × height points:
// the angle of the line from start to end, turned a quarter to CSS's zero.
std::string linearGradientCss(const Gradient& gradient, double width, double height);
// "radial-gradient(circle at X% Y%, <stops>)"; a gradient that shrinks
// outwards has its stops reversed and mirrored.
std::string radialGradientCss(const Gradient& gradient);

// The two control points of the cubic curve that draws the quadratic one
// from `current` through `control` to `end`.
std::pair<Point, Point> quadraticAsCubic(Point current, Point control, Point end);
// The inverse of a transform step's matrix; nothing when it has none.
std::optional<std::array<double, 6>> inverseMatrix(const std::array<double, 6>& matrix);

}  // namespace quorvel::ui
