// Re-rendering a 1,000-node view tree in a real GTK window with one text
// changed: prints how many widgets were touched per render and the median and
// 95th percentile times of the reconcile alone and of body() plus reconcile.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/ui/Reconciler.hpp"

using namespace quorvel;
using namespace quorvel::ui;

namespace {

constexpr int rows = 111;  // 1 + 111 × 9 = 1,000 nodes

Node body(int changed, int generation) {
    std::vector<Node> lines;
    for (int i = 0; i < rows; ++i) {
        std::string name = "Tool " + std::to_string(i);
        std::string size = i == changed ? std::to_string(generation) + " MB" : "12.5 MB";
        lines.push_back(row(VerticalAlignment::center, 10,
                            {text(name).font(16, Weight::semibold), text(size), spacer(),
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
    gtk_window_destroy(window);
    return maxTouched == 1 && minTouched == 1 ? 0 : 2;
}
