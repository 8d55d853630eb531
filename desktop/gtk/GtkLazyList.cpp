#include "desktop/gtk/GtkLazyList.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/gtk/WidgetStyling.hpp"

namespace {

// A list of no more rows keeps them all made, so Tab reaches each of them.
constexpr std::size_t kShortList = 24;
// What a row counts as before any of the list's rows was measured: about
// the program's rows of one line.
constexpr int kFirstEstimate = 40;
// The tallest a list lays itself out: GTK's software renderer draws nothing
// right past 2^23 pixels, and a card around a taller list drew its
// background over the whole window. Longer lists scroll their rows faster
// than their height.
constexpr long long kTallest = 4'000'000;
// Rows within this many pixels above or below the visible part are made too,
// so a small scroll shows rows that are ready.
constexpr int kOverscan = 160;

struct Row {
    std::unique_ptr<quorvel::ui::Reconciler> reconciler;
    GtkWidget* widget = nullptr;                 // the row's top widget, once placed
    std::optional<quorvel::ui::RowStamp> stamp;  // what it was built from
};

// A row whose height is known, with the sum of the known heights above it.
struct Placed {
    std::size_t index = 0;
    long long knownAbove = 0;
};

struct ListState {
    quorvel::ui::WidgetFamilies* families = nullptr;
    std::shared_ptr<const quorvel::ui::LazyRows> rows;
    quorvel::ui::Environment environment;
    std::size_t count = 0;  // of the rows
    // The rows' keys by index, made unique; none for rows keyed by their
    // place, whose index is all there is to them.
    std::vector<std::string> keys;
    std::map<std::size_t, Row> made;  // by index
    Row* mounting = nullptr;          // the row whose reconciler is placing its widget
    // Natural heights of the rows measured at heightsWidth, by index; the
    // others count as their mean. Only those: a list may hold a quarter of a
    // million rows, and its layout costs what the rows measured cost.
    std::map<std::size_t, int> heights;
    int heightsWidth = -1;
    long long heightSum = 0;  // of the heights known
    // What a row counts as while no height is known: the mean of the last
    // heights known (at another width, or of keys that left).
    int fallbackHeight = kFirstEstimate;
    GtkAdjustment* watched = nullptr;
    gulong valueHandler = 0;
    gulong changedHandler = 0;
    guint relayout = 0;      // the tick that makes rows and lays the list out again
    guint scrolledTick = 0;  // the tick that lays the list out after a scroll
    // The frame clock's layout, after the window's: it settles what the
    // list's layout found in the same frame (settleLayout). Weakly held:
    // nothing once the clock went.
    GdkFrameClock* layoutClock = nullptr;
    gulong layoutHandler = 0;
    bool laidOut = false;                         // a layout not settled yet
    double sightTop = 0, sightBottom = 0;         // in sight at the last layout, among all the rows
    std::size_t firstWanted = 0, lastWanted = 0;  // the rows in sight and near, last excluded
    bool sightKnown = false;                      // a layout of rows found them
    long long measuredTotal = -1;                 // the height the last measure gave
    // The adjustment as the list's last layout saw it.
    double seenValue = -1, seenPage = -1;
    // Where the rows are, as the heights known and estimated gave them at
    // the last placing (computeTops): the known rows in index order, what
    // each other row counted as, the spacing and the count of rows placed
    // (npos before the first placing).
    std::vector<Placed> placed;
    long long placedSum = 0;  // of the known heights
    long long placedGuess = 0;
    long long placedSpacing = 0;
    std::size_t placedCount = std::string::npos;
    // The row the reader looks at: the first in sight when the view was last
    // scrolled, and how far its top is below the top of the part in sight
    // (among all the rows). Until the next scroll the list keeps that row
    // there, whatever new widths, text sizes or measured heights do to the
    // rows above it and to what is above the list.
    bool anchored = false;
    std::size_t anchorIndex = 0;
    double anchorOffset = 0;
    double anchorValue = -1;  // the adjustment's value when the anchor was last kept
};

}  // namespace

struct _QuorvelLazyList {
    GtkWidget parent_instance;
    // Heap-held: the instance memory is GObject's and runs no constructors.
    ListState* state;
};

G_DEFINE_FINAL_TYPE(QuorvelLazyList, quorvel_lazy_list, GTK_TYPE_WIDGET)

namespace {

ListState& stateOf(GtkWidget* widget) {
    return *QUORVEL_LAZY_LIST(widget)->state;
}

int spacingOf(const ListState& state) {
    return state.rows ? static_cast<int>(std::lround(state.rows->spacing)) : 0;
}

void rememberHeight(ListState& state, std::size_t index, int height) {
    auto [at, added] = state.heights.try_emplace(index, height);
    if (!added) {
        state.heightSum -= at->second;
        at->second = height;
    }
    state.heightSum += height;
}

// What a row not measured yet counts as: the mean of the rows measured.
int estimate(const ListState& state) {
    return state.heights.empty()
               ? state.fallbackHeight
               : static_cast<int>(state.heightSum / static_cast<long long>(state.heights.size()));
}

// Every height known becomes an estimate again (the mean of them).
void forgetHeights(ListState& state) {
    if (!state.heights.empty()) {
        state.fallbackHeight = estimate(state);
        state.heights.clear();
        state.heightSum = 0;
    }
}

int naturalHeight(GtkWidget* widget, int width) {
    int minimum = 0, natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width, &minimum, &natural, nullptr,
                       nullptr);
    return std::max(minimum, natural);
}

