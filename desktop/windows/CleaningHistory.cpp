/*
 * Shows past cleanups in a window, with totals, a chart and expandable records, and puts trashed
 * items back. The methods that return a Node build the tree from the shared State, while the
 * coroutines read files off the main thread and write their results into that State after the
 * wait. Summaries are loaded together with the records of expanded rows; a row opened later reads
 * its own record. Loads are numbered, so that only the newest one started applies its result. A
 * restore ends by loading everything again, which also brings its message to the window.
 */
#include "desktop/windows/CleaningHistory.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include <unicode/calendar.h>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/desktop/LinuxAutomationMirror.hpp"
#include "platform/Memory.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using namespace ui;
using ItemState = CleanupRecord::State;

namespace {

// Works out the totals, chart days and row texts relative to the present moment, so relative times
// are as old as the last load. If ICU gives no calendar, the summary is a default one with nothing
// filled in from the records.
LinuxHistorySummary summaryOf(const std::vector<CleanupRecordSummary>& records) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) {
        return {};
    }
    return LinuxHistorySummary::make(records, Date::now(), *calendar);
}

// Rethrows the stored exception to get at its type. The pointer must not be null; restoring()
// calls this only after a failure.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error.";
    }
}

Frame filling() {
    return Frame{.maxWidth = infinity, .maxHeight = infinity};
}

// The size texts of the rows share one trailing edge and their buttons one
// column, whatever the widths of the sizes.
Frame sizeColumn() {
    return Frame{.minWidth = 84, .alignment = Alignment::trailing};
}

// A flexible space that never shrinks below minimum points.
Node gap(double minimum) {
    Frame frame{.minWidth = minimum};
    return spacer().frame(frame);
}

}  // namespace

// The functions used by the real window. They run on a worker thread, so they work from their
// arguments alone, and they turn a std::exception into Loaded::error for the window to show.
CleaningHistory::Services CleaningHistory::Services::live() {
    // A load's passing memory (a listing of the Trash, a record read and
    // let go) goes back to the system with it: a record may hold a quarter
    // of a million items.
    return {.load =
                [](const std::string& home, const std::set<Uuid>& open) {
                    Loaded loaded;
                    try {
                        loaded.records = LinuxCleanHistory::loadSummaries(home);
                        for (const Uuid& id : open) {
                            // A record that is not found is left out without an error; its row
                            // then has no details to show.
                            if (auto opened = LinuxCleanHistory::loadRecord(id, home)) {
                                loaded.opened.emplace(id, std::move(*opened));
                            }
                        }
                    } catch (const std::exception& e) {
                        // A failure part way, for instance in the second of three records, also
                        // drops what was read before it, so an error never comes with half a
                        // result.
                        loaded = Loaded{};
                        loaded.error = e.what();
                    }
                    memory::giveBack();
                    return loaded;
                },
            .open =
                [](const std::string& home, const Uuid& id) {
                    // Fills in one record or an error. The records list stays empty here, and
                    // opening() does not look at it.
                    Loaded loaded;
                    try {
                        if (auto opened = LinuxCleanHistory::loadRecord(id, home)) {
                            loaded.opened.emplace(id, std::move(*opened));
                        }
                    } catch (const std::exception& e) {
                        loaded.error = e.what();
                    }
                    memory::giveBack();
                    return loaded;
                }};
}

// Turns a load's result into what the window keeps. It is called inside the offMain jobs, so
// sorting a large record does not hold up the main thread.
CleaningHistory::Prepared CleaningHistory::prepare(Loaded loaded) {
    Prepared prepared{std::move(loaded.records), {}, std::move(loaded.error)};
    for (auto& [id, opened] : loaded.opened) {
        // recordItem() looks ids up with a binary search, which needs this order.
        std::sort(opened.restorable.begin(), opened.restorable.end());
        // The record is moved into a shared constant object. From here on, the state, the renders
        // and the list rows pass the pointer around and copy no items.
        prepared.opened.emplace(id, std::make_shared<const OpenRecord>(OpenRecord{
                                        std::move(opened.record), std::move(opened.restorable)}));
    }
    return prepared;
}

