// Vector paths in a drawing area, and linear and radial gradients as CSS.
#include <cmath>
#include <memory>

#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "desktop/ui/Drawing.hpp"

namespace quorvel::gtk {

namespace {

using ui::Kind;
using ui::PathStep;

// The array holds the 2x2 part row by row and then the shift, while cairo takes that part column
// by column, hence the swapped middle two. A point maps to x' = m[0]x + m[1]y + m[4] and y' =
// m[2]x + m[3]y + m[5]: {1, 2, 0, 1, 5, 0} sends (1, 1) to (8, 1).
cairo_matrix_t cairoMatrix(const std::array<double, 6>& m) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m[0], m[2], m[1], m[3], m[4], m[5]);
    return matrix;
}

void transformBy(cairo_t* cairo, const std::array<double, 6>& m) {
    // Only matrices that can be undone: a singular one would leave the
    // context in an error state for the rest of the drawing.
    if (!ui::inverseMatrix(m)) {
        return;
    }
    cairo_matrix_t matrix = cairoMatrix(m);
    cairo_transform(cairo, &matrix);
}

void setStroke(cairo_t* cairo, const ui::StrokeStyle& style) {
    switch (style.cap) {
        case ui::LineCap::butt:
            cairo_set_line_cap(cairo, CAIRO_LINE_CAP_BUTT);
            break;
        case ui::LineCap::round:
            cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
            break;
        case ui::LineCap::square:
            cairo_set_line_cap(cairo, CAIRO_LINE_CAP_SQUARE);
            break;
    }
    switch (style.join) {
        case ui::LineJoin::miter:
            cairo_set_line_join(cairo, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(cairo, style.miterLimit);
            break;
        case ui::LineJoin::round:
            cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
            break;
        case ui::LineJoin::bevel:
            cairo_set_line_join(cairo, CAIRO_LINE_JOIN_BEVEL);
            break;
    }
    // Cairo reads the width under the matrix in force when the stroke is painted, not the one in
    // force here.
    cairo_set_line_width(cairo, style.width);
}

struct PathData {
    ui::NodeValues values;
};

// GTK calls this when the area needs painting. The area's size is ignored, so the path keeps its
// own coordinates and isn't scaled to fit.
void draw(GtkDrawingArea*, cairo_t* cairo, int, int, gpointer user) {
    drawPath(cairo, static_cast<PathData*>(user)->values);
}

// Paths: GtkDrawingAreas drawing a copy of the node's path.
GtkWidget* newPath(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_drawing_area_new();
}

void updatePath(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                const ui::CssProperties& box) {
    // The draw function owns its copy; installing it redraws the area.
    auto* data = new PathData{node.values};
    // GTK runs the deleter when another draw function replaces this one or the area goes away, so
    // each update frees the copy made by the one before.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widget), draw, data,
                                   [](gpointer p) { delete static_cast<PathData*>(p); });
    installCss(widget, box);
}

// Gradients: boxes with the gradient as their CSS background.
GtkWidget* newGradient(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
}

// A widget not yet laid out has size 0; the frame's size then stands in, and 1 where the frame
// gives none. With a frame width of 200 and no height, the first CSS is built for 200 by 1.
void updateLinearGradient(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                          const ui::CssProperties& box) {
    ui::CssProperties properties = box;
    mergeProperties(
        properties,
        {{"background", ui::linearGradientCss(node.values.gradient,
                                              gtk_widget_get_width(widget) > 0
                                                  ? gtk_widget_get_width(widget)
                                                  : node.modifiers.frame.width.value_or(1),
                                              gtk_widget_get_height(widget) > 0
                                                  ? gtk_widget_get_height(widget)
                                                  : node.modifiers.frame.height.value_or(1))}});
    installCss(widget, properties);
}

void updateRadialGradient(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                          const ui::CssProperties& box) {
    ui::CssProperties properties = box;
    mergeProperties(properties, {{"background", ui::radialGradientCss(node.values.gradient)}});
    installCss(widget, properties);
}

}  // namespace