// A new width makes every height known at another width an estimate again.
void measureMadeAt(ListState& state, int width) {
    if (width != state.heightsWidth) {
        // A list whose rows are all out of sight measures none again: it
        // keeps its height.
        forgetHeights(state);
        state.heightsWidth = width;
    }
    for (auto& [index, row] : state.made) {
        if (row.widget != nullptr) {
            rememberHeight(state, index, naturalHeight(row.widget, width));
        }
    }
}

// The row's content: the list keys it, so its reconciler mounts it unkeyed.
quorvel::ui::Node content(const ListState& state, std::size_t index) {
    quorvel::ui::Node node = state.rows->build(index);
    node.modifiers.key.reset();
    return node;
}

// The row's widget among the list's children in index order, so focus moves
// through the rows as they are read.
void orderChild(GtkWidget* list, const ListState& state, std::size_t index) {
    const Row& row = state.made.at(index);
    GtkWidget* previous = nullptr;
    for (auto above = std::make_reverse_iterator(state.made.find(index));
         above != state.made.rend() && previous == nullptr; ++above) {
        previous = above->second.widget;
    }
    if (gtk_widget_get_prev_sibling(row.widget) != previous ||
        gtk_widget_get_parent(row.widget) != list) {
        gtk_widget_insert_after(row.widget, list, previous);
    }
}

std::optional<quorvel::ui::RowStamp> stampOf(const ListState& state, std::size_t index) {
    return state.rows->stamp ? state.rows->stamp(index) : std::nullopt;
}

void render(ListState& state, Row& row, std::size_t index) {
    state.mounting = &row;
    row.stamp = stampOf(state, index);
    row.reconciler->render(content(state, index));
    state.mounting = nullptr;
}

// Every row's widget in index order, when rows moved.
void orderAll(GtkWidget* list, const ListState& state) {
    GtkWidget* previous = nullptr;
    for (const auto& [index, row] : state.made) {
        if (row.widget == nullptr) {
            continue;
        }
        if (gtk_widget_get_prev_sibling(row.widget) != previous) {
            gtk_widget_insert_after(row.widget, list, previous);
        }
        previous = row.widget;
    }
}

Row& make(GtkWidget* list, ListState& state, std::size_t index) {
    Row& row = state.made[index];
    row.reconciler =
        std::make_unique<quorvel::ui::Reconciler>(*state.families, list, state.environment);
    render(state, row, index);
    if (row.widget != nullptr) {
        orderChild(list, state, index);
    }
    return row;
}

// Rendering nothing takes the widget out of the list before the reconciler
// lets its widgets go.
void takeDown(ListState& state, Row& row) {
    state.mounting = &row;
    row.reconciler->render(quorvel::ui::nothing());
    state.mounting = nullptr;
}

void takeDown(ListState& state, std::map<std::size_t, Row>::iterator found) {
    takeDown(state, found->second);
    state.made.erase(found);
}

// The list that keeps its anchor in a scroll area, on the area's adjustment:
// one at a time, the one that picked its anchor last, so that two lists never
// pull the area their two ways.
constexpr const char* kAnchorClaim = "quorvel-lazy-list-anchor";

void releaseAnchor(GtkWidget* list, ListState& state) {
    state.anchored = false;
    if (state.watched != nullptr &&
        g_object_get_data(G_OBJECT(state.watched), kAnchorClaim) == list) {
        g_object_set_data(G_OBJECT(state.watched), kAnchorClaim, nullptr);
    }
}

void unwatch(GtkWidget* list, ListState& state) {
    if (state.watched != nullptr) {
        releaseAnchor(list, state);
        g_signal_handler_disconnect(state.watched, std::exchange(state.valueHandler, 0));
        g_signal_handler_disconnect(state.watched, std::exchange(state.changedHandler, 0));
        g_object_unref(std::exchange(state.watched, nullptr));
    }
    state.anchorValue = -1;
}

gboolean layOutAfterScroll(GtkWidget* widget, GdkFrameClock*, gpointer) {
    stateOf(widget).scrolledTick = 0;
    gtk_widget_queue_allocate(widget);
    return G_SOURCE_REMOVE;
}