// Most fields take the host they belong to, so the host must exist before the State. The summary
// starts from an empty list of records, and hasLoaded stays false until a load has been applied.
CleaningHistory::State::State(Host& host, SettingsStore& store, std::string home, Hooks hooks,
                              Services services)
    : store(store),
      home(std::move(home)),
      hooks(std::move(hooks)),
      services(std::move(services)),
      fontSize(host, store, settings::fontSizePreference),
      records(host, {}),
      opened(host, {}),
      opening(host, {}),
      summary(host, summaryOf({})),
      errorMessage(host, ""),
      busyItem(host, std::nullopt),
      expanded(host, {}),
      loading(host, false),
      hasLoaded(host, false) {}

// The hook is optional. It is called when the window appears, after a row is toggled, and after a
// load or a single record has been applied.
void CleaningHistory::State::styleControls() const {
    if (hooks.styleControls) {
        hooks.styleControls();
    }
}

// The host gets a function that calls body(), and the State in turn gets the host. The State is
// shared because the coroutines hold a copy of the pointer: it lives on until the last of them
// ends, even if this object is gone by then.
CleaningHistory::CleaningHistory(rt::Executor& mainExecutor, SettingsStore& store, std::string home,
                                 Hooks hooks, Services services)
    : host_(mainExecutor, [this] { return body(); }),
      state_(std::make_shared<State>(host_, store, std::move(home), std::move(hooks),
                                     std::move(services))) {}

CleaningHistory::~CleaningHistory() = default;

// May run more than once. The started flag keeps the first load to a single start, while the
// controls are styled each time.
void CleaningHistory::appeared() {
    state_->styleControls();
    if (!state_->started) {
        state_->started = true;
        reload();
    }
}

// Does nothing while a load is running. With no notice passed on, a successful reload clears the
// message line.
void CleaningHistory::reload() {
    if (state_->loading.get()) {
        return;
    }
    rt::start(finishReload(state_, std::nullopt));
}

// Loads the history and applies it, showing notice if nothing failed. The arguments are taken by
// value because the coroutine goes on after its caller's variables may be gone.
rt::Task<void> CleaningHistory::finishReload(std::shared_ptr<State> state,
                                             std::optional<std::string> notice) {
    // Example: load 1 is still reading when a restore starts load 2. Load 1 then finds 1 against 2
    // and applies nothing, whichever of them ends first.
    std::uint64_t number = ++state->newestLoad;
    state->loading.set(true);
    // Home, loader and the open set are copied out here, so the worker never touches the State,
    // which the main thread may change meanwhile.
    std::string home = state->home;
    auto loader = state->services.load;
    // The records of the expanded rows are read again with the summaries.
    std::set<Uuid> open = state->expanded.get();
    auto loading = rt::offMain(
        [loader, home, open] { return prepare(loader ? loader(home, open) : Loaded{}); });
    Prepared loaded = co_await loading;
    // Counts superseded loads too, which is why it stands before the check.
    ++state->loadsEnded;
    // The loading flag is left as it is, because it belongs to the newer load.
    if (number != state->newestLoad) {
        co_return;  // a newer load was started and applies its own result
    }
    // Starts from the records just read, replacing the old map. Records of rows that were
    // collapsed when the load began drop out here and are read afresh when next expanded.
    std::map<Uuid, std::shared_ptr<const OpenRecord>> opened = std::move(loaded.opened);
    // Rows opened while the load ran keep what they read or are reading.
    std::vector<Uuid> toOpen;
    // Say A was expanded before the load and B and C during it. A is skipped, as the load read it;
    // B, already read, is carried over; C, neither read nor being read, is queued for reading.
    for (const Uuid& id : state->expanded.get()) {
        if (open.count(id) != 0) {
            continue;
        }
        if (auto kept = state->opened->find(id); kept != state->opened->end()) {
            opened.emplace(id, kept->second);
        } else if (state->opening->count(id) == 0) {
            toOpen.push_back(id);
        }
    }
    state->opened.set(std::move(opened));
    // Started after the new map is in place, because each opening adds its record to whatever map
    // it finds when its read ends.
    for (const Uuid& id : toOpen) {
        rt::start(opening(state, id));
    }
    // Must come before the next line, which moves the records away.
    state->summary.set(summaryOf(loaded.records));
    state->records.set(std::move(loaded.records));
    // An error takes the place of the notice, so after a restore whose reload failed, the load
    // error is what shows.
    if (loaded.error) {
        state->errorMessage.set("History could not be loaded: " + *loaded.error);
    } else {
        state->errorMessage.set(notice.value_or(""));
    }
    state->loading.set(false);
    // Set after a failed load too, so the window leaves its loading screen and shows the error.
    state->hasLoaded.set(true);
    state->styleControls();
}

