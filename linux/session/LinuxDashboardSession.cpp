/*
 * Does the blocking work behind the dashboard: cleaning estimates, the recheck before a clean-up,
 * footer and build captions, the history stamp and the storage notification. An estimate runs two
 * plans, one for the selected rows and one for Quick Clean. For each it fetches the parts the memo
 * kept, drops those whose recorded reads no longer match the disk, plans only the gaps and joins
 * all parts into figures. The memo's mutex guards its maps but is not held while planning, so
 * parts are shared pointers to constant plans. Notifications take a separate process-wide lock.
 */
#include "linux/session/LinuxDashboardSession.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/BuildTimingHistory.hpp"
#include "core/ByteCount.hpp"
#include "core/CleanCancellation.hpp"
#include "core/FileScanEngine.hpp"
#include "linux/automation/LinuxBackgroundScan.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupReads.hpp"
#include "linux/cleanup/LinuxQuickClean.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxLocalModelCleanup.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"
#include "linux/scan/LinuxDiskSpace.hpp"
#include "linux/session/LinuxScanCollection.hpp"
#include "platform/rt/MapLimit.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "platform/rt/Spawn.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

// The id alone tells a model row. Such rows stay out of the file plans, and the model inventory
// gives their bytes instead.
bool isModelRow(std::string_view id) {
    return LinuxLocalModels::modelID(id).has_value();
}

// A function-local static is built on first use, and C++ makes that step thread-safe, so every
// caller in the process gets the same lock.
std::mutex& notificationMutex() {
    static std::mutex mutex;
    return mutex;
}

// What an estimate takes of a plan.
struct PlanFigures {
    // The total is always filled; the split by category stays empty unless planFigures is asked
    // for it.
    std::int64_t bytes = 0;
    std::map<std::string, std::int64_t> byCategory;
};

// What an estimate reads of a row's part: its entries' paths, sizes and
// categories, and what its planning read. Kept for thousands of rows, the
// rest of each entry would weigh more than all of that.
LinuxCleanupPlan figuresOf(LinuxCleanupPlan part) {
    // The part comes in by value and its strings are moved out, so a caller hands over a plan it
    // no longer needs.
    LinuxCleanupPlan figures;
    figures.entries.reserve(part.entries.size());
    for (auto& entry : part.entries) {
        LinuxCleanupEntry& kept = figures.entries.emplace_back();
        kept.categoryID = std::move(entry.categoryID);
        kept.url = std::move(entry.url);
        kept.canonicalPath = std::move(entry.canonicalPath);
        kept.sizeBytes = entry.sizeBytes;
    }
    // The reads have to travel with the figures: dropChanged discards a part that has none, so
    // without them nothing could be reused.
    figures.reads = std::move(part.reads);
    return figures;
}

using Memo = LinuxDashboardSession::EstimateMemo;

// One plan of an estimate: the rows it plans, and the part memo keeps of
// each, none where it keeps none.
struct Planning {
    // Rows and parts run in parallel: parts[i] belongs to rows[i], and a null part means that row
    // still has to be planned.
    Memo::Plan which;
    Memo::Context context;
    std::vector<FileScanSnapshot> rows;
    std::vector<Memo::Part> parts;
};

// Only selected rows with an actionable rule get a place in the planning. The context is moved in
// first, so the lookup below must use planning.context and not the emptied parameter.
Planning keptParts(Memo* memo, Memo::Plan which, Memo::Context context,
                   const std::vector<FileScanSnapshot>& rows) {
    Planning planning{which, std::move(context), {}, {}};
    for (const auto& row : rows) {
        if (row.isSelected() && row.rule().isActionable) {
            planning.rows.push_back(row);
        }
    }
    // Without a memo the list still gets one null per row, which makes planFigures plan them all.
    planning.parts = memo != nullptr ? memo->find(which, planning.context, planning.rows)
                                     : std::vector<Memo::Part>(planning.rows.size());
    return planning;
}