// Scroll areas report their adjustments while they lay out too: only a
// part in sight that moved since the list's last layout asks for another,
// and it asks in the next frame's update. Asked for while an ancestor is
// being laid out, the layout is lost: GTK clears the ancestor's mark when
// it finishes, and the list would stay unplaced and undrawn until the
// window's size changed.
void onScrolled(GtkAdjustment* adjustment, gpointer list) {
    ListState& state = stateOf(GTK_WIDGET(list));
    if ((gtk_adjustment_get_value(adjustment) != state.seenValue ||
         gtk_adjustment_get_page_size(adjustment) != state.seenPage) &&
        state.scrolledTick == 0) {
        state.scrolledTick =
            gtk_widget_add_tick_callback(GTK_WIDGET(list), layOutAfterScroll, nullptr, nullptr);
    }
}

// The part of the list in sight, in the list's own coordinates: the viewport
// of the nearest scroll area, or the whole list outside one (no viewport).
struct Span {
    double top = 0;
    double bottom = 0;
    GtkWidget* viewport = nullptr;
};

Span visibleSpan(GtkWidget* list, ListState& state, int height) {
    GtkWidget* scrolled = gtk_widget_get_ancestor(list, GTK_TYPE_SCROLLED_WINDOW);
    GtkAdjustment* adjustment =
        scrolled != nullptr ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled))
                            : nullptr;
    if (adjustment != state.watched) {
        unwatch(list, state);
        if (adjustment != nullptr) {
            state.watched = GTK_ADJUSTMENT(g_object_ref(adjustment));
            state.valueHandler =
                g_signal_connect(adjustment, "value-changed", G_CALLBACK(onScrolled), list);
            state.changedHandler =
                g_signal_connect(adjustment, "changed", G_CALLBACK(onScrolled), list);
        }
    }
    GtkWidget* viewport = scrolled != nullptr
                              ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled))
                              : nullptr;
    if (adjustment != nullptr) {
        state.seenValue = gtk_adjustment_get_value(adjustment);
        state.seenPage = gtk_adjustment_get_page_size(adjustment);
    }
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), top;
    if (viewport == nullptr || !gtk_widget_compute_point(viewport, list, &origin, &top)) {
        return {0, static_cast<double>(height), nullptr};
    }
    return {top.y, top.y + gtk_widget_get_height(viewport), viewport};
}

// The height of all the rows, the known and the estimated, with the spacing
// between them.
long long rowsHeight(const ListState& state) {
    const std::size_t count = state.count;
    if (count == 0) {
        return 0;
    }
    const auto unknown = static_cast<long long>(count - state.heights.size());
    return static_cast<long long>(spacingOf(state)) * static_cast<long long>(count - 1) +
           state.heightSum + unknown * estimate(state);
}

// Places the rows from the heights known and the estimate of the others:
// the work is the known rows', whatever the count.
void computeTops(ListState& state) {
    state.placed.clear();
    long long sum = 0;
    for (const auto& [index, height] : state.heights) {
        state.placed.push_back(Placed{index, sum});
        sum += height;
    }
    state.placedSum = sum;
    state.placedGuess = estimate(state);
    state.placedSpacing = spacingOf(state);
    state.placedCount = state.count;
}

// A row's top among all the rows, as the last placing gave it; at the count,
// the end of the last row and the spacing after it.
long long topOf(const ListState& state, std::size_t index) {
    const auto at = std::lower_bound(
        state.placed.begin(), state.placed.end(), index,
        [](const Placed& known, std::size_t wanted) { return known.index < wanted; });
    const auto knownAbove = static_cast<long long>(at - state.placed.begin());
    const long long knownHeights = at == state.placed.end() ? state.placedSum : at->knownAbove;
    const auto rows = static_cast<long long>(index);
    return knownHeights + (rows - knownAbove) * state.placedGuess + rows * state.placedSpacing;
}

// The first index in [from, to) whose top is beyond `y` (or at it, with
// atToo), else `to`: tops only grow with the index.
std::size_t firstTopBeyond(const ListState& state, std::size_t from, std::size_t to, double y,
                           bool atToo) {
    while (from < to) {
        const std::size_t middle = from + (to - from) / 2;
        const auto top = static_cast<double>(topOf(state, middle));
        if (top > y || (atToo && top == y)) {
            to = middle;
        } else {
            from = middle + 1;
        }
    }
    return from;
}

// The rows that reach from `top` to `bottom` (among all the rows), the last
// excluded; every row of a short list, so Tab reaches each of them.
std::pair<std::size_t, std::size_t> rowsBetween(const ListState& state, double top, double bottom) {
    const std::size_t count = state.count;
    if (count <= kShortList) {
        return {0, count};
    }
    const double spacing = spacingOf(state);
    // The first whose end is at or below top, the first whose top is below bottom.
    const std::size_t first = firstTopBeyond(state, 1, count + 1, top + spacing, true) - 1;
    const std::size_t last = firstTopBeyond(state, 0, count, bottom, false);
    return {first, std::max(first, last)};
}