// One restore runs at a time. The item is marked busy before the coroutine starts, so a second
// click finds the mark and is ignored.
void CleaningHistory::restore(const CleanupRecord::Item& item, const Uuid& recordID) {
    if (state_->busyItem->has_value()) {
        return;
    }
    state_->busyItem.set(item.id);
    rt::start(restoring(state_, recordID, item.id, item.originalPath));
}

// Puts one item back and then reloads the history. The ids and the path are copies, since the item
// they came from may be replaced while this waits.
rt::Task<void> CleaningHistory::restoring(std::shared_ptr<State> state, Uuid recordID, Uuid itemID,
                                          std::string originalPath) {
    std::string home = state->home;
    std::vector<std::string> roots;
    std::string text = LinuxAutomationPreferences::appStorageValue<std::string>(
        settings::linuxProjectRootPathsText, state->store, "");
    // Splits the text at semicolons and skips empty parts. In "/a;;/b" the ends are 2, 3 and 6:
    // "/a" is taken, the empty part at 3 is passed over, "/b" is taken, and start becomes 7, past
    // the size of 6. An empty text gives no roots.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start) {
            roots.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    auto restoring = rt::offMain([recordID, itemID, home, roots] {
        return LinuxCleanHistory::restore(recordID, itemID, home, std::nullopt, std::nullopt,
                                          roots);
    });
    // The failure is kept for later because C++ allows no co_await inside a catch block, and the
    // reload below has to run after a failure as well.
    std::exception_ptr failure;
    try {
        co_await restoring;
    } catch (...) {
        failure = std::current_exception();
    }
    std::string notice =
        failure ? "Restore failed: " + describe(failure) : "Restored " + originalPath + ".";
    // Told only of successful restores, and before the reload begins.
    if (!failure && state->hooks.restored) {
        state->hooks.restored(originalPath);
    }
    state->busyItem.set(std::nullopt);
    state->loading.set(false);
    // Calls finishReload() directly: reload() would return at once if a load were running, and
    // both the notice and the restored state would be lost. The higher number makes such an older
    // load give way.
    auto reloading = finishReload(state, std::move(notice));
    co_await reloading;
}

// Expands a collapsed row or collapses an expanded one. Collapsing keeps the record in memory, so
// expanding again shows it at once unless a reload has dropped it.
void CleaningHistory::toggle(const Uuid& id) {
    std::set<Uuid> expanded = state_->expanded.get();
    // erase() returns 0 if the id was not in the set, which means the row was collapsed and now
    // opens.
    const bool opens = expanded.erase(id) == 0;
    if (opens) {
        expanded.insert(id);
    }
    state_->expanded.set(std::move(expanded));
    // Reads the record only if it is neither at hand nor being read, so quick clicks on one row do
    // not start a second read.
    if (opens && state_->opened->count(id) == 0 && state_->opening->count(id) == 0) {
        rt::start(opening(state_, id));
    }
    state_->styleControls();
}

// Reads one record for a row. The id stays in the opening set while the read runs; recentRow()
// shows its loading line from that, and toggle() and finishReload() avoid a second read.
rt::Task<void> CleaningHistory::opening(std::shared_ptr<State> state, Uuid id) {
    std::set<Uuid> busy = state->opening.get();
    busy.insert(id);
    state->opening.set(std::move(busy));
    std::string home = state->home;
    auto open = state->services.open;
    auto reading =
        rt::offMain([open, home, id] { return prepare(open ? open(home, id) : Loaded{}); });
    Prepared loaded = co_await reading;
    // Fetched again because other rows may have started or ended during the wait. If A and B are
    // both being read, writing back A's old copy could lose B's mark or bring back one already
    // taken away.
    busy = state->opening.get();
    busy.erase(id);
    state->opening.set(std::move(busy));
    // The record is stored even if the row was collapsed meanwhile, ready for the next time. A
    // record that was not found changes nothing here.
    if (auto found = loaded.opened.find(id); found != loaded.opened.end()) {
        std::map<Uuid, std::shared_ptr<const OpenRecord>> opened = state->opened.get();
        opened.insert_or_assign(id, std::move(found->second));
        state->opened.set(std::move(opened));
    }
    // Only sets a message; a successful read leaves an earlier notice standing.
    if (loaded.error) {
        state->errorMessage.set("History could not be loaded: " + *loaded.error);
    }
    state->styleControls();
}

