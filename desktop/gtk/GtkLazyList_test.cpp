#include "desktop/gtk/GtkLazyList.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/gtk/CountedAllocations_test.hpp"
#include "desktop/gtk/FatalWarnings_test.hpp"
#include "desktop/gtk/FocusedRows.hpp"
#include "desktop/gtk/GtkBackend.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"
#include "desktop/gtk/Tooltips.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "desktop/ui/Containers.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

// A tool card as the main window draws one: a header, then one row per item
// with a check box whose tooltip tells its state, a name, a size and a button.
Node card(std::size_t rows, const std::string& suffix = "") {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rows; ++i) {
        names.push_back("row-" + std::to_string(i));
    }
    return column(Alignment::leading, 3,
                  {text("Node.js").font(16, Weight::semibold),
                   lazyForEach(
                       names, [](const std::string& name) { return name; },
                       [suffix](const std::string& name) {
                           return row(VerticalAlignment::center, 10,
                                      {checkbox("", Binding<bool>::constant(false))
                                           .tooltip("Partially selected in " + name),
                                       text(name + suffix), spacer(), text("12.5 MB"),
                                       button("\u203A", [] {}).tooltip("Expand")})
                               .padding(Edges::symmetric(8, 5))
                               .fillWidth(Alignment::leading);
                       },
                       3)});
}

// The card in a scroll area of a 740 by 600 window, as the main page holds it.
class LazyLists : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        gtk_window_set_default_size(window, 740, 600);
        scroller = gtk_scrolled_window_new();
        gtk_window_set_child(window, scroller);
        families = std::make_unique<GtkWidgetFamilies>(
            std::function<void()>{}, [](GtkWidget* root, GtkWidget* child) {
                gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(root), child);
            });
        reconciler = std::make_unique<Reconciler>(*families, scroller);
        gtk_window_present(window);
    }
    void TearDown() override {
        reconciler.reset();
        families.reset();
        WindowTest::TearDown();
    }
    // Lets GTK lay out and draw what is pending: three frames (a list may
    // lay out again once it measured the rows it made), however long a busy
    // machine takes to draw them.
    void settle() {
        int painted = 0;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
        gulong handler = g_signal_connect_swapped(
            clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
        gtk_widget_queue_draw(GTK_WIDGET(window));
        // Only against a window that never draws.
        const gint64 hung = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
        while (painted < 3 && g_get_monotonic_time() < hung) {
            g_main_context_iteration(nullptr, TRUE);
            gtk_widget_queue_draw(GTK_WIDGET(window));
        }
        g_signal_handler_disconnect(clock, handler);
        ASSERT_GE(painted, 3) << "the window stopped drawing";
    }
    double mountMilliseconds(std::size_t rows) {
        auto start = std::chrono::steady_clock::now();
        reconciler->render(card(rows));
        settle();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }
    GtkWidget* list() {
        GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
        GtkWidget* column = gtk_widget_get_first_child(viewport);
        return gtk_widget_get_last_child(column);
    }
    // The texts of the rows made, in widget order.
    std::vector<std::string> madeNames() {
        std::vector<std::string> names;
        for (GtkWidget* row = gtk_widget_get_first_child(list()); row != nullptr;
             row = gtk_widget_get_next_sibling(row)) {
            GtkWidget* name = gtk_widget_get_next_sibling(gtk_widget_get_first_child(row));
            names.push_back(gtk_label_get_text(GTK_LABEL(name)));
        }
        return names;
    }
    GtkWidget* scroller = nullptr;
    std::unique_ptr<GtkWidgetFamilies> families;
    std::unique_ptr<Reconciler> reconciler;
};

TEST_F(LazyLists, ACardOfTwoThousandRowsMountsTheRowsInSightOnly) {
    const double few = mountMilliseconds(20);
    // A short list keeps every row, for the keyboard to reach.
    EXPECT_EQ(lazyListRowsMade(list()), 20u);
    reconciler->render(text("between"));
    settle();

    const double many = mountMilliseconds(2000);
    ASSERT_TRUE(QUORVEL_IS_LAZY_LIST(list()));
    // A 600-pixel window shows about twenty rows of 30 pixels; a few more
    // stand ready on either side.
    EXPECT_LT(lazyListRowsMade(list()), 40u);
    EXPECT_EQ(madeNames().front(), "row-0");
    // Whatever the load: the two thousand rows cost what the twenty did,
    // not a hundred times more.
    EXPECT_LT(many, 5 * few + 250) << "20 rows: " << few << " ms, 2,000 rows: " << many << " ms";
    // The list is as tall as all its rows: the scroll area can reach the last.
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    EXPECT_GT(gtk_adjustment_get_upper(adjustment), 2000 * 20);
}

TEST_F(LazyLists, ScrollingMakesTheRowsThatComeIntoSightAndDropsTheOthers) {
    reconciler->render(card(2000));
    settle();
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    // Estimates give way to measured heights as rows come into sight; the
    // end stays reachable.
    for (int i = 0; i < 10; ++i) {
        gtk_adjustment_set_value(adjustment, gtk_adjustment_get_upper(adjustment));
        settle();
    }
    std::vector<std::string> names = madeNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "row-1999");
    EXPECT_THAT(names, testing::Not(testing::Contains("row-0")));
    EXPECT_LT(lazyListRowsMade(list()), 40u);
    // In reading order, for focus to move through them.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.substr(4)) < std::stoi(b.substr(4));
    }));

    gtk_adjustment_set_value(adjustment, 0);
    settle();
    EXPECT_EQ(madeNames().front(), "row-0");
}