// Drops the kept parts whose reads differ from the disk now, each looked at
// once however many plans keep it, in pieces (one cache's reads can
// outnumber all the others'); the others are the disk's as it is.
void dropChanged(std::vector<Planning*> plannings) {
    // Keyed by address, so reads that two parts share are queued for checking once.
    std::set<const LinuxCleanupReads*> seen;
    std::vector<std::pair<const LinuxCleanupReads*, std::size_t>> pieces;
    for (const Planning* planning : plannings) {
        for (const auto& part : planning->parts) {
            if (part && part->reads && seen.insert(part->reads.get()).second) {
                for (std::size_t piece = 0; piece < part->reads->pieces(); ++piece) {
                    pieces.emplace_back(part->reads.get(), piece);
                }
            }
        }
    }
    // The answers come back in the order of the pieces, so one index serves both lists below.
    const std::vector<bool> unchanged =
        mapLimit(pieces, 8, [](const auto& piece) { return piece.first->unchanged(piece.second); });
    // One changed piece condemns the whole part: with three pieces and only the second changed,
    // the part is planned again in full.
    std::set<const LinuxCleanupReads*> changed;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!unchanged[i]) {
            changed.insert(pieces[i].first);
        }
    }
    for (Planning* planning : plannings) {
        for (auto& part : planning->parts) {
            // A part without reads cannot be compared with the disk, so it is dropped as well.
            if (part && (!part->reads || changed.count(part->reads.get()) != 0)) {
                // This clears only the planning's own pointer. The memo's entry stays until keep
                // replaces it or a new context clears the map.
                part = nullptr;
            }
        }
    }
}

// The figures of one plan of the rows: the parts kept are reused, the others
// planned (and kept, unless planning stopped: a part planned while it
// stopped may lack entries).
PlanFigures planFigures(
    Memo* memo, Planning planning,
    const std::function<std::shared_ptr<const std::vector<FileScanRule>>()>& rules,
    const LinuxCleanup::PlanOptions& options, bool byCategory) {
    using Part = Memo::Part;
    std::vector<Part>& parts = planning.parts;
    std::vector<FileScanSnapshot> missing;
    // Maps a place among the missing rows back to its place among all rows. With rows A, B, C and
    // only B kept, missing is {A, C} and missingAt is {0, 2}, so the second fresh plan lands in
    // parts[2].
    std::vector<std::size_t> missingAt;
    for (std::size_t i = 0; i < planning.rows.size(); ++i) {
        if (!parts[i]) {
            missing.push_back(planning.rows[i]);
            missingAt.push_back(i);
        }
    }
    if (missing.empty() && options.shared) {
        // The plans' share learns that this one plans none of its rows.
        options.shared->join({});
    }
    if (!missing.empty()) {
        // The rules are asked for only here, so when every part was kept the Quick Clean plan does
        // not build the catalog's rules at all.
        std::vector<LinuxCleanupPlan> fresh = LinuxCleanup::planRows(
            missing, *rules(), planning.context.home, planning.context.projectRoots, options);
        std::vector<Part> made;
        made.reserve(fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            made.push_back(
                std::make_shared<const LinuxCleanupPlan>(figuresOf(std::move(fresh[i]))));
            // Every gap must be filled even when planning was stopped, because the join below
            // reads one plan per row. This relies on planRows returning one plan for each missing
            // row, in order.
            parts[missingAt[i]] = made.back();
        }
        // Asked after planning has returned, so a stop that came midway is noticed too.
        if (memo != nullptr && !CleanCancellation::shouldStop()) {
            memo->keep(planning.which, planning.context, missing, made);
        }
    }
    // These pointers only borrow: parts owns the plans and has to stay unchanged until the loop
    // below is done.
    std::vector<const LinuxCleanupPlan*> joined;
    joined.reserve(parts.size());
    for (const auto& part : parts) {
        joined.push_back(part.get());
    }
    PlanFigures figures;
    // Sizes are added over the join of all parts and not part by part, which is what makes the
    // result equal to one plan of all the rows. Each pair holds the part's index and the entry's
    // index within it.
    for (const auto& [part, at] : LinuxCleanup::joinedEntries(joined)) {
        const LinuxCleanupEntry& entry = joined[part]->entries[at];
        figures.bytes = addBytes(figures.bytes, entry.sizeBytes);
        if (byCategory) {
            // A category seen for the first time starts at zero here.
            std::int64_t& bytes = figures.byCategory[entry.categoryID];
            bytes = addBytes(bytes, entry.sizeBytes);
        }
    }
    return figures;
}

}  // namespace

