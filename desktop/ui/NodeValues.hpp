#pragma once

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The values of the less common node kinds (sliders, pickers, progress bars,
// paths, gradients), kept apart so a plain node stays small to read.
namespace quorvel::ui {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A slider's bounds and the decimals it shows.
struct SliderRange {
    double minimum = 0, maximum = 1;
    int digits = 0;
    bool operator==(const SliderRange&) const = default;
};

enum class PathStep {
    moveTo,
    lineTo,
    quadCurve,
    cubicCurve,
    rectangle,
    circle,
    arc,
    transform,
    subpath
};

// One step of a vector path, in points. moveTo and lineTo use `to`; a
// quadratic curve `control` and `to`; a cubic `control`, `control2` and
// `to`; a rectangle `to` as origin and `size`; a circle and an arc `to` as
// centre and `radius` (an arc also its angles in radians and direction); a
// transform maps x' = m0·x + m1·y + m4, y' = m2·x + m3·y + m5 and applies to
// the steps before it in its list.
struct PathAction {
    PathStep step = PathStep::moveTo;
    Point to, control, control2, size;
    double radius = 0, startAngle = 0, endAngle = 0;
    bool clockwise = false;
    std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
    std::vector<PathAction> subpath;
    bool operator==(const PathAction&) const = default;
};

enum class FillRule { evenOdd, winding };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    bool operator==(const StrokeStyle&) const = default;
};

struct Path {
    std::vector<PathAction> actions;
    FillRule fillRule = FillRule::winding;
    StrokeStyle stroke;
    bool operator==(const Path&) const = default;
};

struct GradientStop {
    std::array<double, 4> rgba{0, 0, 0, 1};  // channels and opacity, 0 to 1
    double location = 0;                     // 0 to 1 along the gradient
    bool operator==(const GradientStop&) const = default;
};

// Points in unit coordinates of the node (0,0 top leading, 1,1 bottom trailing).
struct Gradient {
    std::vector<GradientStop> stops;
    Point start{0.5, 0}, end{0.5, 1};  // linear
    Point center{0.5, 0.5};            // radial
    double startRadius = 0, endRadius = 1;
    bool operator==(const Gradient&) const = default;
};

// A date picker's day, as seconds since 1970 (the time of day passes
// through), and the days it may be set to.
struct DateRange {
    double earliest = -1e18, latest = 1e18;
    bool operator==(const DateRange&) const = default;
};

// How wide a split view's sidebar may be made, in pixels.
struct SidebarBounds {
    double minimum = 0, maximum = std::numeric_limits<double>::infinity();
    bool operator==(const SidebarBounds&) const = default;
};

// What those kinds carry besides a node's common fields.
struct NodeValues {
    double number = 0;  // a slider's value
    SliderRange range;
    std::vector<std::string> options;  // a picker's choices
    std::optional<int> selection;      // the chosen one, nothing for none
    std::optional<double> fraction;    // a progress bar's, 0 to 1; nothing shows 0
    Path path;
    std::array<double, 4> strokeRgba{0, 0, 0, 1}, fillRgba{0, 0, 0, 0};
    std::optional<StrokeStyle> strokeOverride;
    Gradient gradient;
    double date = 0;
    DateRange dateRange;
    SidebarBounds sidebar;
    bool operator==(const NodeValues&) const = default;
};

// Where their user changes go.
struct NodeValueActions {
    std::function<void(double)> onNumber;
    std::function<void(std::optional<int>)> onSelect;
    std::function<void(double)> onDate;
    std::function<void(double)> onResize;  // a split view's new sidebar width
};

// Taps and hovering on any node; each runs only while the node is enabled.
struct Gestures {
    std::function<void()> tap;           // primary button, single press
    std::function<void()> secondaryTap;  // button 3, single press
    std::function<void()> longPress;
    std::function<void(bool)> hover;  // true on entering, false on leaving
    bool any() const { return tap || secondaryTap || longPress || hover; }
};

}  // namespace quorvel::ui