// A failed command "purge" with the message "disk full" gives "purge · failed · Not restorable ·
// disk full". A missing or empty message leaves off the last part.
std::string CleaningHistory::commandLine(const CleanupRecord::Command& command) {
    std::string line =
        command.name + " · " + (command.succeeded ? "completed" : "failed") + " · Not restorable";
    if (command.message && !command.message->empty()) {
        line += " · " + *command.message;
    }
    return line;
}

Node CleaningHistory::header() {
    Node icon = row(VerticalAlignment::bottom, 2,
                    {rectangle(historyGreen).size(3, 7).cornerRadius(1),
                     rectangle(historyGreen).size(3, 12).cornerRadius(1),
                     rectangle(historyGreen).size(3, 5).cornerRadius(1)});
    Frame iconFrame{.width = 16, .height = 14, .verticalAlignment = VerticalAlignment::bottom};
    // Read once, so the button's title and its disabled state agree within a render. reload() has
    // its own check as well.
    bool loading = state_->loading.get();
    return row(VerticalAlignment::center, 10,
               {std::move(icon).frame(iconFrame),
                ui::text("Cleaning History")
                    .font(17, Weight::semibold)
                    .colour(Palette::white)
                    .fixedSize(),
                spacer(),
                button(loading ? "Refreshing…" : "Refresh", [this] { reload(); })
                    .colour(Palette::muted)
                    .disabled(loading),
                button("Close",
                       [this] {
                           // Without a dismiss hook the button does nothing.
                           if (state_->hooks.dismiss) {
                               state_->hooks.dismiss();
                           }
                       })})
        .padding(Edges::symmetric(16, 12))
        .fillWidth();
}

// The spacers above and below hold the message in the middle of the window's free height.
Node CleaningHistory::status(const std::string& message) const {
    return column(Alignment::center, 0,
                  {spacer(), ui::text(message).font(14).colour(Palette::muted), spacer()})
        .frame(filling());
}

Node CleaningHistory::statLabel(const std::string& caption) const {
    return ui::text(caption).font(11, Weight::semibold).colour(Palette::muted);
}

namespace {

Node card(Node content) {
    return std::move(content)
        .padding(16)
        .fillWidth(Alignment::leading)
        .background(CleaningHistory::cardFill)
        .cornerRadius(12);
}

}  // namespace

// The 30-day total with the daily chart below it. Both come from the same summary, so they change
// together when a load is applied.
Node CleaningHistory::heroCard() {
    const LinuxHistorySummary& summary = state_->summary.get();
    return card(column(
        Alignment::leading, 6,
        {statLabel("FREED IN THE LAST 30 DAYS"),
         row(VerticalAlignment::bottom, 8,
             {ui::text(text::formatByteCount(summary.last30Bytes))
                  .font(34, Weight::bold)
                  .colour(Palette::white)
                  .fixedSize(),
              ui::text(summary.acrossText).font(14).colour(Palette::muted).fixedSize(), spacer()}),
         chart().padding(Edges{8, 0, 0, 0})}));
}

Node CleaningHistory::statCard(const std::string& title, const std::string& value,
                               const Colour& valueColour, const std::string& detail) const {
    return card(column(
        Alignment::leading, 4,
        {statLabel(title), ui::text(value).font(24, Weight::bold).colour(valueColour).fixedSize(),
         ui::text(detail).font(12).colour(Palette::muted).fixedSize(false, true)}));
}

Node CleaningHistory::statsRow() {
    const LinuxHistorySummary& summary = state_->summary.get();
    return row(VerticalAlignment::top, 14,
               {statCard("ALL-TIME FREED", text::formatByteCount(summary.allTimeBytes),
                         historyGreen, summary.recordedText),
                statCard("BIGGEST SINGLE CLEANUP", text::formatByteCount(summary.biggestBytes),
                         Palette::white, summary.biggestDetail)})
        .fillWidth();
}