TEST_F(LazyLists, AnIdenticalRenderSetsNoTooltipAndRestylesNothing) {
    reconciler->render(card(2000));
    settle();
    GtkWidget* firstRow = gtk_widget_get_first_child(list());
    GtkWidget* check = gtk_widget_get_first_child(firstRow);
    EXPECT_STREQ(tooltipText(check), "Partially selected in row-0");
    EXPECT_TRUE(gtk_widget_get_has_tooltip(check));
    // Never set the way that makes GTK ask the display where the pointer is.
    EXPECT_EQ(gtk_widget_get_tooltip_text(check), nullptr);

    const std::size_t tooltips = tooltipChanges();
    const std::size_t touched = families->touched();
    reconciler->render(card(2000));
    settle();
    EXPECT_EQ(tooltipChanges(), tooltips);
    // The list takes its new rows; no row widget changes.
    EXPECT_EQ(families->touched(), touched + 1);
    EXPECT_EQ(gtk_widget_get_first_child(list()), firstRow);

    reconciler->render(card(2000, " (renamed)"));
    settle();
    EXPECT_EQ(tooltipChanges(), tooltips);
    EXPECT_EQ(madeNames().front(), "row-0 (renamed)");
}

// Below the fold, as the main window's project card under its tool cards: a
// render that sets the list's rows again makes none of them (it used to make
// its first two dozen rows each time, and take them down at the next layout).
TEST_F(LazyLists, AListOutOfSightMakesNoRowsWhenItsRowsAreSetAgain) {
    auto page = [](const std::string& suffix) {
        return column(Alignment::leading, 0,
                      {rectangle(Colour{0.2, 0.2, 0.2, 1}).size(100, 3000), card(2000, suffix)});
    };
    reconciler->render(page(""));
    settle();
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
    GtkWidget* shown =
        gtk_widget_get_last_child(gtk_widget_get_last_child(gtk_widget_get_first_child(viewport)));
    ASSERT_TRUE(QUORVEL_IS_LAZY_LIST(shown));
    EXPECT_EQ(lazyListRowsMade(shown), 0u);

    const std::size_t touched = families->touched();
    reconciler->render(page(" again"));
    EXPECT_EQ(lazyListRowsMade(shown), 0u);
    settle();
    EXPECT_EQ(lazyListRowsMade(shown), 0u);
    EXPECT_EQ(families->touched(), touched + 1);  // the list alone
    // Still as tall as its rows, though it measures none of them now.
    EXPECT_GT(gtk_widget_get_height(shown), 2000 * 20);

    // Scrolled to, it makes the rows in sight, of the newest content.
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_adjustment_set_value(adjustment, 3000);
    settle();
    EXPECT_GT(lazyListRowsMade(shown), 0u);
    EXPECT_LT(lazyListRowsMade(shown), 40u);
    GtkWidget* first = gtk_widget_get_first_child(shown);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(gtk_label_get_text(
                     GTK_LABEL(gtk_widget_get_next_sibling(gtk_widget_get_first_child(first)))),
                 "row-0 again");
}

// The frame that first shows a long list shows its rows in sight, placed
// and drawn: none is made before the layout that finds them. A list below
// the fold builds no row at all (it used to build its first sixteen).
TEST_F(LazyLists, TheFirstFrameShowsTheRowsInSightAndAListOutOfSightBuildsNone) {
    int builds = 0;
    auto rows = [&builds] {
        return lazyList(
            2000, [](std::size_t i) { return "row-" + std::to_string(i); },
            [&builds](std::size_t i) {
                ++builds;
                return text("row-" + std::to_string(i)).padding(Edges::symmetric(8, 5));
            },
            0);
    };
    struct FirstFrame {
        std::function<void(FirstFrame&)> look;
        bool painted = false;
        std::size_t made = 0;
        int lowest = 0;  // the bottom of the lowest row drawn, in the viewport
    };
    auto look = [this](FirstFrame& frame) {
        GtkWidget* shown = list();
        frame.made = lazyListRowsMade(shown);
        GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
        for (GtkWidget* row = gtk_widget_get_first_child(shown); row != nullptr;
             row = gtk_widget_get_next_sibling(row)) {
            graphene_rect_t bounds;
            if (gtk_widget_get_mapped(row) && gtk_widget_compute_bounds(row, viewport, &bounds)) {
                frame.lowest =
                    std::max(frame.lowest, static_cast<int>(bounds.origin.y + bounds.size.height));
            }
        }
    };
    auto firstFrame = [this, look](const std::function<void()>& render) {
        FirstFrame seen{look};
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
        gulong handler =
            g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](FirstFrame* frame) {
                                         if (!std::exchange(frame->painted, true)) {
                                             frame->look(*frame);
                                         }
                                     }),
                                     &seen);
        render();
        const gint64 hung = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
        while (!seen.painted && g_get_monotonic_time() < hung) {
            g_main_context_iteration(nullptr, TRUE);
        }
        g_signal_handler_disconnect(clock, handler);
        EXPECT_TRUE(seen.painted) << "the window stopped drawing";
        return seen;
    };

    FirstFrame seen = firstFrame([&] { reconciler->render(column({rows()})); });
    EXPECT_GT(seen.made, 0u);
    EXPECT_LT(seen.made, 40u);
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
    EXPECT_GE(seen.lowest, gtk_widget_get_height(viewport));
    settle();

    reconciler->render(text("between"));
    settle();
    builds = 0;
    firstFrame([&] {
        reconciler->render(column({rectangle(Colour{0.2, 0.2, 0.2, 1}).size(100, 3000), rows()}));
    });
    settle();
    EXPECT_EQ(builds, 0);
    EXPECT_GT(gtk_widget_get_height(list()), 2000 * 20);
}

