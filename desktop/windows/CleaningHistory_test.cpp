/*
 * Runs the history window against real files under a temporary home and reads the outcome from the
 * widget tree, with no display. Records are saved to disk before the window opens, because it
 * learns of them through a load. The fixture then turns the main loop by hand until loads,
 * restores and renders have ended, and the tests look for texts, buttons, colours and frames in
 * the last rendered tree. Buttons are pressed through the same tree, so a press takes the path a
 * click takes. The last test wraps the live loader to hold one result back; the others run on the
 * live services unchanged.
 */
#include "desktop/windows/CleaningHistory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "core/CleanupRecord.hpp"
#include "core/SettingsKeys.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Palette.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using State = CleanupRecord::State;

// Seconds in a day, the unit of sinceReferenceDate: a record 10 days old is dated 864000 below
// now.
constexpr double kDay = 86400;

// Leaves message and trashIdentifier unset. A test that wants a trashed item the window can find
// must set the identifier itself, as trashedRecord() does after a real move.
CleanupRecord::Item item(const std::string& path, std::int64_t bytes, State state,
                         const std::string& category = "npm") {
    CleanupRecord::Item entry;
    entry.categoryID = "node.npm";
    entry.categoryName = category;
    entry.originalPath = path;
    entry.estimatedBytes = bytes;
    entry.state = state;
    return entry;
}

// Owns the home, settings, main loop and window of one test. Members are built in declaration
// order, and home_ must stay ahead of store_, whose path is taken from it.
class History : public ::testing::Test {
public:
    // Public because the arrange callbacks in RestoreOutcomes hold a plain History reference,
    // through which a derived test class may not reach the protected trashEntry().
    std::string trashEntryOf(const CleanupRecord& record) const { return trashEntry(record); }

protected:
    History() : store_(home_.path(".config/quorvel-linux/settings.json")) {
        // Work meant for the main thread now waits until a test turns loop_, which lets a test
        // look at the states in between.
        rt::setMainExecutor(&loop_);
    }
    ~History() override {
        // The window goes while the main executor is still set. The executor is cleared in this
        // body, before loop_ is destroyed as a member, so the global pointer never outlives the
        // loop.
        window_.reset();
        rt::setMainExecutor(nullptr);
    }

    // The window as the table opens it: the first render, then every turn
    // until its load (or restore and reload) has ended.
    void open(CleaningHistory::Services services = CleaningHistory::Services::live()) {
        // The restored hook stays empty, so restores in these tests run with nobody listening for
        // the path that came back.
        CleaningHistory::Hooks hooks;
        hooks.dismiss = [this] { ++dismissed_; };
        hooks.styleControls = [this] { ++styled_; };
        window_ = std::make_unique<CleaningHistory>(loop_, store_, home_.home(), hooks,
                                                    std::move(services));
        // Returns without turning the loop, so the load's result is not applied yet and a test can
        // still see the loading text before it calls settle().
        window_->host().render();
    }
    // Each condition covers a different wait. hasLoaded() rules out stopping before the first load
    // has ended, opening() covers a row's record being read, and renderPending() makes sure the
    // tree already shows the state the other calls report.
    void settle() {
        loop_.runUntil([this] {
            return window_->hasLoaded() && !window_->loading() && !window_->restoring() &&
                   !window_->opening() && !window_->host().renderPending();
        });
    }
    // Built anew at each call, so a question is put to the tree as last rendered and not to one
    // from before a press.
    ui::Query query() const { return ui::Query(window_->host().tree()); }
    // An empty result can mean that the text has no colour of its own or that it was not found;
    // the second case also fails the test.
    std::optional<ui::Colour> colourOf(const std::string& shown) const {
        auto found = query().findText(shown);
        EXPECT_TRUE(found) << shown;
        return found ? found->environment.foreground : std::nullopt;
    }
    // For presses whose end result matters. A missing button ends this helper only: the test is
    // marked failed but its next statements still run. To see a busy state, press through query()
    // instead, since settle() runs past it.
    void press(const std::string& label) {
        ASSERT_TRUE(query().press(label)) << label;
        settle();
    }