// A transform acts on the steps before it. The first loop therefore puts the matrices on ahead of
// any point, and the second applies a matrix's inverse on reaching it. With move to (1, 1), scale
// by 2, line to (3, 3), the move lands at (2, 2) and the line ends at (3, 3). Cairo fixes points
// as they are added, so changing the matrix later doesn't shift them.
void replayPath(cairo_t* cairo, const std::vector<ui::PathAction>& actions) {
    for (const ui::PathAction& action : actions) {
        if (action.step == PathStep::transform) {
            transformBy(cairo, action.matrix);
        }
    }
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const ui::PathAction& action = actions[i];
        // Without a current point cairo would begin a line at the line's own end, so a list
        // opening with a line or curve first moves to (0, 0). A nested list does so too, whatever
        // point the outer path had reached.
        const bool startsList = i == 0;
        switch (action.step) {
            case PathStep::moveTo:
                cairo_move_to(cairo, action.to.x, action.to.y);
                break;
            case PathStep::lineTo:
                if (startsList) {
                    cairo_move_to(cairo, 0, 0);
                }
                cairo_line_to(cairo, action.to.x, action.to.y);
                break;
            case PathStep::quadCurve: {
                if (startsList) {
                    cairo_move_to(cairo, 0, 0);
                }
                ui::Point current;
                // Cairo only draws cubic curves, and the conversion needs the start point. It is
                // read back in the coordinates of the matrix now in force, the same ones the
                // step's own points are given in.
                if (cairo_has_current_point(cairo)) {
                    cairo_get_current_point(cairo, &current.x, &current.y);
                }
                auto [first, second] = ui::quadraticAsCubic(current, action.control, action.to);
                cairo_curve_to(cairo, first.x, first.y, second.x, second.y, action.to.x,
                               action.to.y);
                break;
            }
            case PathStep::cubicCurve:
                if (startsList) {
                    cairo_move_to(cairo, 0, 0);
                }
                cairo_curve_to(cairo, action.control.x, action.control.y, action.control2.x,
                               action.control2.y, action.to.x, action.to.y);
                break;
            case PathStep::rectangle:
                cairo_rectangle(cairo, action.to.x, action.to.y, action.size.x, action.size.y);
                break;
            case PathStep::circle:
                cairo_arc(cairo, action.to.x, action.to.y, action.radius, 0, 6.283185307179586);
                break;
            case PathStep::arc:
                // Angles are in radians and, with y pointing down, grow clockwise; cairo_arc
                // follows growing angles and cairo_arc_negative falling ones. From 0 to pi/2 the
                // first draws a quarter of the circle, the second the other three quarters.
                if (action.clockwise) {
                    cairo_arc(cairo, action.to.x, action.to.y, action.radius, action.startAngle,
                              action.endAngle);
                } else {
                    cairo_arc_negative(cairo, action.to.x, action.to.y, action.radius,
                                       action.startAngle, action.endAngle);
                }
                break;
            case PathStep::transform:
                // A matrix without an inverse was left out by transformBy in the first loop, so
                // there is nothing to take off.
                if (auto inverse = ui::inverseMatrix(action.matrix)) {
                    transformBy(cairo, *inverse);
                }
                break;
            case PathStep::subpath:
                replayPath(cairo, action.subpath);
                break;
        }
    }
}

void drawPath(cairo_t* cairo, const ui::NodeValues& values) {
    if (values.path.actions.empty()) {
        return;
    }
    cairo_set_fill_rule(cairo, values.path.fillRule == ui::FillRule::evenOdd
                                   ? CAIRO_FILL_RULE_EVEN_ODD
                                   : CAIRO_FILL_RULE_WINDING);
    setStroke(cairo, values.strokeOverride.value_or(values.path.stroke));
    replayPath(cairo, values.path.actions);
    const auto& fill = values.fillRgba;
    cairo_set_source_rgba(cairo, fill[0], fill[1], fill[2], fill[3]);
    // Filling keeps the path so that the stroke can reuse it; the stroke lies over the fill and
    // then clears the path.
    cairo_fill_preserve(cairo);
    const auto& stroke = values.strokeRgba;
    cairo_set_source_rgba(cairo, stroke[0], stroke[1], stroke[2], stroke[3]);
    cairo_stroke(cairo);
}

const KindRow pathKind{.kind = Kind::path, .create = newPath, .update = updatePath};
const KindRow linearGradientKind{
    .kind = Kind::linearGradient, .create = newGradient, .update = updateLinearGradient};
const KindRow radialGradientKind{
    .kind = Kind::radialGradient, .create = newGradient, .update = updateRadialGradient};

}  // namespace quorvel::gtk