// A list whose rows are taller than GTK draws (a record of 250,000 items)
// lays itself out shorter and scrolls its rows faster: the first row shows
// at the top, the last at the end, and the rows in sight between follow one
// another in order, each at its own height.
TEST_F(LazyLists, AListTallerThanGtkDrawsReachesItsLastRowFromAShorterHeight) {
    reconciler->render(card(200'000));
    settle();
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    EXPECT_LE(gtk_widget_get_height(list()), 4'000'000);
    EXPECT_EQ(madeNames().front(), "row-0");
    auto inOrderAndTouching = [this] {
        int below = -1;
        int number = -1;
        for (GtkWidget* row = gtk_widget_get_first_child(list()); row != nullptr;
             row = gtk_widget_get_next_sibling(row)) {
            graphene_rect_t bounds;
            EXPECT_TRUE(gtk_widget_compute_bounds(row, list(), &bounds));
            GtkWidget* name = gtk_widget_get_next_sibling(gtk_widget_get_first_child(row));
            const int next = std::stoi(std::string(gtk_label_get_text(GTK_LABEL(name))).substr(4));
            if (below >= 0) {
                EXPECT_EQ(next, number + 1);
                EXPECT_EQ(static_cast<int>(bounds.origin.y), below + 3);  // the list's spacing
            }
            number = next;
            below = static_cast<int>(bounds.origin.y + bounds.size.height);
        }
    };
    for (double part : {0.5, 1.0}) {
        SCOPED_TRACE(part);
        // Heights measured as rows come into sight move the end: scrolled
        // there again until it holds.
        for (int i = 0; i < 4; ++i) {
            gtk_adjustment_set_value(adjustment, (gtk_adjustment_get_upper(adjustment) -
                                                  gtk_adjustment_get_page_size(adjustment)) *
                                                     part);
            settle();
        }
        std::vector<std::string> names = madeNames();
        ASSERT_FALSE(names.empty());
        inOrderAndTouching();
        if (part == 1.0) {
            EXPECT_EQ(names.back(), "row-199999");
        } else {
            const int middle = std::stoi(names[names.size() / 2].substr(4));
            EXPECT_GT(middle, 90'000);
            EXPECT_LT(middle, 110'000);
        }
    }
}

// A record of a quarter of a million items, as History opens it: its rows
// keyed by their place cost the calling thread what the rows in sight cost,
// with nothing made per row (a key per row and their sort blocked the
// window for a quarter of a second). Keyed by a text per row, the same list
// shows what this counts.
TEST_F(LazyLists, AQuarterOfAMillionRowsByPlaceMakeNothingPerRowOnTheCallingThread) {
    constexpr std::size_t kRows = 250'000;
    auto items = std::make_shared<std::vector<std::size_t>>(kRows);
    std::iota(items->begin(), items->end(), 0);
    const std::shared_ptr<const std::vector<std::size_t>> shared = items;
    std::size_t built = 0;
    auto build = [&built](std::size_t i) {
        ++built;
        return text("row-" + std::to_string(i)).padding(Edges::symmetric(8, 5));
    };
    auto firstRender = [this](Node list) {
        std::size_t allocations = 0;
        {
            const CountedAllocations counting(allocations);
            reconciler->render(column({std::move(list)}));
            settle();
        }
        return allocations;
    };
    const std::size_t byPlace = firstRender(lazyForEach(shared, ui::byPlace, build, 10));
    EXPECT_LT(built, 60u);
    EXPECT_LT(byPlace, kRows / 10);
    std::vector<std::string> names;
    for (GtkWidget* row = gtk_widget_get_first_child(list()); row != nullptr;
         row = gtk_widget_get_next_sibling(row)) {
        names.emplace_back(gtk_label_get_text(GTK_LABEL(row)));
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "row-0");
    EXPECT_EQ(names.size(), lazyListRowsMade(list()));

    reconciler->render(text("between"));
    settle();
    const std::size_t keyed = firstRender(lazyForEach(
        shared,
        [](std::size_t i) { return "00000000-0000-0000-0000-" + std::to_string(100'000'000 + i); },
        build, 10));
    EXPECT_GE(keyed, kRows);
}

// Laid out, a list keeps the heights of the rows it measured and places the
// others by their mean: its first render asks the calling thread for the
// memory of the rows in sight, whatever its count (fresh megabytes are page
// faults, which held a busy machine's window for tens of milliseconds).
TEST_F(LazyLists, AListsFirstRenderAsksNoMoreMemoryForAHundredTimesTheRows) {
    auto firstRenderBytes = [this](std::size_t rows) {
        auto items = std::make_shared<std::vector<std::size_t>>(rows);
        std::iota(items->begin(), items->end(), 0);
        const std::shared_ptr<const std::vector<std::size_t>> shared = items;
        auto build = [](std::size_t i) {
            return text("row-" + std::to_string(i)).padding(Edges::symmetric(8, 5));
        };
        std::size_t allocations = 0;
        std::size_t bytes = 0;
        {
            const CountedAllocations counting(allocations, &bytes);
            reconciler->render(column({lazyForEach(shared, ui::byPlace, build, 10)}));
            settle();
        }
        EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(list())))),
                  "row-0");
        reconciler->render(text("between"));
        settle();
        return bytes;
    };
    constexpr std::size_t kRows = 250'000;
    const std::size_t few = firstRenderBytes(kRows / 100);
    const std::size_t many = firstRenderBytes(kRows);
    // Less than a byte for each row more.
    EXPECT_LT(many, few + kRows) << few << " bytes for " << kRows / 100 << " rows";
}

// Closed under a list that watches its scroll area and its frame clock, a
// window warns of nothing, whether the list is taken down before or after it
// (a handler disconnected twice printed "has no handler with id").
TEST_F(LazyLists, AWindowClosedUnderItsListWarnsOfNothing) {
    for (bool takenDownFirst : {false, true}) {
        SCOPED_TRACE(takenDownFirst ? "taken down first" : "window closed first");
        const FatalWarnings fatal;
        reconciler->render(card(2000));
        settle();
        GtkAdjustment* adjustment =
            gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
        gtk_adjustment_set_value(adjustment, 900);
        settle();
        ASSERT_TRUE(QUORVEL_IS_LAZY_LIST(list()));
        if (takenDownFirst) {
            reconciler.reset();
        }
        gtk_window_destroy(std::exchange(window, nullptr));
        reconciler.reset();
        families.reset();
        while (g_main_context_pending(nullptr)) {
            g_main_context_iteration(nullptr, FALSE);
        }
        SetUp();
    }
}