    // A record whose one item a real Trash move took from relative.
    CleanupRecord trashedRecord(const std::string& relative, const std::string& contents) {
        std::string original = home_.write(relative, contents);
        CleanupRecord record;
        record.mode = CleanupMode::trash;
        CleanupRecord::Item entry = item(original, 4096, State::trashed);
        // The move has to come before the save, because the name it returns is what ties the saved
        // record to the entry in the Trash.
        entry.trashIdentifier = LinuxCleanup::moveToTrash(
            original, LinuxProjectTrash::directory(original, home_.home()));
        record.items.push_back(entry);
        LinuxCleanHistory::save(record, home_.home());
        return record;
    }
    // Needs a record whose first item has a trashIdentifier: at() throws on an empty list, but
    // dereferencing an unset identifier is undefined.
    std::string trashEntry(const CleanupRecord& record) const {
        const auto& entry = record.items.at(0);
        return LinuxProjectTrash::directory(entry.originalPath, home_.home()) + "/files/" +
               *entry.trashIdentifier;
    }
    std::string lineOf(const CleanupRecord::Item& entry, const std::string& stateText) const {
        return entry.categoryName + " · " + stateText;
    }

    testing::TempHome home_;
    SettingsStore store_;
    rt::MainRunLoop loop_;
    std::unique_ptr<CleaningHistory> window_;
    int dismissed_ = 0;
    int styled_ = 0;
};

TEST_F(History, AnEmptyHistoryLoadsOnceIntoTheEmptyState) {
    open();
    EXPECT_TRUE(query().showsText("Loading history…"));
    EXPECT_FALSE(query().showsText("No cleanings recorded yet."));
    settle();
    EXPECT_FALSE(query().showsText("Loading history…"));
    EXPECT_TRUE(query().showsText("No cleanings recorded yet."));
    EXPECT_TRUE(query().showsText("Statistics will appear here after your first clean."));
    EXPECT_EQ(window_->errorMessage(), "");
    EXPECT_TRUE(query().findButton("Refresh")->enabled());
    EXPECT_GE(styled_, 2);  // on appearance and after the load

    // Showing the window again restyles but does not load.
    window_->appeared();
    EXPECT_FALSE(window_->loading());
    EXPECT_EQ(window_->loadsEnded(), 1u);

    // Refresh pressed twice quickly starts one load.
    ASSERT_TRUE(query().press("Refresh"));
    // A load is already running from the press, so this call must be ignored. The count of 2
    // further down is the opening load plus the one from Refresh.
    window_->reload();
    // Waits for the render alone, not for the load, to catch the button in its disabled form.
    loop_.runUntil([this] { return !window_->host().renderPending(); });
    EXPECT_FALSE(query().findButton("Refreshing…")->enabled());
    settle();
    EXPECT_EQ(window_->loadsEnded(), 2u);

    press("Close");
    EXPECT_EQ(dismissed_, 1);
}

TEST_F(History, OneUndecodableRecordShowsTheLoadErrorOverTheEmptyState) {
    CleanupRecord fine;
    fine.items.push_back(item("/x", 10, State::deleted));
    LinuxCleanHistory::save(fine, home_.home());
    // This is well-formed JSON whose id has the wrong type, so reading fails at decoding. The good
    // record saved beside it is not listed either: one bad file fails the whole load.
    home_.write(".local/state/quorvel-linux/history/broken.json", "{\"id\": 3}");
    open();
    settle();
    EXPECT_THAT(window_->errorMessage(), ::testing::StartsWith("History could not be loaded: "));
    // The prefix alone is not enough; some reason must follow it.
    EXPECT_GT(window_->errorMessage().size(), std::string("History could not be loaded: ").size());
    EXPECT_TRUE(query().showsText(window_->errorMessage()));
    EXPECT_TRUE(query().showsText("No cleanings recorded yet."));
}