// Call it with mutex_ held, and use the reference only while it is: it may clear the map and hands
// out the live one. The rules compare by pointer, so an equal list in a new object still counts as
// another context.
LinuxDashboardSession::EstimateMemo::Parts& LinuxDashboardSession::EstimateMemo::parts(
    Plan plan, const Context& context) {
    Parts& parts = plan == Plan::selection ? selection_ : quick_;
    if (!(parts.context == context)) {
        parts.context = context;
        parts.byID.clear();
    }
    return parts;
}

std::vector<LinuxDashboardSession::EstimateMemo::Part> LinuxDashboardSession::EstimateMemo::find(
    Plan plan, const Context& context, const std::vector<FileScanSnapshot>& rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Even a lookup can empty the map, when the context differs from the one before.
    const Parts& kept = parts(plan, context);
    std::vector<Part> found(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto at = kept.byID.find(rows[i].id());
        // The same id is not enough. A row measured anew since its part was kept gets no part and
        // is planned again.
        if (at != kept.byID.end() && at->second.row.measuredAs(rows[i])) {
            found[i] = at->second.part;
        }
    }
    return found;
}

void LinuxDashboardSession::EstimateMemo::keep(Plan plan, const Context& context,
                                               const std::vector<FileScanSnapshot>& rows,
                                               const std::vector<Part>& found) {
    std::lock_guard<std::mutex> lock(mutex_);
    Parts& kept = parts(plan, context);
    // Stops at the shorter list, so a row without a part is not stored.
    for (std::size_t i = 0; i < rows.size() && i < found.size(); ++i) {
        kept.byID.insert_or_assign(rows[i].id(), Kept{rows[i], found[i]});
    }
}

LinuxDashboardSession::HistoryStamp LinuxDashboardSession::readHistoryStamp(
    const std::string& home) {
    HistoryStamp stamp;
    // O_DIRECTORY and O_NOFOLLOW make the open fail when the last path component is a file or a
    // link. That gives the same stamp as a missing folder.
    const int folder = ::open(LinuxCleanHistory::directory(home).c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return stamp;
    }
    // On success the listing owns the descriptor and closedir closes it. On failure it is still
    // ours and must be closed by hand.
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return stamp;
    }
    // Set apart from the hash so that an empty folder, {true, 0}, differs from one that could not
    // be opened, {false, 0}.
    stamp.exists = true;
    // Only the records count: the summaries beside them and the lock of a
    // running clean-up are written by reading the history, and counting them
    // would make every reload look like a clean-up of another program.
    // Order-free: the sum of each record's FNV-1a hash of name and inode.
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.' || !name.ends_with(".json")) {
            continue;
        }
        std::uint64_t hash = 14695981039346656037ull;
        // Continues from the current hash at each call, so name and inode feed one value. The
        // unsigned multiplication wraps around, as the hash intends.
        auto mix = [&hash](const void* data, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i) {
                hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
            }
        };
        mix(name.data(), name.size());
        // Widened to a fixed 64 bits, so that eight bytes are hashed whatever the width of ino_t.
        const auto inode = static_cast<std::uint64_t>(entry->d_ino);
        mix(&inode, sizeof inode);
        stamp.entries += hash;
    }
    ::closedir(listing);
    return stamp;
}

LinuxDashboardSession::FooterFigures LinuxDashboardSession::loadFooter(const std::string& home) {
    FooterFigures figures;
    // Read outside the try block, so an unreadable history does not cost the free space figure.
    figures.freeDiskBytes = LinuxDiskSpace::availableBytes(home);
    std::vector<CleanupRecordSummary> records;
    try {
        records = LinuxCleanHistory::loadSummaries(home);
    } catch (const std::exception&) {
        records.clear();  // an unreadable history shows as an empty one
    }
    figures.totalSavedBytes = LinuxDashboardFooter::totalSavedBytes(records);
    // Takes the front as the latest clean-up, which relies on loadSummaries listing the newest
    // record first. With no records the field stays empty.
    if (!records.empty()) {
        figures.lastCleanRecord = records.front();
    }
    return figures;
}