// A render that leaves the rows in sight as they were (the main window's
// renders for a hover, an estimate or the footer) builds none of them again.
TEST_F(LazyLists, MadeRowsWhoseStampIsUnchangedAreNotBuiltAgain) {
    int builds = 0;
    auto tree = [&builds](std::shared_ptr<const void> source, const std::string& suffix) {
        return lazyList(
            2000, [](std::size_t i) { return "row-" + std::to_string(i); },
            [&builds, suffix](std::size_t i) {
                ++builds;
                return text("row-" + std::to_string(i) + suffix);
            },
            0,
            [source](std::size_t i) -> std::optional<RowStamp> {
                if (i == 1) {
                    return std::nullopt;  // built again at every render
                }
                return RowStamp{source, i % 2};
            });
    };
    auto texts = [this] {
        std::vector<std::string> out;
        GtkWidget* shown = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
        for (GtkWidget* row = gtk_widget_get_first_child(gtk_widget_get_first_child(shown));
             row != nullptr; row = gtk_widget_get_next_sibling(row)) {
            out.push_back(gtk_label_get_text(GTK_LABEL(row)));
        }
        return out;
    };
    auto source = std::make_shared<int>(1);
    reconciler->render(tree(source, ""));
    settle();
    const std::vector<std::string> first = texts();
    ASSERT_GT(first.size(), 2u);
    const int built = builds;
    const std::size_t touched = families->touched();

    // The stamps say the rows are as they were: only the one without a stamp
    // is built, though the content given would differ.
    reconciler->render(tree(source, " again"));
    settle();
    EXPECT_EQ(builds, built + 1);
    EXPECT_EQ(families->touched(), touched + 2);  // the list and row 1
    std::vector<std::string> now = texts();
    EXPECT_EQ(now[0], "row-0");
    EXPECT_EQ(now[1], "row-1 again");

    // A new source is a new stamp for every row.
    reconciler->render(tree(std::make_shared<int>(1), " again"));
    settle();
    EXPECT_EQ(builds, built + 1 + static_cast<int>(first.size()));
    now = texts();
    EXPECT_EQ(now.front(), "row-0 again");
    EXPECT_EQ(now.back(), first.back() + " again");
}

// A kept row's check box shows its node's value after the user's click,
// whether the click was taken or not: a refused one (the selection asks for
// a confirmation first) is pushed back, though the row's stamp says the row
// is as it was; a taken one changes the stamp of its row alone.
TEST_F(LazyLists, AKeptRowsControlShowsItsNodesValueAfterTheUsersClick) {
    auto selected = std::make_shared<std::vector<bool>>(2000, false);
    bool takesClicks = false;
    int builds = 0;
    auto source = std::make_shared<int>(1);
    auto tree = [&] {
        return lazyList(
            2000, [](std::size_t i) { return "row-" + std::to_string(i); },
            [&](std::size_t i) {
                ++builds;
                return row(VerticalAlignment::center, 10,
                           {checkbox("", Binding<bool>{[selected, i] { return (*selected)[i]; },
                                                       [&takesClicks, selected, i](const bool& on) {
                                                           if (takesClicks) {
                                                               (*selected)[i] = on;
                                                           }
                                                       }}),
                            text("row-" + std::to_string(i))});
            },
            0,
            [&source, selected](std::size_t i) -> std::optional<RowStamp> {
                return RowStamp{source, (*selected)[i] ? 1u : 0u};
            });
    };
    reconciler->render(tree());
    settle();
    auto checkOf = [this](std::size_t index) {
        GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
        GtkWidget* shown = gtk_widget_get_first_child(gtk_widget_get_first_child(viewport));
        for (std::size_t i = 0; i < index; ++i) {
            shown = gtk_widget_get_next_sibling(shown);
        }
        return GTK_CHECK_BUTTON(gtk_widget_get_first_child(shown));
    };
    // The user's click, as GTK gives it: the box flips, then the handler runs.
    auto click = [&](std::size_t index) {
        GtkCheckButton* check = checkOf(index);
        gtk_check_button_set_active(check, !gtk_check_button_get_active(check));
        reconciler->render(tree());
        settle();
    };

    struct Case {
        const char* what;
        bool taken;
        bool shown;
    };
    for (const Case& c : {Case{"refused", false, false}, Case{"taken", true, true}}) {
        SCOPED_TRACE(c.what);
        takesClicks = c.taken;
        const int built = builds;
        click(3);
        EXPECT_EQ(static_cast<bool>(gtk_check_button_get_active(checkOf(3))), c.shown);
        EXPECT_EQ((*selected)[3], c.shown);
        EXPECT_FALSE(gtk_check_button_get_active(checkOf(4)));
        EXPECT_EQ(builds, built + 1);  // the clicked row alone

        // The next render builds nothing again.
        reconciler->render(tree());
        settle();
        EXPECT_EQ(builds, built + 1);
        EXPECT_EQ(static_cast<bool>(gtk_check_button_get_active(checkOf(3))), c.shown);
    }
}

// A row that wraps at the list's width is taller than on one line: once laid
// out, the list is as tall as the row and asks for no more layouts (it used
// to measure the row on one line and lay the window out again every frame).
TEST_F(LazyLists, AWrappingRowIsLaidOutOnce) {
    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += "wrapping words ";
    }
    // As the main page's: no sideways scrolling, so text wraps at the width.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    reconciler->render(
        column({lazyForEach(
                    std::vector<std::string>{"only"}, [](const std::string& key) { return key; },
                    [words](const std::string&) { return text(words).fixedSize(false, true); }),
                text("below")}));
    settle();
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
    GtkWidget* lazy = gtk_widget_get_first_child(gtk_widget_get_first_child(viewport));
    ASSERT_TRUE(QUORVEL_IS_LAZY_LIST(lazy));
    GtkWidget* row = gtk_widget_get_first_child(lazy);
    ASSERT_NE(row, nullptr);
    int oneLine = 0, unused = 0;
    gtk_widget_measure(row, GTK_ORIENTATION_VERTICAL, -1, &oneLine, &unused, nullptr, nullptr);
    EXPECT_GT(gtk_widget_get_height(row), oneLine);
    EXPECT_EQ(gtk_widget_get_height(lazy), gtk_widget_get_height(row));

    // A window that shows what it shows goes quiet: a layout or two as it
    // settles on a busy machine, then none for a while. One laid out every
    // frame never does.
    int layouts = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    gulong counting = g_signal_connect_swapped(clock, "layout",
                                               G_CALLBACK(+[](int* count) { ++*count; }), &layouts);
    auto runFor = [](guint milliseconds) {
        bool over = false;
        g_timeout_add(
            milliseconds,
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &over);
        while (!over) {
            g_main_context_iteration(nullptr, TRUE);
        }
    };
    bool quiet = false;
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!quiet && g_get_monotonic_time() < deadline) {
        const int before = layouts;
        runFor(300);
        quiet = layouts == before;
    }
    g_signal_handler_disconnect(clock, counting);
    EXPECT_TRUE(quiet) << layouts << " layouts in five seconds";
}

