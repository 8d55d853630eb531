#include "desktop/gtk/GtkLazyList.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    GtkWidget* widget = nullptr;  // the row's top widget, once placed
    std::size_t index = 0;
    std::optional<quorvel::ui::RowStamp> stamp;  // what it was built from
};

struct ListState {
    quorvel::ui::WidgetFamilies* families = nullptr;
    std::shared_ptr<const quorvel::ui::LazyRows> rows;
    quorvel::ui::Environment environment;
    std::vector<std::string> keys;  // by index
    std::map<std::string, Row> made;
    Row* mounting = nullptr;  // the row whose reconciler is placing its widget
    // Natural heights of rows measured at heightsWidth, by key.
    std::unordered_map<std::string, int> heights;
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
    // The frame's layout that makes the rows in sight of a list that has
    // none yet, so that the frame shows them.
    GdkFrameClock* sightClock = nullptr;
    gulong sightHandler = 0;
    double sightTop = 0, sightBottom = 0;         // in sight at the last layout, among all the rows
    std::size_t firstWanted = 0, lastWanted = 0;  // the rows in sight, last excluded
    bool sightKnown = false;                      // a layout of rows found them
    long long measuredTotal = -1;                 // the height the last measure gave
    // The adjustment as the list's last layout saw it.
    double seenValue = -1, seenPage = -1;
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

void forgetHeight(ListState& state, const std::string& key) {
    if (auto found = state.heights.find(key); found != state.heights.end()) {
        state.heightSum -= found->second;
        state.heights.erase(found);
    }
}

void rememberHeight(ListState& state, const std::string& key, int height) {
    forgetHeight(state, key);
    state.heights.emplace(key, height);
    state.heightSum += height;
}

// What a row not measured yet counts as: the mean of the rows measured.
int estimate(const ListState& state) {
    return state.heights.empty()
               ? state.fallbackHeight
               : static_cast<int>(state.heightSum / static_cast<long long>(state.heights.size()));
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
        if (!state.heights.empty()) {
            state.fallbackHeight = estimate(state);
        }
        state.heights.clear();
        state.heightSum = 0;
        state.heightsWidth = width;
    }
    for (auto& [key, row] : state.made) {
        if (row.widget != nullptr) {
            rememberHeight(state, key, naturalHeight(row.widget, width));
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
void orderChild(GtkWidget* list, const ListState& state, const Row& row) {
    const Row* above = nullptr;
    for (const auto& [key, other] : state.made) {
        if (other.widget != nullptr && &other != &row && other.index < row.index &&
            (above == nullptr || other.index > above->index)) {
            above = &other;
        }
    }
    GtkWidget* previous = above != nullptr ? above->widget : nullptr;
    if (gtk_widget_get_prev_sibling(row.widget) != previous ||
        gtk_widget_get_parent(row.widget) != list) {
        gtk_widget_insert_after(row.widget, list, previous);
    }
}

std::optional<quorvel::ui::RowStamp> stampOf(const ListState& state, std::size_t index) {
    return state.rows->stamp ? state.rows->stamp(index) : std::nullopt;
}

void render(ListState& state, Row& row) {
    state.mounting = &row;
    row.stamp = stampOf(state, row.index);
    row.reconciler->render(content(state, row.index));
    state.mounting = nullptr;
}

// Every row's widget in index order, when rows moved.
void orderAll(GtkWidget* list, const ListState& state) {
    std::vector<const Row*> rows;
    for (const auto& [key, row] : state.made) {
        if (row.widget != nullptr) {
            rows.push_back(&row);
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row* a, const Row* b) { return a->index < b->index; });
    GtkWidget* previous = nullptr;
    for (const Row* row : rows) {
        if (gtk_widget_get_prev_sibling(row->widget) != previous) {
            gtk_widget_insert_after(row->widget, list, previous);
        }
        previous = row->widget;
    }
}

Row& make(GtkWidget* list, ListState& state, std::size_t index) {
    const std::string& key = state.keys[index];
    Row& row = state.made[key];
    row.index = index;
    row.reconciler =
        std::make_unique<quorvel::ui::Reconciler>(*state.families, list, state.environment);
    render(state, row);
    if (row.widget != nullptr) {
        orderChild(list, state, row);
    }
    return row;
}

void takeDown(ListState& state, std::map<std::string, Row>::iterator found) {
    // Rendering nothing takes the widget out of the list before the
    // reconciler lets its widgets go.
    state.mounting = &found->second;
    found->second.reconciler->render(quorvel::ui::nothing());
    state.mounting = nullptr;
    state.made.erase(found);
}

void unwatch(ListState& state) {
    if (state.watched != nullptr) {
        g_signal_handler_disconnect(state.watched, state.valueHandler);
        g_signal_handler_disconnect(state.watched, state.changedHandler);
        g_object_unref(state.watched);
        state.watched = nullptr;
    }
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
// of the nearest scroll area, or the whole list outside one.
std::pair<double, double> visibleSpan(GtkWidget* list, ListState& state, int height) {
    GtkWidget* scrolled = gtk_widget_get_ancestor(list, GTK_TYPE_SCROLLED_WINDOW);
    GtkAdjustment* adjustment =
        scrolled != nullptr ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled))
                            : nullptr;
    if (adjustment != state.watched) {
        unwatch(state);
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
        return {0, static_cast<double>(height)};
    }
    return {top.y, top.y + gtk_widget_get_height(viewport)};
}

// The height of all the rows, the known and the estimated, with the spacing
// between them. The heights known are all of the list's own keys.
long long rowsHeight(const ListState& state) {
    const std::size_t count = state.keys.size();
    if (count == 0) {
        return 0;
    }
    const auto unknown = static_cast<long long>(count - state.heights.size());
    return static_cast<long long>(spacingOf(state)) * static_cast<long long>(count - 1) +
           state.heightSum + unknown * estimate(state);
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

void lazyMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                 int* natural, int* minimumBaseline, int* naturalBaseline) {
    ListState& state = stateOf(widget);
    *minimum = 0;
    *natural = 0;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        for (const auto& [key, row] : state.made) {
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
    const std::size_t count = state.keys.size();
    if (count == 0) {
        return;
    }
    // Heights are kept for the width the list was laid out at; asked for at
    // another width (a natural size), those heights stand for it.
    const bool laidOutWidth = forSize == state.heightsWidth || state.heightsWidth < 0;
    if (laidOutWidth) {
        measureMadeAt(state, forSize);
    }
    const long long total = rowsHeight(state);
    *minimum = *natural = static_cast<int>(std::min(total, kTallest));
    if (laidOutWidth) {
        state.measuredTotal = total;
    }
}

// Makes the rows the last layout found in sight and takes down the others,
// before the next layout: a row made while the list is laid out would leave
// its ancestors asking for a layout that frame never gives them.
gboolean updateRows(GtkWidget* widget, GdkFrameClock*, gpointer) {
    ListState& state = stateOf(widget);
    state.relayout = 0;
    const std::size_t count = state.keys.size();
    const std::size_t first = std::min(state.firstWanted, count);
    const std::size_t last = std::min(state.lastWanted, count);
    quorvel::gtk::StyleBatch batch;
    for (auto it = state.made.begin(); it != state.made.end();) {
        // Their heights stay known, so the rows below keep their places.
        if (it->second.index < first || it->second.index >= last) {
            auto gone = it++;
            takeDown(state, gone);
        } else {
            ++it;
        }
    }
    for (std::size_t i = first; i < last; ++i) {
        if (!state.made.count(state.keys[i])) {
            make(widget, state, i);
        }
    }
    gtk_widget_queue_resize(widget);
    return G_SOURCE_REMOVE;
}

void stopMakingInLayout(ListState& state) {
    if (state.sightClock != nullptr) {
        g_signal_handler_disconnect(state.sightClock, state.sightHandler);
        g_object_unref(std::exchange(state.sightClock, nullptr));
        state.sightHandler = 0;
    }
}

// Makes the rows the layout found in sight, then as many more as their
// measured heights leave room for: no height of the list's was known to tell
// how many rows the part in sight holds.
void makeRowsInSight(GdkFrameClock*, gpointer data) {
    GtkWidget* list = GTK_WIDGET(data);
    ListState& state = stateOf(list);
    stopMakingInLayout(state);
    const std::size_t count = state.keys.size();
    {
        // The looks the rows bring are loaded before they are measured.
        quorvel::gtk::StyleBatch batch;
        for (std::size_t i = state.firstWanted; i < std::min(state.lastWanted, count); ++i) {
            if (!state.made.count(state.keys[i])) {
                make(list, state, i);
            }
        }
    }
    const int spacing = spacingOf(state);
    long long y = 0;
    for (std::size_t i = 0; i < count && y <= state.sightBottom + kOverscan; ++i) {
        int rowHeight = estimate(state);
        auto found = state.made.find(state.keys[i]);
        if (found == state.made.end() && y + rowHeight >= state.sightTop - kOverscan) {
            {
                quorvel::gtk::StyleBatch batch;
                make(list, state, i);
            }
            found = state.made.find(state.keys[i]);
        }
        if (found != state.made.end() && found->second.widget != nullptr) {
            rowHeight = naturalHeight(found->second.widget, state.heightsWidth);
            rememberHeight(state, state.keys[i], rowHeight);
        }
        y += rowHeight + spacing;
    }
    gtk_widget_queue_resize(list);
}

// A list with no row made or measured (its first layout in sight, or its
// first since it came into sight) makes the rows in sight in the layout of
// this frame: after the window's, which its own asks for again, so the rows
// are placed and drawn in this frame rather than the next. GTK lays a frame
// out again while layouts are asked for, a few times at most.
bool makeInThisLayout(GtkWidget* widget, ListState& state) {
    if (state.sightClock != nullptr) {
        return true;
    }
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (clock == nullptr) {
        return false;
    }
    state.sightClock = GDK_FRAME_CLOCK(g_object_ref(clock));
    state.sightHandler = g_signal_connect(clock, "layout", G_CALLBACK(makeRowsInSight), widget);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
    return true;
}

void lazySizeAllocate(GtkWidget* widget, int width, int height, int) {
    ListState& state = stateOf(widget);
    const std::size_t count = state.keys.size();
    if (count == 0) {
        state.sightKnown = false;
        return;
    }
    measureMadeAt(state, width);
    const auto [shownTop, shownBottom] = visibleSpan(widget, state, height);
    // From here on, places are among all the rows.
    const long long shift = shiftOf(state, shownTop, shownBottom);
    const double top = shownTop - static_cast<double>(shift);
    const double bottom = shownBottom - static_cast<double>(shift);
    const int spacing = spacingOf(state);

    // Every row made is placed, in sight or not; the rows in sight that are
    // missing are made before the next frame's layout.
    std::size_t first = count, last = 0;
    bool complete = true;
    long long y = 0;
    const int guess = estimate(state);
    const long long step = guess + spacing;
    const bool byPlace =
        state.made.empty() && state.heights.empty() && count > kShortList && step > 0;
    if (byPlace) {
        // Every row counts as the estimate: the rows in sight are found by
        // their places, not by a walk through ten thousand keys.
        const double from = std::ceil((top - kOverscan - guess) / static_cast<double>(step));
        const double to = std::floor((bottom + kOverscan) / static_cast<double>(step)) + 1;
        const auto begin = static_cast<std::size_t>(std::max(0.0, from));
        const auto end = static_cast<std::size_t>(std::clamp(to, 0.0, static_cast<double>(count)));
        if (begin < end) {
            first = begin;
            last = end;
            complete = false;
        }
        y = static_cast<long long>(count) * step - spacing;
    }
    for (std::size_t i = 0; i < count && !byPlace; ++i) {
        const std::string& key = state.keys[i];
        auto known = state.heights.empty() ? state.heights.end() : state.heights.find(key);
        const int rowHeight = known != state.heights.end() ? known->second : guess;
        auto found = state.made.empty() ? state.made.end() : state.made.find(key);
        // A short list keeps all its rows, so Tab reaches each of them.
        const bool inSight =
            count <= kShortList || (y + rowHeight >= top - kOverscan && y <= bottom + kOverscan);
        if (inSight) {
            first = std::min(first, i);
            last = i + 1;
        }
        if (found != state.made.end() && found->second.widget != nullptr) {
            GtkAllocation allocation{0, static_cast<int>(y + shift), width, rowHeight};
            gtk_widget_size_allocate(found->second.widget, &allocation, -1);
            complete = complete && inSight;
        } else if (inSight) {
            complete = false;
        }
        y += rowHeight + (i + 1 < count ? spacing : 0);
    }
    state.firstWanted = first;
    state.lastWanted = last;
    state.sightKnown = true;
    state.sightTop = top;
    state.sightBottom = bottom;
    if (!complete && state.made.empty() && state.heights.empty() &&
        makeInThisLayout(widget, state)) {
        return;
    }
    // Estimates replaced by measurements move the list's end: it is laid out
    // again, in the next frame, as when rows came or went.
    if ((!complete || y != state.measuredTotal) && state.relayout == 0) {
        state.relayout = gtk_widget_add_tick_callback(widget, updateRows, nullptr, nullptr);
    }
}

void lazyDispose(GObject* object) {
    auto* self = QUORVEL_LAZY_LIST(object);
    if (self->state != nullptr) {
        unwatch(*self->state);
        stopMakingInLayout(*self->state);
        for (guint tick : {self->state->relayout, self->state->scrolledTick}) {
            if (tick != 0) {
                gtk_widget_remove_tick_callback(GTK_WIDGET(object), tick);
            }
        }
        // Rows the adapter never took down (it always does first) lose their
        // widgets here; their reconcilers let go of what they hold.
        for (auto& [key, row] : self->state->made) {
            if (row.widget != nullptr && gtk_widget_get_parent(row.widget) == GTK_WIDGET(object)) {
                gtk_widget_unparent(row.widget);
            }
        }
        delete std::exchange(self->state, nullptr);
    }
    G_OBJECT_CLASS(quorvel_lazy_list_parent_class)->dispose(object);
}

// The rows' keys, made unique, and what hangs on them: the heights kept and
// the places of the rows made. Sorted once rather than hashed: a list may
// have thousands of rows.
void takeKeys(ListState& state, std::size_t count) {
    state.keys.clear();
    state.keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        state.keys.push_back(state.rows->key(i));
    }
    std::vector<std::size_t> sorted(count);
    std::iota(sorted.begin(), sorted.end(), 0);
    auto byKey = [&state](std::size_t a, std::size_t b) { return state.keys[a] < state.keys[b]; };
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
    auto indexOf = [&state, &sorted](std::string_view key) -> std::optional<std::size_t> {
        auto at = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [&state](std::size_t index, std::string_view wanted) {
                                       return state.keys[index] < wanted;
                                   });
        if (at == sorted.end() || state.keys[*at] != key) {
            return std::nullopt;
        }
        return *at;
    };
    // Heights are kept for the list's own keys only, so that their sum
    // stands for those rows and a key that left no longer sways the
    // estimate of the rows not made.
    if (!state.heights.empty()) {
        state.fallbackHeight = estimate(state);
        for (auto it = state.heights.begin(); it != state.heights.end();) {
            if (!indexOf(it->first)) {
                state.heightSum -= it->second;
                it = state.heights.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The rows made stay made, by key, at their new places; a row whose key
    // left gets a place no key has, and is taken down.
    for (auto& [key, row] : state.made) {
        row.index = indexOf(key).value_or(count);
    }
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
    // Rows of the same source and count have the keys they had: the made
    // rows stay at their places, and nothing of the keys' is done again.
    const bool sameKeys = state.rows && rows && rows->keySource &&
                          rows->keySource == state.rows->keySource &&
                          rows->count == state.rows->count;
    state.rows = std::move(rows);
    const bool sameEnvironment = state.environment == environment;
    state.environment = environment;
    const std::size_t count = state.rows ? state.rows->count : 0;
    if (!sameKeys) {
        takeKeys(state, count);
    }
    for (auto it = state.made.begin(); it != state.made.end();) {
        Row& row = it->second;
        if (row.index >= count || state.keys[row.index] != it->first) {
            auto gone = it++;
            forgetHeight(state, gone->first);
            takeDown(state, gone);
            continue;
        }
        // A row built from what it was built from last is what it was.
        if (sameEnvironment && row.stamp) {
            if (std::optional<ui::RowStamp> now = stampOf(state, row.index); now == row.stamp) {
                ++it;
                continue;
            }
        }
        row.reconciler->setEnvironment(environment);
        render(state, row);
        ++it;
    }
    orderAll(list, state);
    // Before its first layout a longer list cannot know which rows are in
    // sight: that layout makes them (none for a list out of sight). Later,
    // with no row left, it makes those at the places the last layout had in
    // sight, where they most likely are still; the next layout makes the rest.
    if (count <= kShortList) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!state.made.count(state.keys[i])) {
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
    unwatch(state);
    stopMakingInLayout(state);
    state.rows.reset();
    state.keys.clear();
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
        for (auto& [key, row] : stateOf(above).made) {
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