// Lists the cleanups under a heading. Each entry is keyed by its record's id, so a new cleanup at
// the top gets its own widgets and the older rows keep theirs.
Node CleaningHistory::recentCard() {
    std::vector<Node> rows;
    rows.push_back(statLabel("RECENT CLEANUPS").padding(16));
    // Only the entries after the first have a divider above them, so no line stands directly under
    // the heading.
    bool first = true;
    std::vector<Node> entries;
    for (const auto& entry : state_->summary->rows) {
        entries.push_back(column(Alignment::leading, 0, {when(!first, divider()), recentRow(entry)})
                              .fillWidth(Alignment::leading)
                              .key(entry.id.string()));
        first = false;
    }
    rows.push_back(group(std::move(entries)));
    return column(Alignment::leading, 0, std::move(rows))
        .fillWidth(Alignment::leading)
        .background(cardFill)
        .cornerRadius(12);
}

// One cleanup: a summary line and, when expanded, its details. An expanded row whose record is
// neither there nor being read, because it was not found or failed to load, shows the summary line
// alone.
Node CleaningHistory::recentRow(const LinuxHistorySummary::Row& entry) {
    bool open = state_->expanded->count(entry.id) > 0;
    // Holds a share in the record, so the details built from it keep it alive when a reload
    // replaces the map.
    std::shared_ptr<const OpenRecord> record;
    if (open) {
        if (auto found = state_->opened->find(entry.id); found != state_->opened->end()) {
            record = found->second;
        }
    }
    // False when a record is at hand, so a reload does not swap visible details for the loading
    // line.
    const bool reading = open && !record && state_->opening->count(entry.id) > 0;
    // The button keeps this copy; entry refers into the summary, which the next load replaces.
    Uuid id = entry.id;
    return column(Alignment::leading, 8,
                  {row(VerticalAlignment::top, 12,
                       {column(Alignment::leading, 2,
                               {ui::text(entry.relativeTime)
                                    .font(15, Weight::semibold)
                                    .colour(Palette::white),
                                ui::text(entry.categories)
                                    .font(13)
                                    .colour(Palette::muted)
                                    .fixedSize(false, true)}),
                        gap(8),
                        button(open ? "Hide record" : "View record", [this, id] { toggle(id); })
                            .colour(Palette::white),
                        ui::text(text::formatByteCount(entry.bytes))
                            .font(15, Weight::semibold)
                            .colour(entry.bytes >= 1 ? historyGreen : Palette::muted)
                            .fixedSize()
                            .frame(sizeColumn())})
                       .fillWidth(Alignment::leading),
                   when(reading, ui::text("Loading record…").font(12).colour(Palette::muted)),
                   when(record != nullptr, record != nullptr ? recordDetail(record) : nothing())})
        .padding(Edges::symmetric(16, 10))
        .fillWidth(Alignment::leading);
}

// One item of a record with its state and, where possible, a button to restore it. The restorable
// ids must be sorted, which prepare() sees to.
Node CleaningHistory::recordItem(const CleanupRecord::Item& item, const Uuid& recordID,
                                 const std::vector<Uuid>& restorable) {
    // While an item is being restored, the Restore buttons of all items are disabled, and only
    // that item's button reads "Restoring…".
    const std::optional<Uuid>& busy = state_->busyItem.get();
    // The record says what was done at the time; this tells whether the item could still be found
    // in the Trash when the record was read.
    bool inTrash = std::binary_search(restorable.begin(), restorable.end(), item.id);
    std::string stateText;
    switch (item.state) {
        case ItemState::trashed:
            stateText = inTrash ? "In Trash" : "No longer in Trash";
            break;
        case ItemState::deleted:
            stateText = "Permanently deleted";
            break;
        case ItemState::restored:
            stateText = "Restored";
            break;
        case ItemState::failed:
            stateText = "Failed";
            break;
    }
    // All three are needed. A trashed item that has since left the Trash reads "No longer in
    // Trash" and gets no button.
    bool offersRestore = item.state == ItemState::trashed && item.trashIdentifier && inTrash;
    // The text node below is built even when when() leaves it out, so the message is tested again
    // there before it is dereferenced.
    bool message = item.message && !item.message->empty();
    return column(
               Alignment::leading, 2,
               {row(VerticalAlignment::top, 8,
                    {column(Alignment::leading, 2,
                            {ui::text(item.categoryName + " · " + stateText)
                                 .font(13, Weight::semibold)
                                 .colour(Palette::white)
                                 .fixedSize(false, true),
                             ui::text(item.originalPath)
                                 .font(12)
                                 .colour(Palette::muted)
                                 .fixedSize(false, true),
                             when(message, ui::text(message ? *item.message : "")
                                               .font(12)
                                               .colour(Palette::warning)
                                               .fixedSize(false, true))}),
                     gap(8),
                     // The button holds its item only, never the whole record.
                     when(offersRestore, button(busy == item.id ? "Restoring…" : "Restore",
                                                [this, item, recordID] { restore(item, recordID); })
                                             .colour(Palette::white)
                                             .disabled(busy.has_value()))})
                    .fillWidth(Alignment::leading)})
        .fillWidth(Alignment::leading);
}