// What is added to a row's place among all the rows to give its place in a
// list laid out shorter than its rows: the part in sight moves through the
// rows as much faster as they are taller, from the first row at the list's
// top to the last at its end; the rows in sight are placed one below the
// other. Nothing for a list as tall as its rows.
long long shiftOf(const ListState& state, double top, double bottom) {
    const long long total = rowsHeight(state);
    const long long shown = std::min(total, kTallest);
    if (total <= shown) {
        return 0;
    }
    const double page = std::clamp(bottom - top, 0.0, static_cast<double>(shown));
    const double anchor = std::clamp(top, 0.0, static_cast<double>(shown) - page);
    const double moved =
        page < static_cast<double>(shown)
            ? anchor * (static_cast<double>(total) - page) / (static_cast<double>(shown) - page)
            : 0.0;
    return std::llround(anchor - moved);
}

// How many pixels the rows move for each pixel scrolled: more than one in a
// list laid out shorter than its rows (shiftOf).
double scrollFactor(const ListState& state, double page) {
    const auto total = static_cast<double>(rowsHeight(state));
    const double shown = std::min(total, static_cast<double>(kTallest));
    page = std::clamp(page, 0.0, shown);
    return total > shown && page < shown ? (total - page) / (shown - page) : 1.0;
}

// The top of the part in sight, in the list, that shows the rows from
// `rowsTop` (among all the rows) on: shiftOf undone.
double shownTopFor(const ListState& state, double rowsTop, double page) {
    const auto total = static_cast<double>(rowsHeight(state));
    const double shown = std::min(total, static_cast<double>(kTallest));
    page = std::clamp(page, 0.0, shown);
    if (total <= shown || page >= shown || rowsTop <= 0) {
        return rowsTop;
    }
    if (rowsTop >= total - page) {
        return rowsTop - total + shown;
    }
    return rowsTop / scrollFactor(state, page);
}

// The first row in sight becomes the anchor, where the list covers the top
// of the part in sight; elsewhere what is above the list is what the reader
// looks at, and the list keeps no anchor.
void pickAnchor(GtkWidget* list, ListState& state, double top, double bottom) {
    const std::size_t count = state.count;
    const double rowsTop = top - static_cast<double>(shiftOf(state, top, bottom));
    if (count == 0 || rowsTop < 0 || rowsTop >= static_cast<double>(rowsHeight(state))) {
        releaseAnchor(list, state);
        return;
    }
    const double spacing = spacingOf(state);
    const std::size_t index =
        std::min(count - 1, firstTopBeyond(state, 1, count + 1, rowsTop + spacing, false) - 1);
    state.anchored = true;
    state.anchorIndex = index;
    state.anchorOffset = static_cast<double>(topOf(state, index)) - rowsTop;
    g_object_set_data(G_OBJECT(state.watched), kAnchorClaim, list);
}

void lazyMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                 int* natural, int* minimumBaseline, int* naturalBaseline) {
    ListState& state = stateOf(widget);
    *minimum = 0;
    *natural = 0;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        for (const auto& [index, row] : state.made) {
            if (row.widget != nullptr) {
                int rowMinimum = 0, rowNatural = 0;
                gtk_widget_measure(row.widget, orientation, -1, &rowMinimum, &rowNatural, nullptr,
                                   nullptr);
                *minimum = std::max(*minimum, rowMinimum);
                *natural = std::max(*natural, rowNatural);
            }
        }
        return;
    }
    const std::size_t count = state.count;
    if (count == 0) {
        return;
    }
    long long total = 0;
    if (forSize == state.heightsWidth || state.heightsWidth < 0) {
        measureMadeAt(state, forSize);
        total = rowsHeight(state);
        state.measuredTotal = total;
    } else if (forSize < 0) {
        // Asked without a width (a natural size), the heights known stand for it.
        total = rowsHeight(state);
    } else {
        // At a new width the list will be laid out at, it is as tall as its
        // layout there makes it (measureMadeAt): the rows made at that
        // width, the others as their mean. A window widened shows the
        // rows' new heights in the frame that widens it.
        long long sum = 0;
        long long measured = 0;
        for (const auto& [index, row] : state.made) {
            if (row.widget != nullptr) {
                sum += naturalHeight(row.widget, forSize);
                ++measured;
            }
        }
        const long long guess = measured > 0 ? sum / measured : estimate(state);
        total = static_cast<long long>(spacingOf(state)) * static_cast<long long>(count - 1) + sum +
                (static_cast<long long>(count) - measured) * guess;
    }
    *minimum = *natural = static_cast<int>(std::min(total, kTallest));
}

// The keyboard focus when it is in one of the list's rows. The row that holds
// it stays made wherever it is: taken down, it would hand the focus to the
// list's first row made, and the scroll area would follow the focus there.
GtkWidget* focusIn(GtkWidget* list) {
    GtkRoot* root = gtk_widget_get_root(list);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    return focus != nullptr && gtk_widget_is_ancestor(focus, list) ? focus : nullptr;
}

bool holds(const Row& row, GtkWidget* focus) {
    return focus != nullptr && row.widget != nullptr &&
           (focus == row.widget || gtk_widget_is_ancestor(focus, row.widget));
}