TEST_F(History, TheCardsAndChartShowAMonthOfRecords) {
    store_.set(settings::fontSizePreference, std::string("extraLarge"));
    Date now = Date::now();
    struct Made {
        double daysAgo;
        std::int64_t bytes;
    };
    // 3 GB tops a 1 GB-step axis exactly; 1 byte on it still gets a bar.
    for (Made made : {Made{0, 3'000'000'000}, Made{10, 1}, Made{12, 0}, Made{40, 5'000}}) {
        CleanupRecord record;
        record.date = Date{now.sinceReferenceDate - made.daysAgo * kDay};
        // The record with 0 bytes gets a failed item, giving a cleanup that counts as recorded but
        // freed nothing.
        record.items.push_back(item("/home/x/" + std::to_string(made.bytes), made.bytes,
                                    made.bytes > 0 ? State::deleted : State::failed));
        LinuxCleanHistory::save(record, home_.home());
    }
    open();
    settle();
    const auto& summary = window_->summary();
    auto texts = query().texts();
    EXPECT_THAT(texts, Contains("FREED IN THE LAST 30 DAYS"));
    EXPECT_THAT(texts, Contains("3.0\u00A0GB"));
    // The cleanups 0, 10 and 12 days old count, including the one that freed nothing; the one 40
    // days old appears only in the all-time figures.
    EXPECT_THAT(texts, Contains("across 3 cleanups"));
    EXPECT_THAT(texts, Contains("ALL-TIME FREED"));
    EXPECT_THAT(texts, Contains("4 cleanups recorded"));
    EXPECT_THAT(texts, Contains("BIGGEST SINGLE CLEANUP"));
    EXPECT_THAT(texts, Contains(summary.biggestDetail));
    EXPECT_THAT(texts, Contains("RECENT CLEANUPS"));
    ASSERT_EQ(summary.rows.size(), 4u);
    for (const auto& row : summary.rows) {
        EXPECT_THAT(texts, Contains(row.relativeTime));
    }
    // The extraLarge preference scales fonts by 1.4, so the 17 point title becomes 23.8 and the 34
    // point figure 47.6.
    EXPECT_EQ(query().findText("Cleaning History")->environment.font.size, 17 * 1.4);
    EXPECT_EQ(query().findText("3.0\u00A0GB")->environment.font.size, 34 * 1.4);
    // The cleanup that freed nothing is muted.
    EXPECT_EQ(colourOf("0 bytes"), std::optional<ui::Colour>(Palette::muted));

    // Bars: one per day that freed anything, at least 3 points, the top full.
    auto bars = query().findAll([](const ui::Node& node) {
        return node.kind == ui::Kind::rectangle && node.fill == CleaningHistory::historyGreen &&
               node.modifiers.frame.maxWidth;
    });
    std::vector<double> heights;
    for (const auto& bar : bars) {
        heights.push_back(*bar.node->modifiers.frame.height);
    }
    // Oldest day first. The single byte would be 150 * 1 / 3,000,000,000 points high and is raised
    // to 3; today's 3 GB fills all 150. The day with 0 bytes has no bar, and the record 40 days
    // old is off the chart.
    EXPECT_THAT(heights, ElementsAre(3.0, 150.0));
    auto columns = query().findAll([](const ui::Node& node) {
        return node.kind == ui::Kind::column && node.modifiers.frame.minWidth == 2.0;
    });
    // Days without a bar still get their column, which keeps the bars at their dates.
    EXPECT_EQ(columns.size(), summary.days.size());

    // Axis: the ticks top first, the five date labels leading, centred, trailing.
    for (const char* label : {"3.0 GB", "2.0 GB", "1.0 GB", "0.0 GB"}) {
        EXPECT_THAT(texts, Contains(label));
    }
    std::vector<std::string> labels;
    for (const auto& day : summary.days) {
        if (!day.axisLabel.empty()) {
            labels.push_back(day.axisLabel);
        }
    }
    ASSERT_EQ(labels.size(), 5u);
    std::vector<ui::Alignment> placed;
    for (const auto& label : labels) {
        // Looked up by text, so the alignments are collected in date order whatever the order of
        // nodes in the tree.
        auto found = query().findText(label);
        ASSERT_TRUE(found) << label;
        placed.push_back(found->node->modifiers.frame.alignment);
    }
    EXPECT_THAT(placed,
                ElementsAre(ui::Alignment::leading, ui::Alignment::center, ui::Alignment::center,
                            ui::Alignment::center, ui::Alignment::trailing));
}