// The details of an expanded record: its items, then its commands, then what was skipped. Parts
// with nothing in them are left out.
Node CleaningHistory::recordDetail(const std::shared_ptr<const OpenRecord>& opened) {
    // A record may hold thousands of items: only those in sight are made.
    // The list shares the open record's items, never a copy of them, so a
    // render while it is open copies none of a quarter of a million items.
    // A record's items never move among themselves: a row is its place, and
    // the list keys none of them.
    const CleanupRecord& record = opened->record;
    Uuid recordID = record.id;
    // The pointer to the items shares ownership of the whole open record, so the list stays valid
    // after the State lets the record go. The row function holds the record too, for its
    // restorable ids.
    Node items = lazyForEach(
        std::shared_ptr<const std::vector<CleanupRecord::Item>>(opened, &record.items), byPlace,
        [this, recordID, opened](const CleanupRecord::Item& item) {
            return recordItem(item, recordID, opened->restorable);
        },
        10);
    // Unlike the items, the commands are all built on every render, keyed by their own ids.
    std::vector<Node> commands;
    for (const auto& command : record.commands) {
        commands.push_back(ui::text(commandLine(command))
                               .font(13)
                               .colour(command.succeeded ? Palette::muted : Palette::warning)
                               .fixedSize(false, true)
                               .key(command.id));
    }
    // Two skipped entries give "Skipped 2 items:" followed by two lines, all in one text node.
    std::string skipped;
    if (!record.skipped.empty()) {
        skipped = "Skipped " + std::to_string(record.skipped.size()) + " items:";
        for (const auto& line : record.skipped) {
            skipped += "\n" + line;
        }
    }
    return column(
               Alignment::leading, 10,
               {when(!record.items.empty(), std::move(items)), group(std::move(commands)),
                when(!skipped.empty(),
                     ui::text(skipped).font(12).colour(Palette::warning).fixedSize(false, true))})
        .padding(Edges{4, 0, 0, 0})
        .fillWidth(Alignment::leading);
}

// The grid lines and bars share one plot area, with the dates below it and the byte labels beside
// it. Lines, bars and labels all use plotHeight, which is what makes them line up.
Node CleaningHistory::chart() const {
    Node plot = layers(Alignment::center, VerticalAlignment::bottom, {gridLines(), bars()})
                    .height(plotHeight)
                    .fillWidth();
    return row(VerticalAlignment::top, 8,
               {column(Alignment::leading, 6, {std::move(plot), dateAxis()}).fillWidth(), yAxis()})
        .fillWidth();
}

// Draws one line per tick from the top down, with spacers between that spread them over the plot's
// height. The tick values serve as keys, so they have to differ from one another.
Node CleaningHistory::gridLines() const {
    const auto& ticks = state_->summary->ticks;
    std::vector<Node> lines;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Reads the ticks backwards, as the last belongs at the top: of three ticks, i = 0 takes
        // the one at index 2.
        const auto& tick = ticks[ticks.size() - 1 - i];
        lines.push_back(rectangle(gridLine).height(1).fillWidth().key(std::to_string(tick.bytes)));
        // No spacer follows the last line, so it ends on the plot's bottom edge. Three ticks make
        // two spacers.
        if (i + 1 < ticks.size()) {
            lines.push_back(spacer().key("after " + std::to_string(tick.bytes)));
        }
    }
    Frame frame{
        .height = plotHeight, .maxWidth = infinity, .verticalAlignment = VerticalAlignment::top};
    return column(Alignment::center, 0, std::move(lines)).frame(frame);
}