// Makes the rows the last layout found in sight and near it, and takes down
// the others, before the next frame's layout.
gboolean updateRows(GtkWidget* widget, GdkFrameClock*, gpointer) {
    ListState& state = stateOf(widget);
    state.relayout = 0;
    const std::size_t count = state.count;
    const std::size_t first = std::min(state.firstWanted, count);
    const std::size_t last = std::min(state.lastWanted, count);
    GtkWidget* focus = focusIn(widget);
    quorvel::gtk::StyleBatch batch;
    for (auto it = state.made.begin(); it != state.made.end();) {
        // Their heights stay known, so the rows below keep their places.
        if ((it->first < first || it->first >= last) && !holds(it->second, focus)) {
            auto gone = it++;
            takeDown(state, gone);
        } else {
            ++it;
        }
    }
    for (std::size_t i = first; i < last; ++i) {
        if (state.made.count(i) == 0) {
            make(widget, state, i);
        }
    }
    gtk_widget_queue_resize(widget);
    return G_SOURCE_REMOVE;
}

// The clock went: GDK disposes a window's clock with the window, and its
// handlers with it, so none is left to disconnect.
void layoutClockGone(gpointer data, GObject*) {
    auto* state = static_cast<ListState*>(data);
    state->layoutClock = nullptr;
    state->layoutHandler = 0;
}

void stopWatchingLayout(ListState& state) {
    if (state.layoutClock != nullptr) {
        g_object_weak_unref(G_OBJECT(state.layoutClock), layoutClockGone, &state);
        g_signal_handler_disconnect(state.layoutClock, std::exchange(state.layoutHandler, 0));
        state.layoutClock = nullptr;
    }
}

// After the window's layout, in the same frame: the anchor back where it was,
// then the rows now in sight that are missing made, measured, and the anchor
// back again, so that the frame shows the rows in sight and the anchor in its
// place. Rows are made here rather than while the list is laid out: a row
// made then would leave its ancestors asking for a layout that frame never
// gives them. What this changes (the scroll value, the rows made) lays the
// window out again in this frame: GTK lays a frame out again while layouts
// are asked for, a few times at most.
void settleLayout(GdkFrameClock*, gpointer data) {
    GtkWidget* list = GTK_WIDGET(data);
    ListState& state = stateOf(list);
    const std::size_t count = state.count;
    if (!std::exchange(state.laidOut, false) || state.families == nullptr || count == 0 ||
        state.heightsWidth < 0 || state.placedCount != count) {
        return;
    }
    const Span span = visibleSpan(list, state, gtk_widget_get_height(list));
    GtkAdjustment* adjustment = span.viewport != nullptr ? state.watched : nullptr;
    double top = span.top;
    double bottom = span.bottom;
    const double start = adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0;
    double value = start;
    // A short list makes and measures every row: nothing of it moves unseen.
    const bool keeps = adjustment != nullptr && count > kShortList;
    auto keepAnchor = [&](double offset) {
        if (!state.anchored) {
            return;
        }
        const double lower = gtk_adjustment_get_lower(adjustment);
        const double upper = std::max(
            lower, gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
        const double rowsTop = static_cast<double>(topOf(state, state.anchorIndex)) - offset;
        const double wanted = std::clamp(
            std::round(value + shownTopFor(state, rowsTop, bottom - top) - top), lower, upper);
        if (std::abs(wanted - value) >= 0.5) {
            top += wanted - value;
            bottom += wanted - value;
            value = wanted;
        }
    };
    if (keeps) {
        if (state.anchored && g_object_get_data(G_OBJECT(adjustment), kAnchorClaim) != list) {
            state.anchored = false;  // another list's anchor came later
        }
        const double scrolled = value - state.anchorValue;
        const bool userScrolled = state.anchorValue < 0 || std::abs(scrolled) >= 0.5;
        // Heights that changed above the anchor since it was kept move it
        // back; a scroll moves it by what was scrolled. Then the first row
        // in sight is the anchor.
        keepAnchor(state.anchorOffset -
                   (userScrolled ? scrolled * scrollFactor(state, bottom - top) : 0.0));
        if (userScrolled || !state.anchored) {
            pickAnchor(list, state, top, bottom);
        }
    } else if (state.anchored) {
        releaseAnchor(list, state);
    }
    bool madeAny = false;
    for (int round = 0; round < 4; ++round) {
        const double shift = static_cast<double>(shiftOf(state, top, bottom));
        const auto [first, last] = rowsBetween(state, top - shift, bottom - shift);
        bool made = false;
        {
            // The looks the rows bring are loaded before they are measured.
            quorvel::gtk::StyleBatch batch;
            for (std::size_t i = first; i < last; ++i) {
                if (state.made.count(i) == 0) {
                    Row& row = make(list, state, i);
                    if (row.widget != nullptr) {
                        rememberHeight(state, i, naturalHeight(row.widget, state.heightsWidth));
                    }
                    made = true;
                }
            }
        }
        if (!made) {
            break;
        }
        madeAny = true;
        computeTops(state);
        if (keeps) {
            keepAnchor(state.anchorOffset);
        }
    }
    if (keeps) {
        if (value != start) {
            state.seenValue = value;  // no scroll of the reader's
            gtk_adjustment_set_value(adjustment, value);
            const double moved = gtk_adjustment_get_value(adjustment) - value;
            value += moved;
            top += moved;
            bottom += moved;
            state.seenValue = value;
        }
        state.anchorValue = value;
    }
    if (value != start || madeAny) {
        // The rows the next frame makes and keeps are those near the new
        // place, not those near where the last layout saw the list: a row in
        // sight would be taken down.
        const double shift = static_cast<double>(shiftOf(state, top, bottom));
        std::tie(state.firstWanted, state.lastWanted) =
            rowsBetween(state, top - shift - kOverscan, bottom - shift + kOverscan);
        state.sightTop = top - shift;
        state.sightBottom = bottom - shift;
    }
    if (madeAny) {
        gtk_widget_queue_resize(list);
    } else if (value != start) {
        gtk_widget_queue_allocate(list);
    }
}

// The list settles each of its layouts (settleLayout) from the frame
// clock's layout, which the window's own handler runs before.
void watchLayout(GtkWidget* list, ListState& state) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(list);
    if (clock == state.layoutClock) {
        return;
    }
    stopWatchingLayout(state);
    if (clock == nullptr) {
        return;
    }
    state.layoutClock = clock;
    g_object_weak_ref(G_OBJECT(clock), layoutClockGone, &state);
    state.layoutHandler = g_signal_connect(clock, "layout", G_CALLBACK(settleLayout), list);
    // Connected while the clock gives this layout, it runs at the next one.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
}