// A parent that, like a scroll area, changes the scroll adjustment after it
// has placed its child, while it is still being laid out.
struct LateAdjusting {
    GtkWidget parent_instance;
};
struct LateAdjustingClass {
    GtkWidgetClass parent_class;
};
GtkAdjustment* lateAdjustment = nullptr;

GType lateAdjustingType() {
    static GType type = g_type_register_static_simple(
        GTK_TYPE_WIDGET, "QuorvelTestLateAdjusting", sizeof(LateAdjustingClass),
        [](gpointer klass, gpointer) {
            auto* widgetClass = GTK_WIDGET_CLASS(klass);
            widgetClass->measure = [](GtkWidget* self, GtkOrientation orientation, int forSize,
                                      int* minimum, int* natural, int*, int*) {
                gtk_widget_measure(gtk_widget_get_first_child(self), orientation, forSize, minimum,
                                   natural, nullptr, nullptr);
            };
            widgetClass->size_allocate = [](GtkWidget* self, int width, int height, int) {
                gtk_widget_allocate(gtk_widget_get_first_child(self), width, height, -1, nullptr);
                if (lateAdjustment != nullptr) {
                    gtk_adjustment_set_page_size(lateAdjustment,
                                                 gtk_adjustment_get_page_size(lateAdjustment) + 1);
                    lateAdjustment = nullptr;
                }
            };
            G_OBJECT_CLASS(klass)->dispose = [](GObject* self) {
                if (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(self))) {
                    gtk_widget_unparent(child);
                }
                G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(self)))->dispose(self);
            };
        },
        sizeof(LateAdjusting), nullptr, GTypeFlags(0));
    return type;
}

// GTK's warnings that a widget was drawn without being placed.
int unplacedDraws = 0;
void countUnplacedDraws() {
    static bool installed = false;
    if (std::exchange(installed, true)) {
        return;
    }
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
            for (gsize i = 0; i < count; ++i) {
                if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0 &&
                    std::string_view(static_cast<const char*>(fields[i].value))
                            .find("without a current allocation") != std::string_view::npos) {
                    ++unplacedDraws;
                }
            }
            return g_log_writer_default(level, fields, count, data);
        },
        nullptr, nullptr);
}

// The scroll area reports a new page size while an ancestor of the list is
// still laid out: the list is laid out again and draws its rows, not only
// once the window's size changes.
TEST_F(LazyLists, AScrollReportedWhileAnAncestorIsLaidOutStillPlacesTheList) {
    countUnplacedDraws();
    GtkWidget* late = GTK_WIDGET(g_object_new(lateAdjustingType(), nullptr));
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), late);
    GtkWidgetFamilies inLate(std::function<void()>{}, [](GtkWidget* root, GtkWidget* child) {
        gtk_widget_set_parent(child, root);
    });
    Reconciler inside(inLate, late);
    inside.render(column({card(3), card(3, " again")}));
    settle();
    GtkWidget* lazy =
        gtk_widget_get_last_child(gtk_widget_get_first_child(gtk_widget_get_first_child(late)));
    ASSERT_TRUE(QUORVEL_IS_LAZY_LIST(lazy));

    const int before = unplacedDraws;
    lateAdjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_widget_queue_allocate(late);
    settle();
    EXPECT_EQ(lateAdjustment, nullptr);
    inside.render(column({card(3, " changed"), card(3, " again")}));
    settle();
    EXPECT_EQ(unplacedDraws, before);
    inside.render(nothing());
}

// A thousand groups as the main window's projects: a name above a check box,
// a line of its own length that wraps at the list's width and the button
// that opens the group, and, open, folder lines.
Node wrappingGroups(const std::set<std::size_t>& open, double textScale = 1) {
    std::vector<std::size_t> items(1000);
    std::iota(items.begin(), items.end(), 0);
    return column(
               Alignment::leading, 0,
               {lazyForEach(
                   items, [](std::size_t i) { return "group-" + std::to_string(i); },
                   [open](std::size_t i) {
                       std::string words;
                       for (std::size_t n = 0; n < 4 + (i * 7) % 40; ++n) {
                           words += "node_modules ";
                       }
                       std::vector<Node> folders;
                       if (open.count(i) > 0) {
                           for (const char* folder : {"build", "dist", "node_modules", ".cache"}) {
                               folders.push_back(
                                   text(folder).font(13).padding(Edges::symmetric(28, 2)));
                           }
                       }
                       const bool opened = open.count(i) > 0;
                       return column(Alignment::leading, 4,
                                     {text("group-" + std::to_string(i)).font(13),
                                      row(VerticalAlignment::center, 8,
                                          {checkbox("", Binding<bool>::constant(false)),
                                           text(words).font(12).fixedSize(false, true),
                                           button(opened ? "\u2304" : "\u203A", [] {})
                                               .tooltip(opened ? "Collapse" : "Expand")}),
                                      group(std::move(folders)), divider()})
                           .fillWidth(Alignment::leading);
                   },
                   8)})
        .textScale(textScale);
}