TEST_F(History, WithNoRecentCleanupTheChartHasNoBarsOnTheSmallestScale) {
    CleanupRecord old;
    // 60 days is outside the 30-day window but inside the all-time count, hence 0 cleanups in one
    // caption and 1 in the other.
    old.date = Date{Date::now().sinceReferenceDate - 60 * kDay};
    old.items.push_back(item("/home/x/old", 7'000, State::deleted));
    LinuxCleanHistory::save(old, home_.home());
    open();
    settle();
    auto bars = query().findAll([](const ui::Node& node) {
        return node.kind == ui::Kind::rectangle && node.fill == CleaningHistory::historyGreen &&
               node.modifiers.frame.maxWidth;
    });
    EXPECT_TRUE(bars.empty());
    for (const char* label : {"3.0 MB", "2.0 MB", "1.0 MB", "0.0 MB"}) {
        EXPECT_TRUE(query().showsText(label)) << label;
    }
    EXPECT_TRUE(query().showsText("across 0 cleanups"));
    EXPECT_TRUE(query().showsText("1 cleanup recorded"));
}

TEST_F(History, ARecordOpensIntoItsItemsCommandsAndSkipLines) {
    CleanupRecord trashed = trashedRecord("cache/kept", "kept");
    CleanupRecord record;
    record.date = Date{trashed.date.sinceReferenceDate + 10};  // the newer, listed first
    record.items = {item("/home/a", 10, State::deleted), item("/home/b", 10, State::restored),
                    item("/home/c", 10, State::failed, "pip"), item("/home/d", 10, State::trashed)};
    record.items[2].message = "Permission denied";
    // The state says trashed but no such entry exists. The window must go by what is in the Trash,
    // show "No longer in Trash" and offer no Restore button.
    record.items[3].trashIdentifier = "Quorvel-gone";  // its entry is not in the Trash
    CleanupRecord::Command ok{"docker.images", "Docker images", 0, true, std::nullopt};
    // A failure with an empty message must end after "Not restorable", without a dangling
    // separator; the next command has a message and gets it appended.
    CleanupRecord::Command failedEmpty{"npm.cache", "npm cache", 0, false, std::string()};
    CleanupRecord::Command failed{"brew", "Homebrew", 0, false, std::string("exit 1")};
    record.commands = {ok, failedEmpty, failed};
    record.skipped = {"one", "two"};
    LinuxCleanHistory::save(record, home_.home());
    open();
    settle();
    EXPECT_FALSE(query().showsText("Permanently deleted"));
    press("View record");  // the first row: the newer record

    auto texts = query().texts();
    EXPECT_THAT(texts, Contains("Hide record"));
    for (const char* line :
         {"npm · Permanently deleted", "npm · Restored", "pip · Failed", "npm · No longer in Trash",
          "/home/a", "Permission denied", "Docker images · completed · Not restorable",
          "npm cache · failed · Not restorable", "Homebrew · failed · Not restorable · exit 1",
          "Skipped 2 items:\none\ntwo"}) {
        EXPECT_THAT(texts, Contains(line));
    }
    EXPECT_FALSE(query().findButton("Restore"));
    EXPECT_EQ(colourOf("Permission denied"), std::optional<ui::Colour>(Palette::warning));
    EXPECT_EQ(colourOf("Docker images · completed · Not restorable"), Palette::muted);
    EXPECT_EQ(colourOf("npm cache · failed · Not restorable"),
              std::optional<ui::Colour>(Palette::warning));

    // The other record, still in the Trash, offers its item back.
    press("View record");
    EXPECT_TRUE(query().showsText("npm · In Trash"));
    EXPECT_TRUE(query().findButton("Restore")->enabled());

    // Expanded rows stay expanded across a reload; one skip line still says "items".
    record.skipped = {"only"};
    // The same record object keeps its id, so the row that is already expanded must show the new
    // skip list after the reload.
    LinuxCleanHistory::save(record, home_.home());
    press("Refresh");
    EXPECT_TRUE(query().showsText("Skipped 1 items:\nonly"));
    EXPECT_TRUE(query().showsText("npm · In Trash"));
}

// An open record's item list is the record's own: a render while it is open
// copies none of its items (a quarter of a million of them can be open), and
// its rows are keyed by their place, so no key is made for any of them.
TEST_F(History, AnOpenRecordsListSharesItsItemsAcrossRenders) {
    CleanupRecord record;
    for (int i = 0; i < 3; ++i) {
        record.items.push_back(item("/home/item-" + std::to_string(i), 10, State::deleted));
    }
    LinuxCleanHistory::save(record, home_.home());
    open();
    settle();
    press("View record");
    // The rows kept, as the backend keeps them between renders.
    auto listOf = [this] {
        // Searches depth first and returns the first lazy list in the tree. It is a std::function
        // because the lambda has to call itself by name.
        std::function<std::shared_ptr<const ui::LazyRows>(const ui::Node&)> find =
            [&](const ui::Node& node) -> std::shared_ptr<const ui::LazyRows> {
            if (node.lazyRows) {
                return node.lazyRows;
            }
            for (const ui::Node& child : node.children) {
                if (auto rows = find(child)) {
                    return rows;
                }
            }
            return nullptr;
        };
        return find(window_->host().tree());
    };
    // Holding this pointer keeps the first list alive through the next render, so the comparison
    // below cannot be misled by a new list at a reused address.
    const std::shared_ptr<const ui::LazyRows> first = listOf();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count, 3u);
    ASSERT_NE(first->keySource, nullptr);
    window_->host().render();
    const std::shared_ptr<const ui::LazyRows> again = listOf();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);  // a render of its own
    // The list object is new, but both point to one key source, which shows that the items were
    // not copied for the second render.
    EXPECT_EQ(again->keySource, first->keySource);
    EXPECT_FALSE(again->key);
}