void lazySizeAllocate(GtkWidget* widget, int width, int height, int) {
    ListState& state = stateOf(widget);
    const std::size_t count = state.count;
    if (count == 0) {
        state.sightKnown = false;
        return;
    }
    measureMadeAt(state, width);
    computeTops(state);
    const Span span = visibleSpan(widget, state, height);
    // From here on, places are among all the rows.
    const long long shift = shiftOf(state, span.top, span.bottom);
    const double top = span.top - static_cast<double>(shift);
    const double bottom = span.bottom - static_cast<double>(shift);
    const long long spacing = spacingOf(state);
    const auto [first, last] = rowsBetween(state, top - kOverscan, bottom + kOverscan);

    // Every row made is placed, in sight or not; the rows in sight that are
    // missing are made after this layout (settleLayout), those near it before
    // the next frame's (updateRows).
    std::size_t near = 0;
    bool onlyNear = true;
    GtkWidget* focus = nullptr;
    bool focusAsked = false;
    for (auto& [index, row] : state.made) {
        const bool wanted = index >= first && index < last;
        near += wanted ? 1 : 0;
        if (!wanted && !std::exchange(focusAsked, true)) {
            focus = focusIn(widget);
        }
        onlyNear = onlyNear && (wanted || holds(row, focus));
        if (row.widget != nullptr) {
            const long long y = topOf(state, index);
            GtkAllocation allocation{0, static_cast<int>(y + shift), width,
                                     static_cast<int>(topOf(state, index + 1) - spacing - y)};
            gtk_widget_size_allocate(row.widget, &allocation, -1);
        }
    }
    const bool complete = onlyNear && near == last - first;
    state.firstWanted = first;
    state.lastWanted = last;
    state.sightKnown = true;
    state.sightTop = top;
    state.sightBottom = bottom;
    state.laidOut = true;
    watchLayout(widget, state);
    // Estimates replaced by measurements move the list's end: it is laid out
    // again, in the next frame, as when rows came or went.
    const long long total = topOf(state, count) - spacing;
    if ((!complete || total != state.measuredTotal) && state.relayout == 0) {
        state.relayout = gtk_widget_add_tick_callback(widget, updateRows, nullptr, nullptr);
    }
}

// The frame clock is the window's, and lays out nothing unrealized.
void lazyUnrealize(GtkWidget* widget) {
    if (ListState* state = QUORVEL_LAZY_LIST(widget)->state) {
        stopWatchingLayout(*state);
    }
    GTK_WIDGET_CLASS(quorvel_lazy_list_parent_class)->unrealize(widget);
}

void lazyDispose(GObject* object) {
    auto* self = QUORVEL_LAZY_LIST(object);
    if (self->state != nullptr) {
        unwatch(GTK_WIDGET(object), *self->state);
        stopWatchingLayout(*self->state);
        for (guint tick : {self->state->relayout, self->state->scrolledTick}) {
            if (tick != 0) {
                gtk_widget_remove_tick_callback(GTK_WIDGET(object), tick);
            }
        }
        // Rows the adapter never took down (it always does first) lose their
        // widgets here; their reconcilers let go of what they hold.
        for (auto& [index, row] : self->state->made) {
            if (row.widget != nullptr && gtk_widget_get_parent(row.widget) == GTK_WIDGET(object)) {
                gtk_widget_unparent(row.widget);
            }
        }
        delete std::exchange(self->state, nullptr);
    }
    G_OBJECT_CLASS(quorvel_lazy_list_parent_class)->dispose(object);
}