// Keeps its place: the first group in sight stays first at the same place
// across a width and a text size that come and go, and a group opened or
// closed stays where it was. A window widened shows its rows in the frame
// that widens it, with no empty stretch below them.
class LazyListPlace : public LazyLists {
protected:
    void SetUp() override {
        LazyLists::SetUp();
        if (!IsSkipped()) {
            // As the main page's: no sideways scrolling, so text wraps at the width.
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                           GTK_POLICY_AUTOMATIC);
        }
    }
    struct Seen {
        std::string name;
        int top = 0;  // in the viewport
        bool operator==(const Seen&) const = default;
        friend void PrintTo(const Seen& seen, std::ostream* out) {
            *out << seen.name << " at " << seen.top;
        }
    };
    GtkWidget* viewport() { return gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller)); }
    GtkWidget* groups() {
        return gtk_widget_get_first_child(gtk_widget_get_first_child(viewport()));
    }
    static std::string nameOf(GtkWidget* row) {
        return gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(row)));
    }
    // The made rows' places in the viewport, top first.
    std::vector<std::pair<graphene_rect_t, std::string>> placed() {
        std::vector<std::pair<graphene_rect_t, std::string>> rows;
        for (GtkWidget* row = gtk_widget_get_first_child(groups()); row != nullptr;
             row = gtk_widget_get_next_sibling(row)) {
            graphene_rect_t bounds;
            if (gtk_widget_compute_bounds(row, viewport(), &bounds)) {
                rows.emplace_back(bounds, nameOf(row));
            }
        }
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.first.origin.y < b.first.origin.y; });
        return rows;
    }
    Seen firstInSight() {
        for (const auto& [bounds, name] : placed()) {
            if (bounds.origin.y + bounds.size.height > 0) {
                return {name, static_cast<int>(std::lround(bounds.origin.y))};
            }
        }
        return {};
    }
    std::optional<int> topOf(const std::string& name) {
        for (const auto& [bounds, shown] : placed()) {
            if (shown == name) {
                return static_cast<int>(std::lround(bounds.origin.y));
            }
        }
        return std::nullopt;
    }
    // Whether the rows made reach from the viewport's top to its bottom
    // without a gap wider than the list's spacing.
    bool rowsCoverTheViewport() {
        const double height = gtk_widget_get_height(viewport());
        double reached = -1;
        for (const auto& [bounds, name] : placed()) {
            if (bounds.origin.y + bounds.size.height <= 0) {
                continue;
            }
            if (reached < 0 ? bounds.origin.y > 0 : bounds.origin.y > reached + 8.5) {
                return false;
            }
            reached = bounds.origin.y + bounds.size.height;
            if (reached >= height) {
                return true;
            }
        }
        return false;
    }
    GtkAdjustment* adjustment() {
        return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    }
    // Runs the main loop until the first frame painted at `width`, and tells
    // whether that frame's rows covered the viewport.
    bool firstFrameAtWidthCovered(int width) {
        struct Look {
            LazyListPlace* test;
            int width;
            std::optional<bool> covered;
        } look{this, width, std::nullopt};
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
        gulong handler = g_signal_connect_swapped(
            clock, "after-paint", G_CALLBACK(+[](Look* seen) {
                if (!seen->covered && gtk_widget_get_width(seen->test->viewport()) == seen->width) {
                    seen->covered = seen->test->rowsCoverTheViewport();
                }
            }),
            &look);
        const gint64 hung = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
        while (!look.covered && g_get_monotonic_time() < hung) {
            g_main_context_iteration(nullptr, TRUE);
            gtk_widget_queue_draw(GTK_WIDGET(window));
        }
        g_signal_handler_disconnect(clock, handler);
        EXPECT_TRUE(look.covered.has_value()) << "no frame at " << width << " pixels";
        return look.covered.value_or(false);
    }
};

TEST_F(LazyListPlace, TheFirstGroupInSightKeepsItsPlaceAndAnOpenedGroupStaysWhereItWas) {
    reconciler->render(wrappingGroups({}));
    // As the adapter's scroll areas do, it scrolls a focused row into view.
    keepFocusedRowsInView(scroller);
    settle();
    const int wide = gtk_widget_get_width(viewport());
    ASSERT_GT(wide, 700);
    // To the middle, where every height above is an estimate, and a little
    // further, so the first group in sight is partly above the top.
    GtkAdjustment* scroll = adjustment();
    gtk_adjustment_set_value(
        scroll, (gtk_adjustment_get_upper(scroll) - gtk_adjustment_get_page_size(scroll)) / 2);
    settle();
    gtk_adjustment_set_value(scroll, gtk_adjustment_get_value(scroll) + 23);
    settle();
    const Seen before = firstInSight();
    ASSERT_FALSE(before.name.empty());
    ASSERT_NE(before.name, "group-0");
    ASSERT_TRUE(rowsCoverTheViewport());

    struct Change {
        const char* what;
        std::function<void()> there;
        std::function<void()> back;
        bool resizes;
    };
    const std::vector<Change> changes = {
        {"a narrower window", [&] { gtk_window_set_default_size(window, 620, 600); },
         [&] { gtk_window_set_default_size(window, 740, 600); }, true},
        {"a larger text size", [&] { reconciler->render(wrappingGroups({}, 1.4)); },
         [&] { reconciler->render(wrappingGroups({})); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.there();
        if (change.resizes) {
            EXPECT_TRUE(firstFrameAtWidthCovered(wide - 120));
        }
        settle();
        // The group keeps its place while the change lasts, though the rows
        // around it are of other heights.
        EXPECT_EQ(topOf(before.name), std::optional<int>(before.top));
        EXPECT_TRUE(rowsCoverTheViewport());
        change.back();
        if (change.resizes) {
            EXPECT_TRUE(firstFrameAtWidthCovered(wide));
        }
        settle();
        EXPECT_EQ(firstInSight(), before);
        EXPECT_TRUE(rowsCoverTheViewport());
    }

    // Opened, a group in sight keeps its line where it was, and the groups
    // above it theirs; closed again, the same.
    const std::vector<std::pair<graphene_rect_t, std::string>> shown = placed();
    std::string opened;
    for (const auto& [bounds, name] : shown) {
        if (bounds.origin.y > 100) {
            opened = name;
            break;
        }
    }
    ASSERT_FALSE(opened.empty());
    const std::optional<int> openedTop = topOf(opened);
    const std::size_t index = std::stoul(opened.substr(6));
    // Clicked, its button has the focus.
    for (GtkWidget* row = gtk_widget_get_first_child(groups()); row != nullptr;
         row = gtk_widget_get_next_sibling(row)) {
        if (nameOf(row) == opened) {
            GtkWidget* line = gtk_widget_get_next_sibling(gtk_widget_get_first_child(row));
            ASSERT_TRUE(gtk_widget_grab_focus(gtk_widget_get_last_child(line)));
        }
    }
    for (const std::set<std::size_t>& open :
         {std::set<std::size_t>{index}, std::set<std::size_t>{}}) {
        reconciler->render(wrappingGroups(open));
        settle();
        EXPECT_EQ(topOf(opened), openedTop) << opened << (open.empty() ? " closed" : " opened");
        EXPECT_EQ(firstInSight(), before);
    }
}

// A row whose check box has the keyboard focus stays made once scrolled far
// away: taken down, it handed the focus to the list's first row made, and the
// scroll area jumped back to that row.
TEST_F(LazyListPlace, AScrollAwayFromTheFocusedRowStaysWhereItWasScrolledTo) {
    reconciler->render(wrappingGroups({}));
    keepFocusedRowsInView(scroller);
    settle();
    GtkAdjustment* scroll = adjustment();
    gtk_adjustment_set_value(scroll, 20000);
    settle();
    const std::vector<std::pair<graphene_rect_t, std::string>> shown = placed();
    ASSERT_GT(shown.size(), 4u);
    const std::string focused = shown[4].second;
    GtkWidget* check = nullptr;
    for (GtkWidget* row = gtk_widget_get_first_child(groups()); row != nullptr;
         row = gtk_widget_get_next_sibling(row)) {
        if (nameOf(row) == focused) {
            check = gtk_widget_get_first_child(
                gtk_widget_get_next_sibling(gtk_widget_get_first_child(row)));
        }
    }
    ASSERT_TRUE(check != nullptr && gtk_widget_grab_focus(check));
    for (double away : {23000.0, 30000.0}) {
        gtk_adjustment_set_value(scroll, away);
        // Until the rows near the sight are made and the others taken down.
        for (int i = 0; i < 3; ++i) {
            settle();
        }
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), check);
        // Where the scroll went, give or take the heights measured on the way.
        EXPECT_NEAR(gtk_adjustment_get_value(scroll), away, 1500);
        EXPECT_TRUE(rowsCoverTheViewport());
    }
    // Made, though far out of sight; the others near the sight only.
    EXPECT_TRUE(topOf(focused).has_value());
    EXPECT_LT(lazyListRowsMade(groups()), 60u);
}