Node CleaningHistory::bars() const {
    // Every day takes an equal share of the plot's width (GTK shares the
    // room among the expanding columns), three points apart, two at least.
    std::vector<Node> days;
    for (const auto& day : state_->summary->days) {
        // This name hides the function column within the loop, hence ui::column below.
        Frame column{.height = plotHeight, .minWidth = 2, .maxWidth = infinity};
        // A day with at least one byte gets a bar no lower than 3, so a height worked out as 1.2
        // is still seen. A day with none keeps its empty column, which holds the other days in
        // place.
        Node bar = when(day.bytes >= 1, rectangle(historyGreen)
                                            .height(std::max(plotHeight * day.fraction, 3.0))
                                            .fillWidth()
                                            .cornerRadius(2));
        days.push_back(ui::column(Alignment::center, 0, {spacer(), std::move(bar)})
                           .frame(column)
                           .key(std::to_string(day.day.sinceReferenceDate)));
    }
    return row(VerticalAlignment::bottom, 3, std::move(days)).height(plotHeight).fillWidth();
}

// Only days with an axis label count here, and the labels found share the width equally instead of
// standing exactly under their bars.
Node CleaningHistory::dateAxis() const {
    std::vector<std::string> labels;
    for (const auto& day : state_->summary->days) {
        if (!day.axisLabel.empty()) {
            labels.push_back(day.axisLabel);
        }
    }
    std::vector<Node> texts;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Three labels are set leading, centred and trailing, so the outer two meet the ends of
        // the plot. A single label is leading.
        Alignment alignment = labels.size() < 2 || i == 0 ? Alignment::leading
                              : i + 1 == labels.size()    ? Alignment::trailing
                                                          : Alignment::center;
        texts.push_back(ui::text(labels[i])
                            .font(11)
                            .colour(Palette::muted)
                            .fixedSize()
                            .fillWidth(alignment)
                            .key(std::to_string(i)));
    }
    return row(VerticalAlignment::center, 0, std::move(texts)).fillWidth();
}

// Uses the same reversed order and spacers as gridLines(), so each label keeps to the height of
// its line. A change to one needs the same change in the other.
Node CleaningHistory::yAxis() const {
    const auto& ticks = state_->summary->ticks;
    std::vector<Node> labels;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const auto& tick = ticks[ticks.size() - 1 - i];
        labels.push_back(ui::text(tick.label)
                             .font(11)
                             .colour(Palette::muted)
                             .fixedSize()
                             .key(std::to_string(tick.bytes)));
        if (i + 1 < ticks.size()) {
            labels.push_back(spacer().key("after " + std::to_string(tick.bytes)));
        }
    }
    // The plot's height: the zero label ends on the plot's bottom line, above
    // the date labels.
    return column(Alignment::trailing, 0, std::move(labels)).height(plotHeight);
}

// Builds the whole window from the State on each render: the header, a message if there is one,
// and one of three contents. The onAppear at the end is what sets off the first load.
Node CleaningHistory::body() {
    Frame window = filling();
    window.minWidth = 700;
    window.idealWidth = 760;
    window.minHeight = 620;
    window.idealHeight = 720;

    Node content;
    // Checked first, because the records are also empty before the first load, and the window
    // would otherwise claim that no cleaning was recorded.
    if (!state_->hasLoaded.get()) {
        content = status("Loading history…");
    } else if (!state_->records->empty()) {
        content = scroll(column(Alignment::center, 14, {heroCard(), statsRow(), recentCard()})
                             .padding(16)
                             .fillWidth())
                      .frame(filling());
    } else {
        content = column(Alignment::center, 8,
                         {spacer(),
                          ui::text("No cleanings recorded yet.")
                              .font(18, Weight::semibold)
                              .colour(Palette::white),
                          ui::text("Statistics will appear here after your first clean.")
                              .font(14)
                              .colour(Palette::muted),
                          spacer()})
                      .frame(filling());
    }
    const std::string& notice = state_->errorMessage.get();
    // The content's key changes with its kind, so going from loading to empty, both of them
    // columns, replaces the widgets instead of reusing them by place.
    return column(Alignment::center, 0,
                  {header(), divider(),
                   when(!notice.empty(), ui::text(notice)
                                             .font(13)
                                             .colour(Palette::warning)
                                             .fixedSize(false, true)
                                             .padding(Edges::symmetric(16, 8))
                                             .fillWidth(Alignment::leading)),
                   std::move(content).key(!state_->hasLoaded.get()   ? "loading"
                                          : state_->records->empty() ? "empty"
                                                                     : "cards")})
        .frame(window)
        .background(Palette::background)
        .colourScheme(ColourScheme::dark)
        .textScale(settings::textScale(state_->fontSize.get()))
        .onAppear([this] { appeared(); });
}

}  // namespace quorvel