TEST_F(History, RestoreOutcomes) {
    struct Case {
        const char* name;
        // Changes the disk after the window loaded.
        std::function<void(History&, const CleanupRecord&)> arrange;
        std::string notice;  // "" = restored
        std::string stateAfter;
    };
    std::vector<Case> cases = {
        {"restored", [](History&, const CleanupRecord&) {}, "", "Restored"},
        {"emptied from the Trash",
         [](History& test, const CleanupRecord& record) {
             std::filesystem::remove(test.trashEntryOf(record));
         },
         "Restore failed: The item is no longer in Trash. It may have been emptied.",
         "No longer in Trash"},
        {"name taken",
         [](History&, const CleanupRecord& record) {
             testing::writeFile(record.items[0].originalPath, "someone else's");
         },
         "Restore failed: The original path is already occupied; nothing was overwritten.",
         "In Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's history, so there is one row to open, and any file it left at
        // the original path.
        testing::removeTree(home_.path(".local"));
        testing::removeTree(home_.path("cache"));
        // The length is given because the text starts with a zero byte, where a plain literal
        // would end: 1 + 1 + 7 + 1 = 10 bytes. It shows that a restore keeps binary content.
        CleanupRecord record =
            trashedRecord("cache/data.bin", std::string("\0\x01payload\xff", 10));
        const std::string original = record.items[0].originalPath;
        open();
        settle();
        press("View record");
        // Runs after the row was opened, so the window still offers Restore from what it read
        // earlier and the restore itself has to notice the change on disk.
        c.arrange(*this, record);
        ASSERT_TRUE(query().press("Restore"));
        loop_.runUntil([this] { return !window_->host().renderPending(); });
        EXPECT_FALSE(query().findButton("Restoring…")->enabled());
        settle();

        std::string notice = c.notice.empty() ? "Restored " + original + "." : c.notice;
        EXPECT_EQ(window_->errorMessage(), notice);
        EXPECT_TRUE(query().showsText(notice));
        EXPECT_TRUE(query().showsText("npm · " + c.stateAfter));
        // The button remains only in the case of the taken name, where the item is still in the
        // Trash and can be tried again.
        EXPECT_EQ(query().findButton("Restore").has_value(), c.stateAfter == "In Trash");
        if (c.notice.empty()) {
            EXPECT_EQ(testing::readFile(original), std::string("\0\x01payload\xff", 10));
            EXPECT_FALSE(std::filesystem::exists(trashEntry(record)));
        }
        // Drops the window before the next round deletes the files under it; open() alone would
        // build the new window before destroying the old one.
        window_.reset();
    }
}

TEST_F(History, AStaleLoadNeverOverwritesTheRestoresNotice) {
    CleanupRecord record = trashedRecord("cache/item", "bytes");
    // The second load (Refresh) is held until the restore and its reload are done.
    std::promise<void> release;
    // A shared future because the loader below is stored in a std::function, which needs a
    // copyable callable.
    std::shared_future<void> released = release.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    CleaningHistory::Services held = CleaningHistory::Services::live();
    // The live loader is copied into the capture before the assignment replaces it, so the wrapper
    // calls the original and not itself.
    held.load = [this, calls, released, live = held.load](const std::string& home,
                                                          const std::set<Uuid>& open) {
        // Reads the disk before it waits, so the held result really is old: it still has the item
        // in the Trash.
        CleaningHistory::Loaded loaded = live(home, open);
        // Call 1 is the opening load, call 2 is Refresh and is held, and call 3 is the reload
        // after the restore, which passes straight through.
        ++*calls;
        loop_.post([] {});  // wakes a main loop waiting for the count
        if (*calls == 2) {
            released.wait();
        }
        return loaded;
    };
    open(held);
    settle();
    press("View record");

    ASSERT_TRUE(query().press("Refresh"));
    // Restore may be pressed only once Refresh has read the disk; otherwise the held load might
    // already contain the restored state.
    loop_.runUntil([calls] { return calls->load() == 2; });
    ASSERT_TRUE(query().press("Restore"));
    loop_.runUntil([this] {  // the restore's reload
        // The two ended loads are the opening one and the restore's reload; the one from Refresh
        // is still waiting.
        return window_->loadsEnded() == 2u && !window_->host().renderPending();
    });
    EXPECT_EQ(window_->errorMessage(), "Restored " + record.items[0].originalPath + ".");
    EXPECT_TRUE(query().showsText("npm · Restored"));

    release.set_value();
    // A dropped load is counted too, so reaching 3 proves that the stale result came back before
    // the notice is checked again.
    loop_.runUntil([this] { return window_->loadsEnded() == 3u; });
    loop_.runUntil([this] { return !window_->host().renderPending(); });
    EXPECT_EQ(window_->errorMessage(), "Restored " + record.items[0].originalPath + ".");
    EXPECT_TRUE(query().showsText("npm · Restored"));
    // Dropping the stale result must not leave the window looking busy.
    EXPECT_FALSE(window_->loading());
}

}  // namespace
}  // namespace quorvel