LinuxDashboardSession::Rechecked LinuxDashboardSession::recheck(const RecheckRequest& request,
                                                                const RecheckProgress& progress) {
    // What the preparation measured, measured again: its rules, no collector's.
    LinuxScanCollection::Request collection;
    collection.home = request.home;
    collection.environment = request.environment;
    collection.selection = request.selection;
    // The lambda holds the request by reference, which works because collect runs and returns
    // within this call.
    collection.collectors.catalog = [&request](const Environment&) { return request.rules; };
    // Empty functions leave projects and inventory without a collector of their own; the request's
    // rules stand in for the catalog.
    collection.collectors.projects = {};
    collection.collectors.inventory = {};
    collection.collectors.commands = request.commandRows;
    collection.modelsWithRules = true;
    collection.checks.measuring = progress.measuring;
    collection.checks.measured = progress.measured;
    LinuxScanCollection::Collected collected = LinuxScanCollection::collect(collection);
    Rechecked rechecked;
    // Rows that may not be cleaned are unselected before prepare sees them, so fresh and work
    // agree on what is selected.
    rechecked.fresh = LinuxScanCollection::unselectUncleanable(std::move(collected.rows));
    rechecked.inventory = std::move(collected.inventory).value_or(LocalModelInventory{});
    // Reads fresh and inventory from the result being built, so both must be filled before this
    // call.
    rechecked.work = LinuxCleanRun::prepare(rechecked.fresh, request.rules, rechecked.inventory,
                                            request.home, request.projectRoots,
                                            {.excludedFolders = request.excluded,
                                             .progress = progress.planning,
                                             .projectProgress = progress.projects});
    return rechecked;
}

std::map<std::string, std::string> LinuxDashboardSession::readBuildTimes(
    const std::vector<FileScanRule>& rules, const std::string& home) {
    std::map<std::string, std::string> captions;
    for (const auto& rule : rules) {
        if (!rule.projectArtifact) {
            continue;
        }
        // If two rules share an id, the later one's caption wins.
        if (auto record = BuildTimingHistory::recorded(*rule.projectArtifact, home)) {
            captions.insert_or_assign(rule.id, record->caption());
        }
    }
    return captions;
}

// Wraps the planning in a stop test that the code below it can poll. A request with revision 7
// stops once the latest is 8; any difference counts, not only a higher number.
LinuxDashboardSession::CleaningEstimate LinuxDashboardSession::computeCleaningEstimates(
    const EstimateRequest& request) {
    // Each selection change asks for a new estimate: one that nothing will
    // show stops, rather than walk the selection beside its successor.
    auto stop = [latest = request.latestRevision, revision = request.revision] {
        return (latest && latest->load() != revision) || rt::ProcessJobs::ending() ||
               rt::isCancelled();
    };
    return CleanCancellation::withStopPredicate(stop, [&request] { return estimate(request); });
}

