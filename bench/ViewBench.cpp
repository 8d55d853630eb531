// Re-rendering a 1,000-node view tree in a real GTK window with one text
// changed: prints how many widgets were touched per render and the median and
// 95th percentile times of the reconcile alone and of body() plus reconcile.
// Then the work of a render and of the frame that draws it (the wait for the
// frame's turn left out), for a render whose changed row takes two looks the
// program has not seen before (new classes of its stylesheet once the window
// shows) beside one whose looks are all known.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "desktop/ui/Reconciler.hpp"

using namespace quorvel;
using namespace quorvel::ui;

namespace {

constexpr int rows = 111;  // 1 + 111 × 9 = 1,000 nodes

// shade: with a value from 1 on, the changed row's size text and its name
// take colours of their own, which no earlier render gave. added: rows after
// the others, new ones in each generation.
Node body(int changed, int generation, int shade = 0, int added = 0) {
    std::vector<Node> lines;
    for (int i = 0; i < rows + added; ++i) {
        std::string name =
            i < rows ? "Tool " + std::to_string(i)
                     : "Added " + std::to_string(generation) + "." + std::to_string(i - rows);
        std::string size = i == changed ? std::to_string(generation) + " MB" : "12.5 MB";
        Node sizeText = text(size);
        Node nameText = text(name).font(16, Weight::semibold);
        if (i == changed && shade > 0) {
            sizeText.colour(Colour{0.5, 0.5, shade / 10000.0, 1});
            nameText.colour(Colour{0.9, shade / 10000.0, 0.5, 1});
        }
        lines.push_back(row(VerticalAlignment::center, 10,
                            {std::move(nameText), std::move(sizeText), spacer(),
                             button("Clean…", [] {}), text("selected / all").font(12),
                             rectangle(Colour{1, 1, 1, 0.28}).size(1, 22), divider(), text("safe")})
                            .padding(8)
                            .key(name));
    }
    return column(Alignment::leading, 0, std::move(lines))
        .background({0.1, 0.16, 0.14, 1})
        .colourScheme(ColourScheme::dark);
}

std::size_t count(const Node& node) {
    std::size_t n = 1;
    for (const Node& child : node.children) {
        n += count(child);
    }
    return n;
}

// Turns the main loop until the window's frame clock has painted a frame;
// how long that frame's work took, from its first phase to its paint (the
// wait for the frame's turn left out).
double untilPainted(GtkWindow* window) {
    using Clock = std::chrono::steady_clock;
    struct Frame {
        std::optional<Clock::time_point> began;
        std::optional<Clock::time_point> painted;
    } frame;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    gulong began = g_signal_connect_swapped(clock, "flush-events", G_CALLBACK(+[](Frame* f) {
                                                if (!f->began) {
                                                    f->began = Clock::now();
                                                }
                                            }),
                                            &frame);
    gulong painted = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](Frame* f) { f->painted = Clock::now(); }), &frame);
    gtk_widget_queue_draw(GTK_WIDGET(window));
    while (!frame.painted) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_signal_handler_disconnect(clock, began);
    g_signal_handler_disconnect(clock, painted);
    return std::chrono::duration<double, std::milli>(*frame.painted -
                                                     frame.began.value_or(*frame.painted))
        .count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * double(values.size() - 1))];
}

}  // namespace

int main() {
    if (!gtk_init_check()) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 740, 900);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_window_set_child(window, scroller);
    gtk_window_present(window);

    gtk::GtkWidgetFamilies families({}, [](GtkWidget* root, GtkWidget* child) {
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(root), child);
    });
    Reconciler reconciler(families, scroller);
    std::printf("nodes: %zu\n", count(body(rows / 2, 0)));
    reconciler.render(body(rows / 2, 0));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    constexpr int renders = 300;
    std::vector<double> reconcileMs, fullMs;
    std::size_t maxTouched = 0, minTouched = SIZE_MAX;
    for (int generation = 1; generation <= renders; ++generation) {
        auto start = std::chrono::steady_clock::now();
        Node tree = body(rows / 2, generation);
        auto built = std::chrono::steady_clock::now();
        std::size_t before = families.touched();
        reconciler.render(std::move(tree));
        auto done = std::chrono::steady_clock::now();
        std::size_t touched = families.touched() - before;
        maxTouched = std::max(maxTouched, touched);
        minTouched = std::min(minTouched, touched);
        reconcileMs.push_back(std::chrono::duration<double, std::milli>(done - built).count());
        fullMs.push_back(std::chrono::duration<double, std::milli>(done - start).count());
        // Let GTK lay out and draw between renders, as the main loop would.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    std::printf("widgets touched per render: %zu to %zu\n", minTouched, maxTouched);
    std::printf("reconcile: median %.3f ms, p95 %.3f ms\n", percentile(reconcileMs, 0.5),
                percentile(reconcileMs, 0.95));
    std::printf("body() + reconcile: median %.3f ms, p95 %.3f ms\n", percentile(fullMs, 0.5),
                percentile(fullMs, 0.95));

    // A render as the host makes it (one style batch), then the frame.
    auto drawn = [&](Node tree) {
        auto start = std::chrono::steady_clock::now();
        {
            gtk::StyleBatch batch;
            reconciler.render(std::move(tree));
        }
        const double rendered =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return rendered + untilPainted(window);
    };
    constexpr int drawnRenders = 100;
    std::vector<double> knownMs, newMs, addedMs;
    int generation = renders;
    for (int i = 1; i <= drawnRenders; ++i) {
        knownMs.push_back(drawn(body(rows / 2, ++generation)));
    }
    for (int i = 1; i <= drawnRenders; ++i) {
        newMs.push_back(drawn(body(rows / 2, ++generation, i)));
    }
    for (int i = 1; i <= drawnRenders; ++i) {
        addedMs.push_back(drawn(body(rows / 2, ++generation, 0, 12)));
        drawn(body(rows / 2, generation));  // and away again
    }
    std::printf("render and frame, looks all known: median %.3f ms, p95 %.3f ms\n",
                percentile(knownMs, 0.5), percentile(knownMs, 0.95));
    std::printf("render and frame, two new looks: median %.3f ms, p95 %.3f ms\n",
                percentile(newMs, 0.5), percentile(newMs, 0.95));
    std::printf("render and frame, 12 new rows of known looks: median %.3f ms, p95 %.3f ms\n",
                percentile(addedMs, 0.5), percentile(addedMs, 0.95));
    gtk_window_destroy(window);
    return maxTouched == 1 && minTouched == 1 ? 0 : 2;
}