// The new rows' keys, made unique, and what hangs on the rows: the heights
// kept and the rows made, each at its row's new place (its key's, or the
// same place in rows keyed by their place), and the anchor. Sorted once
// rather than hashed: a list may have thousands of rows.
void takeRows(ListState& state, std::size_t count) {
    std::vector<std::string> before = std::move(state.keys);
    state.keys.clear();
    std::vector<std::size_t> sorted;
    if (state.rows && state.rows->key) {
        state.keys.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            state.keys.push_back(state.rows->key(i));
        }
        sorted.resize(count);
        std::iota(sorted.begin(), sorted.end(), 0);
        auto byKey = [&state](std::size_t a, std::size_t b) {
            return state.keys[a] < state.keys[b];
        };
        std::stable_sort(sorted.begin(), sorted.end(), byKey);
        // Equal keys: the first keeps the key, the others get their place.
        bool renamed = false;
        for (std::size_t i = 1; i < count; ++i) {
            std::size_t first = sorted[i - 1];
            while (i < count && state.keys[sorted[i]] == state.keys[first]) {
                state.keys[sorted[i]] += '\x1f' + std::to_string(sorted[i]);
                renamed = true;
                ++i;
            }
        }
        if (renamed) {
            std::sort(sorted.begin(), sorted.end(), byKey);
        }
    }
    // Where the row at `old` is now; nothing once it left. Rows keyed on
    // one side only keep their places.
    auto placeOf = [&state, &before, &sorted,
                    count](std::size_t old) -> std::optional<std::size_t> {
        if (state.keys.empty() || before.empty()) {
            return old < count ? std::optional<std::size_t>(old) : std::nullopt;
        }
        const std::string& key = before[old];
        auto at = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [&state](std::size_t index, const std::string& wanted) {
                                       return state.keys[index] < wanted;
                                   });
        if (at == sorted.end() || state.keys[*at] != key) {
            return std::nullopt;
        }
        return *at;
    };
    // Heights are kept for the rows still there only, so that their sum
    // stands for those rows and a row that left no longer sways the estimate
    // of the rows not made.
    std::map<std::size_t, int> heights;
    if (!state.heights.empty()) {
        state.fallbackHeight = estimate(state);
        state.heightSum = 0;
        for (const auto& [old, height] : state.heights) {
            if (std::optional<std::size_t> now = placeOf(old)) {
                heights.emplace(*now, height);
                state.heightSum += height;
            }
        }
    }
    state.heights = std::move(heights);
    // The rows made stay made at their new places; a row that left is taken
    // down.
    std::map<std::size_t, Row> made;
    while (!state.made.empty()) {
        auto row = state.made.extract(state.made.begin());
        if (std::optional<std::size_t> now = placeOf(row.key())) {
            row.key() = *now;
            made.insert(std::move(row));
        } else {
            takeDown(state, row.mapped());
        }
    }
    state.made = std::move(made);
    // The anchor follows its row; once that row left, the row now at its
    // place takes over.
    if (count == 0) {
        state.anchored = false;
    } else if (std::optional<std::size_t> anchor =
                   state.anchorIndex < state.count ? placeOf(state.anchorIndex) : std::nullopt) {
        state.anchorIndex = *anchor;
    } else {
        state.anchorIndex = std::min(state.anchorIndex, count - 1);
    }
    state.count = count;
}

// Whether texts measure alike in both: the heights known in one stand for
// the other.
bool measuresAlike(const quorvel::ui::Environment& a, const quorvel::ui::Environment& b) {
    return a.font == b.font && a.textScale == b.textScale && a.lineLimit == b.lineLimit &&
           a.truncation == b.truncation;
}

}  // namespace

static void quorvel_lazy_list_class_init(QuorvelLazyListClass* klass) {
    // Rows that wrap are taller at the list's width than on one line: GTK
    // asks a widget of constant size for its height without a width, so the
    // list would measure one height and lay its rows out at another, and ask
    // for a layout again in every frame.
    GTK_WIDGET_CLASS(klass)->get_request_mode = [](GtkWidget*) {
        return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
    };
    GTK_WIDGET_CLASS(klass)->measure = lazyMeasure;
    GTK_WIDGET_CLASS(klass)->size_allocate = lazySizeAllocate;
    GTK_WIDGET_CLASS(klass)->unrealize = lazyUnrealize;
    G_OBJECT_CLASS(klass)->dispose = lazyDispose;
}

static void quorvel_lazy_list_init(QuorvelLazyList* self) {
    self->state = new ListState();
}