// The caller installs the stop test first, since planFigures asks it before keeping new parts.
LinuxDashboardSession::CleaningEstimate LinuxDashboardSession::estimate(
    const EstimateRequest& request) {
    std::vector<FileScanSnapshot> fileRows;
    for (const auto& row : request.rows) {
        // Commands and models are priced on their own further down; planning them here too would
        // count them twice.
        if (!LinuxCommandCatalog::isCommand(row.id()) && !isModelRow(row.id())) {
            fileRows.push_back(row);
        }
    }
    std::vector<FileScanSnapshot> quickRows;
    // Quick Clean does not depend on the user's selection. Its rows are marked selected because
    // keptParts skips the unselected ones.
    for (const auto& row : LinuxQuickClean::eligible(request.rows)) {
        quickRows.push_back(row.selecting(true));
    }

    LinuxCleanup::PlanOptions options;
    options.listFolder = request.listFolder;
    // Reads serve only to check a kept part later, so without a memo there is no use in collecting
    // them.
    options.keepReads = request.memo != nullptr;
    // A row both plans take under the same rule (a selected Safe cache) is
    // planned once.
    options.shared = std::make_shared<LinuxCleanup::SharedPlanning>(2);
    // Quick Clean may only touch the static catalog's own locations.
    Planning quickPlanning = keptParts(request.memo.get(), EstimateMemo::Plan::quick,
                                       {.rules = nullptr,
                                        .home = request.home,
                                        .projectRoots = {},
                                        .environment = request.environment},
                                       quickRows);
    // The contexts differ on purpose. The Quick Clean one leaves out the rules and the project
    // roots, so a new rule list forgets the selection's parts but not the quick ones; it holds the
    // environment because its catalog rules are built from that.
    Planning manualPlanning = keptParts(request.memo.get(), EstimateMemo::Plan::selection,
                                        {.rules = request.rules,
                                         .home = request.home,
                                         .projectRoots = request.projectRoots,
                                         .environment = {}},
                                        fileRows);
    // Has to come before the spawn, while this thread still owns both plannings. Checking them
    // together lets reads they share be looked at once.
    dropChanged({&quickPlanning, &manualPlanning});
    // The task borrows quickPlanning and options from this frame and empties the first. Neither
    // may be touched until the join below, apart from the options that both plans read.
    auto quick = rt::spawn([&request, &quickPlanning, &options] {
        return planFigures(
            request.memo.get(), std::move(quickPlanning),
            [&request] {
                return std::make_shared<const std::vector<FileScanRule>>(
                    LinuxCatalog::rules(request.environment));
            },
            options, true);
    });
    // Runs on this thread beside the task, so the two can split the planning of rows they have in
    // common.
    const PlanFigures manualPlan = planFigures(
        request.memo.get(), std::move(manualPlanning), [&request] { return request.rules; },
        options, false);
    const PlanFigures quickPlan = quick.join();

    std::int64_t commandBytes = 0;
    std::set<std::string> selectedIDs;
    std::vector<FileScanSnapshot> nonModelRows;
    for (const auto& row : request.rows) {
        if (row.isSelected()) {
            // Holds the ids of all selected rows, not just models; the model plan gets the set as
            // it is.
            selectedIDs.insert(row.id());
            if (LinuxCommandCatalog::isCommand(row.id())) {
                commandBytes = addBytes(commandBytes, row.sizeBytes());
            }
        }
        if (!isModelRow(row.id())) {
            nonModelRows.push_back(row);
        }
    }
    const std::int64_t modelBytes =
        request.inventory
            ? LinuxLocalModelCleanup::plan(*request.inventory, selectedIDs).estimatedBytes
            : 0;

    CleaningEstimate estimate;
    estimate.revision = request.revision;
    const std::int64_t manualBytes = manualPlan.bytes;
    // The three sums cover separate kinds of rows: files, commands and models.
    estimate.selectedReadyBytes = addBytes(addBytes(manualBytes, commandBytes), modelBytes);
    estimate.quickReadyBytes = quickPlan.bytes;
    estimate.quickReadyByCategory = quickPlan.byCategory;
    // A selected row inside another is planned once, as the outer one.
    std::vector<FileScanEngine::Located> located;
    located.reserve(nonModelRows.size());
    for (const auto& row : nonModelRows) {
        located.push_back({&row.paths(), row.isSelected()});
    }
    const std::vector<bool> inside = FileScanEngine::selectedInsideOthers(located);
    for (std::size_t i = 0; i < nonModelRows.size(); ++i) {
        if (inside[i]) {
            // With a selected folder of 100 bytes and a selected row of 30 inside it, the total
            // must be 100 and not 130, so the inner row is unselected in this local copy.
            nonModelRows[i] = nonModelRows[i].selecting(false);
        }
    }
    const std::int64_t selectedBytes = FileScanEngine::totals(nonModelRows).selectedBytes;
    // What was measured as selected but not planned. With 500 selected, 300 planned and 50 from
    // commands, 150 is unavailable. Models are in neither side, and the floor at zero covers a
    // plan that finds more than the scan measured.
    estimate.unavailableSelectedBytes = std::max<std::int64_t>(
        0, subtractBytes(subtractBytes(selectedBytes, manualBytes), commandBytes));
    return estimate;
}

// The lock is held while notify runs, and std::mutex is not recursive, so a notifier must not call
// this function again.
bool LinuxDashboardSession::deliverStorageNotification(const StorageNotification& notification,
                                                       const Notifier& notify,
                                                       const std::function<Date()>& now) {
    // Two estimates finishing together must not both pass the stamp check.
    std::lock_guard<std::mutex> lock(notificationMutex());
    const std::optional<Date> last = LinuxBackgroundScan::lastNotifiedAt(notification.home);
    // Taken once, after the lock is held: the time that passes the check is the same one that gets
    // recorded.
    const Date at = now();
    if (!LinuxBackgroundScan::shouldNotify(notification.safeBytes, notification.thresholdGB, last,
                                           at)) {
        return false;
    }
    // A failed send returns before the stamp is written, so it does not hold back the next
    // attempt.
    if (!notify(notification.title, notification.body)) {
        return false;
    }
    try {
        LinuxBackgroundScan::recordNotification(at, notification.home);
    } catch (const std::exception&) {
        // Sent all the same; the next qualifying estimate may notify again.
    }
    return true;
}

}  // namespace quorvel