TEST_F(LazyLists, KeyedRowsKeepTheirWidgetsWhenTheOrderChanges) {
    auto tree = [](std::vector<std::string> names) {
        return lazyForEach(
            std::move(names), [](const std::string& name) { return name; },
            [](const std::string& name) { return text(name); });
    };
    reconciler->render(tree({"a", "b", "c"}));
    settle();
    GtkWidget* shown =
        gtk_widget_get_first_child(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller)));
    GtkWidget* a = gtk_widget_get_first_child(shown);
    reconciler->render(tree({"c", "b", "a", "d"}));
    settle();
    std::vector<std::string> texts;
    for (GtkWidget* child = gtk_widget_get_first_child(shown); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        texts.push_back(gtk_label_get_text(GTK_LABEL(child)));
    }
    EXPECT_THAT(texts, testing::ElementsAre("c", "b", "a", "d"));
    EXPECT_EQ(gtk_widget_get_prev_sibling(gtk_widget_get_last_child(shown)), a);
    // Emptied, the list takes every row down.
    reconciler->render(tree({}));
    settle();
    EXPECT_EQ(gtk_widget_get_first_child(shown), nullptr);
}

TEST_F(LazyLists, EqualKeysGetRowsOfTheirOwnAndTheFirstKeepsItsWidget) {
    auto tree = [](std::vector<std::string> names) {
        return lazyForEach(
            std::move(names), [](const std::string& name) { return name.substr(0, 1); },
            [](const std::string& name) { return text(name); });
    };
    reconciler->render(tree({"a1", "b", "a2"}));
    settle();
    GtkWidget* shown =
        gtk_widget_get_first_child(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller)));
    auto texts = [shown] {
        std::vector<std::string> out;
        for (GtkWidget* child = gtk_widget_get_first_child(shown); child != nullptr;
             child = gtk_widget_get_next_sibling(child)) {
            out.emplace_back(gtk_label_get_text(GTK_LABEL(child)));
        }
        return out;
    };
    EXPECT_THAT(texts(), testing::ElementsAre("a1", "b", "a2"));
    GtkWidget* first = gtk_widget_get_first_child(shown);
    // The first "a" keeps its key wherever it goes; a third "a" is a row of its own.
    reconciler->render(tree({"b", "a1", "a2", "a3"}));
    settle();
    EXPECT_THAT(texts(), testing::ElementsAre("b", "a1", "a2", "a3"));
    EXPECT_EQ(gtk_widget_get_next_sibling(gtk_widget_get_first_child(shown)), first);
}

TEST_F(LazyLists, RowsOfTheSameItemsAreNotKeyedAgain) {
    auto asked = std::make_shared<int>(0);
    auto tree = [asked](std::shared_ptr<const std::vector<std::string>> names, std::string suffix) {
        return lazyForEach(
            std::move(names),
            [asked](const std::string& name) {
                ++*asked;
                return name;
            },
            [suffix](const std::string& name) { return text(name + suffix); });
    };
    auto names =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
    reconciler->render(tree(names, ""));
    settle();
    GtkWidget* shown =
        gtk_widget_get_first_child(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller)));
    GtkWidget* a = gtk_widget_get_first_child(shown);
    EXPECT_EQ(*asked, 3);
    // The same items again: the keys are theirs, and the rows made are built
    // again in their places.
    reconciler->render(tree(names, "!"));
    settle();
    EXPECT_EQ(*asked, 3);
    EXPECT_EQ(gtk_widget_get_first_child(shown), a);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(a)), "a!");
    // Other items are keyed again.
    reconciler->render(tree(
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"c", "a"}), "!"));
    settle();
    EXPECT_EQ(*asked, 5);
    EXPECT_EQ(gtk_widget_get_last_child(shown), a);
    EXPECT_EQ(lazyListRowsMade(shown), 2u);
}