namespace quorvel::gtk {

GtkWidget* lazyListNew(ui::WidgetFamilies& families) {
    GtkWidget* list = GTK_WIDGET(g_object_new(QUORVEL_TYPE_LAZY_LIST, nullptr));
    stateOf(list).families = &families;
    return list;
}

void lazyListSetRows(GtkWidget* list, std::shared_ptr<const ui::LazyRows> rows,
                     const ui::Environment& environment) {
    ListState& state = stateOf(list);
    if (state.families == nullptr) {
        return;  // discarded
    }
    // Rows of the same source and count have the keys they had, and rows
    // keyed by their place of the same count their places: the made rows
    // stay where they are, and nothing of the keys' is done again.
    const std::size_t count = rows ? rows->count : 0;
    const bool byPlace = rows && !rows->key;
    const bool sameKeys =
        state.rows && rows && count == state.count &&
        (byPlace ? !state.rows->key
                 : rows->keySource && rows->keySource == state.rows->keySource && state.rows->key);
    state.rows = std::move(rows);
    const bool sameEnvironment = state.environment == environment;
    // A new text size makes every height known an estimate again; the rows
    // made are measured anew at the next layout.
    if (!measuresAlike(state.environment, environment)) {
        forgetHeights(state);
    }
    state.environment = environment;
    if (!sameKeys) {
        takeRows(state, count);
    }
    for (auto& [index, row] : state.made) {
        // A row built from what it was built from last is what it was.
        if (sameEnvironment && row.stamp) {
            if (std::optional<ui::RowStamp> now = stampOf(state, index); now == row.stamp) {
                continue;
            }
        }
        row.reconciler->setEnvironment(environment);
        render(state, row, index);
    }
    orderAll(list, state);
    // Before its first layout a longer list cannot know which rows are in
    // sight: that layout makes them (none for a list out of sight). Later,
    // with no row left, it makes those at the places the last layout had in
    // sight, where they most likely are still; the next layout makes the rest.
    if (count <= kShortList) {
        for (std::size_t i = 0; i < count; ++i) {
            if (state.made.count(i) == 0) {
                make(list, state, i);
            }
        }
    } else if (state.sightKnown && state.heightsWidth >= 0 && state.made.empty()) {
        for (std::size_t i = state.firstWanted; i < std::min(state.lastWanted, count); ++i) {
            make(list, state, i);
        }
    }
    gtk_widget_queue_resize(list);
}

void lazyListInsert(GtkWidget* list, GtkWidget* child) {
    ListState& state = stateOf(list);
    if (state.mounting != nullptr) {
        state.mounting->widget = child;
    }
    gtk_widget_set_parent(child, list);
}

void lazyListRemove(GtkWidget* list, GtkWidget* child) {
    ListState& state = stateOf(list);
    if (state.mounting != nullptr && state.mounting->widget == child) {
        state.mounting->widget = nullptr;
    }
    if (gtk_widget_get_parent(child) == list) {
        gtk_widget_unparent(child);
    }
}

void lazyListDiscard(GtkWidget* list) {
    ListState& state = stateOf(list);
    for (guint* tick : {&state.relayout, &state.scrolledTick}) {
        if (*tick != 0) {
            gtk_widget_remove_tick_callback(list, std::exchange(*tick, 0));
        }
    }
    while (!state.made.empty()) {
        takeDown(state, state.made.begin());
    }
    unwatch(list, state);
    stopWatchingLayout(state);
    state.rows.reset();
    state.keys.clear();
    state.heights.clear();
    state.heightSum = 0;
    state.placed.clear();
    state.placedCount = std::string::npos;
    state.count = 0;
    state.families = nullptr;
}

std::size_t lazyListRowsMade(GtkWidget* list) {
    return stateOf(list).made.size();
}

void lazyListUserChanged(GtkWidget* widget) {
    GtkWidget* below = widget;
    for (GtkWidget* above = gtk_widget_get_parent(widget); above != nullptr;
         below = above, above = gtk_widget_get_parent(above)) {
        if (!QUORVEL_IS_LAZY_LIST(above)) {
            continue;
        }
        for (auto& [index, row] : stateOf(above).made) {
            if (row.widget == below) {
                row.stamp.reset();
            }
        }
    }
}

namespace {

GtkWidget* newList(const ui::Node&, ui::WidgetFamilies& families) {
    return lazyListNew(families);
}

void updateList(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                const ui::CssProperties& box) {
    WidgetData& data = widgetData(widget);
    data.alignment = node.alignment;
    lazyListSetRows(widget, node.lazyRows, environment);
    installCss(widget, box);
}

void insertRow(GtkWidget* list, GtkWidget* child, std::size_t) {
    lazyListInsert(list, child);
}

void moveRow(GtkWidget*, GtkWidget*, std::size_t) {}

void removeRow(GtkWidget* list, GtkWidget* child) {
    lazyListRemove(list, child);
}

constexpr ChildSlots rowSlots{insertRow, moveRow, removeRow};

}  // namespace

const KindRow lazyListKind{.kind = ui::Kind::lazyList,
                           .create = newList,
                           .update = updateList,
                           .children = &rowSlots,
                           .stacking = Stacking::vertical,
                           .discard = lazyListDiscard};

}  // namespace quorvel::gtk