TEST_F(LazyLists, EqualLooksShareOneClassOfTheProgramsOneStylesheet) {
    reconciler->render(column({text("one").colour(Colour{0.1, 0.2, 0.3, 1}),
                               text("two").colour(Colour{0.1, 0.2, 0.3, 1}),
                               text("three").colour(Colour{0.3, 0.2, 0.1, 1})}));
    settle();
    GtkWidget* box =
        gtk_widget_get_first_child(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller)));
    GtkWidget* one = gtk_widget_get_first_child(box);
    GtkWidget* two = gtk_widget_get_next_sibling(one);
    GtkWidget* three = gtk_widget_get_next_sibling(two);
    const std::string shared = widgetData(one).cssClass;
    EXPECT_EQ(widgetData(two).cssClass, shared);
    EXPECT_NE(widgetData(three).cssClass, shared);
    const std::string& sheet = programStylesheetText();
    const std::string rule = widgetData(one).cssText;
    EXPECT_EQ(sheet.find(rule), sheet.rfind(rule));
    EXPECT_THAT(sheet, testing::StartsWith(globalStylesheet()));
    // The look GTK draws is the stylesheet's.
    GdkRGBA colour;
    gtk_style_context_get_color(gtk_widget_get_style_context(one), &colour);
    EXPECT_NEAR(colour.red, 0.1, 0.01);
    EXPECT_NEAR(colour.blue, 0.3, 0.01);

    // A new look swaps the class; the old one stays for the other widget.
    reconciler->render(column({text("one").colour(Colour{0.3, 0.2, 0.1, 1}),
                               text("two").colour(Colour{0.1, 0.2, 0.3, 1}),
                               text("three").colour(Colour{0.3, 0.2, 0.1, 1})}));
    settle();
    EXPECT_EQ(widgetData(one).cssClass, widgetData(three).cssClass);
    EXPECT_FALSE(gtk_widget_has_css_class(one, shared.c_str()));
    EXPECT_TRUE(gtk_widget_has_css_class(two, shared.c_str()));
    gtk_style_context_get_color(gtk_widget_get_style_context(one), &colour);
    EXPECT_NEAR(colour.red, 0.3, 0.01);
}

// Loading the display-wide sheet restyles every widget on screen: a look or
// two a render brings once the window shows comes with a provider of its own
// on its widgets until the sheet's next load, by a render that brings many or
// a new window's first.
TEST_F(LazyLists, LooksThatComeOnceTheWindowShowsRestyleOnlyTheirWidgets) {
    auto loaded = [] {
        char* text = gtk_css_provider_to_string(programStylesheet());
        std::string out = text;
        g_free(text);
        return out;
    };
    auto shades = [](int count, double red) {
        std::vector<Node> texts;
        for (int i = 0; i < count; ++i) {
            texts.push_back(
                text("shade " + std::to_string(i)).colour(Colour{red, 0.01 * i, 0.5, 1}));
        }
        return column(std::move(texts));
    };
    reconciler->render(shades(2, 0.1));
    settle();
    ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(window)));
    GtkWidget* box =
        gtk_widget_get_first_child(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller)));
    GtkWidget* first = gtk_widget_get_first_child(box);

    reconciler->render(shades(2, 0.7));
    settle();
    const std::string late = widgetData(first).cssClass;
    EXPECT_EQ(loaded().find("." + late + " "), std::string::npos) << loaded();
    GdkRGBA colour;
    gtk_style_context_get_color(gtk_widget_get_style_context(first), &colour);
    EXPECT_NEAR(colour.red, 0.7, 0.01);
    // Back to a look of the sheet, the widget lets the provider go.
    reconciler->render(shades(2, 0.1));
    settle();
    gtk_style_context_get_color(gtk_widget_get_style_context(first), &colour);
    EXPECT_NEAR(colour.red, 0.1, 0.01);

    {
        StyleBatch batch;  // as a window's render is
        reconciler->render(shades(12, 0.4));
    }
    settle();
    EXPECT_NE(loaded().find("." + widgetData(first).cssClass + " "), std::string::npos);
    gtk_style_context_get_color(gtk_widget_get_style_context(first), &colour);
    EXPECT_NEAR(colour.red, 0.4, 0.01);

    // A late look waits for the sheet's next load no longer than the next
    // window's first render.
    reconciler->render(shades(2, 0.9));
    settle();
    const std::string waiting = widgetData(first).cssClass;
    EXPECT_EQ(loaded().find("." + waiting + " "), std::string::npos);
    { StyleBatch batch; }
    EXPECT_EQ(loaded().find("." + waiting + " "), std::string::npos);
    { StyleBatch batch(true); }
    EXPECT_NE(loaded().find("." + waiting + " "), std::string::npos);
    gtk_style_context_get_color(gtk_widget_get_style_context(first), &colour);
    EXPECT_NEAR(colour.red, 0.9, 0.01);
}

TEST_F(LazyLists, ButtonsWithTheirOwnDisabledLookAreNotDimmedAgain) {
    struct Case {
        const char* label;
        bool dimmed;
    };
    for (const Case& c :
         {Case{"\U0001F5D1  Clean ", false}, Case{"Cleaning\u2026", false}, Case{"Restore", false},
          Case{"Restoring\u2026", false}, Case{"Refresh", true}}) {
        reconciler->render(column({button(c.label, [] {}).disabled()}));
        GtkWidget* button = gtk_widget_get_first_child(gtk_widget_get_first_child(
            gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller))));
        EXPECT_EQ(widgetData(button).cssText.find("opacity: 0.5;") != std::string::npos, c.dimmed)
            << c.label;
        EXPECT_FALSE(gtk_widget_get_sensitive(button)) << c.label;
    }
}

}  // namespace
}  // namespace quorvel::gtk
