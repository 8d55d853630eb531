#include "linux/cleanup/LinuxCleanup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/CleanCancellation.hpp"
#include "core/CredentialProtection.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "core/PathResolver.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/cleanup/LinuxCleanupReads.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/cleanup/LinuxTrustedHome.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxExcludedFolders.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "platform/Paths.hpp"
#include "platform/rt/MapLimit.hpp"
#include "platform/rt/Spawn.hpp"

namespace quorvel {

namespace {

// Rows planned at a time.
constexpr int kRowLimit = 8;

// paths::parent without a copy: the folder holding path, "/" or ".".
std::string_view parentOf(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? "." : "/";
    }
    const std::string_view trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.find_last_of('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    const std::size_t keep = trimmed.find_last_not_of('/', slash);
    if (keep == std::string_view::npos) {
        return "/";
    }
    return trimmed.substr(0, keep + 1);
}

// What every row of one plan call reads.
struct PlanContext {
    PlanContext(const std::string& home, const LinuxCleanup::PlanOptions& options)
        : home(home),
          trusted(home),
          homePath(trusted.path()),
          credentials(options.credentialFolders ? options.credentialFolders(homePath)
                                                : CredentialProtection::resolveFolders(homePath)),
          listFolder(options.listFolder),
          surveyItem(options.surveyItem),
          resolvePath(options.resolvePath),
          keepReads(options.keepReads) {}

    std::string home;
    LinuxTrustedHome trusted;
    std::string homePath;
    std::vector<std::string> projectRoots;

    // Some journal of the home's history names the staging folder at path
    // (by its resolved parent, as runs write it). The journals are read at
    // the first such folder a plan meets, which few plans do.
    bool journalled(const std::string& path) const {
        std::lock_guard<std::mutex> hold(stagingLock);
        if (!staging) {
            staging = LinuxCleanHistory::stagingNamed(home);
        }
        return staging->count(paths::join(paths::resolveExistingPrefix(paths::parent(path)),
                                          paths::lastComponent(path))) != 0;
    }
    mutable std::mutex stagingLock;
    mutable std::optional<std::set<std::string>> staging;

    // Every path of the plan is tested against these, resolved once.
    CredentialProtection::Folders credentials;
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& listFolder;
    const std::function<LinuxCleanup::ItemSurvey(const std::string&)>& surveyItem;
    const std::function<std::optional<std::string>(const std::string&)>& resolvePath;
    // Each row's reads, from the planning's start.
    bool keepReads = false;
    std::int64_t startedAt = LinuxCleanupReads::now();

    // paths::resolveExistingPrefix, in one resolution where the whole path
    // resolves, as it does for every item still there.
    std::string resolved(const std::string& path, std::optional<std::string>* whole) const {
        std::optional<std::string> real = resolvePath ? resolvePath(path) : paths::realPath(path);
        std::string out = real ? paths::standardize(*real) : paths::resolveExistingPrefix(path);
        if (whole != nullptr) {
            *whole = std::move(real);
        }
        return out;
    }
};

// The folder holding the children of one listing, resolved and lstat'ed
// at the first of them: they all share it.
struct ListedParent {
    std::string path;
    std::optional<std::string> canonical;
    bool whole = false;  // canonical is the folder's resolution, not a prefix's
    std::optional<LinuxCleanup::FileMetadata> metadata;
};

// The planning of one row: its entries and its lines.
struct Planner {
    explicit Planner(const PlanContext& context)
        : context(context),
          trusted(context.trusted),
          homePath(context.homePath),
          projectRoots(context.projectRoots) {}

    const PlanContext& context;
    const LinuxTrustedHome& trusted;
    const std::string& homePath;
    const std::vector<std::string>& projectRoots;
    std::set<std::string> seen;
    LinuxCleanupPlan plan;
    std::shared_ptr<LinuxCleanupReads> reads =
        context.keepReads ? std::make_shared<LinuxCleanupReads>(context.startedAt) : nullptr;

    void refuse(std::string line) { plan.skippedPaths.push_back(std::move(line)); }

    // The lstat of path, told to the reads.
    std::optional<LinuxCleanup::FileMetadata> look(const std::string& path) {
        struct stat st {};
        const bool found = !path.empty() && ::lstat(path.c_str(), &st) == 0;
        if (reads) {
            reads->look(path, found ? &st : nullptr);
        }
        return found ? std::optional(LinuxCleanup::fileMetadata(st)) : std::nullopt;
    }

    // The project clause: a project rule's items may lie in a project root.
    bool inProjectRoot(const FileScanRule& rule, const std::string& path) const {
        return rule.id.rfind("project.", 0) == 0 && rule.tool == LinuxProjectCatalog::kTool &&
               LinuxProjectPaths::contains(path, projectRoots);
    }

    // resolved: the path's resolution where the caller has it.
    bool isProtected(const std::string& path, const std::string* resolved = nullptr) const {
        return CredentialProtection::shieldsHuggingFaceToken(path) ||
               (resolved ? CredentialProtection::isCredentialLocation(path, *resolved, homePath,
                                                                      context.credentials)
                         : CredentialProtection::isCredentialLocation(path, homePath,
                                                                      context.credentials)) ||
               LinuxCleanup::isProtectedName(paths::lastComponent(path)) ||
               LinuxProjectTrash::isVolumeTrashName(paths::lastComponent(path));
    }

    void inspect(const std::string& candidate, const std::string& root, const FileScanRule& rule,
                 const std::string& canonicalRoot, ListedParent& parent) {
        // A stopped plan holds fewer entries, never a wrong one.
        if (CleanCancellation::shouldStop()) {
            return;
        }
        const std::string name = paths::lastComponent(candidate);
        // A volume's Trash is never an item; below a root it is no news to
        // the user either, on every clean: left out without a line.
        if (candidate != root && LinuxProjectTrash::isVolumeTrashName(name)) {
            return;
        }
        // Nor is a folder another clean-up is removing for good under its
        // staging name: its run, or the history load after it, finishes it.
        // One that no journal names is finished by nothing: it stays, and
        // the user is told where, to look at it.
        if (candidate != root && LinuxCleanupJournal::isStagingName(name)) {
            if (!context.journalled(candidate)) {
                refuse(std::string(LinuxCleanup::kUnjournalledStagingLine) + candidate);
            }
            return;
        }
        const std::string refused = "Protected or changed cache item: " + candidate;
        std::string standardized = trusted.rebase(candidate);
        std::string parentPath = paths::parent(candidate);
        if (!parent.canonical || parent.path != parentPath) {
            std::optional<std::string> real;
            parent.canonical = context.resolved(parentPath, &real);
            parent.whole = real.has_value();
            parent.metadata = LinuxCleanup::fileMetadata(*parent.canonical);
            parent.path = std::move(parentPath);
        }
        // A root was looked at by planRoot.
        auto metadata = candidate == root ? LinuxCleanup::fileMetadata(candidate) : look(candidate);
        // What is no link resolves as its folder does, then its own name.
        std::optional<std::string> whole;
        std::string canonical;
        if (metadata && !metadata->isSymbolicLink && parent.whole && name != "." && name != ".." &&
            paths::join(parent.path, name) == candidate) {
            canonical = paths::join(*parent.canonical, name);
            whole = canonical;
        } else {
            canonical = context.resolved(candidate, &whole);
        }
        // The standardized path is the candidate with the resolved home's
        // spelling, so it resolves as the candidate does; the resolution of a
        // resolved path is itself. One that did not resolve whole is tested
        // as before, resolving again.
        const bool reuse = whole && paths::standardize(candidate) == candidate;
        if (!paths::isInsideOrEqual(standardized, trusted.rebase(root)) ||
            !(paths::isInside(standardized, homePath) || inProjectRoot(rule, standardized)) ||
            isProtected(standardized, reuse ? &canonical : nullptr) ||
            isProtected(canonical, reuse ? &canonical : nullptr)) {
            refuse(refused);
            return;
        }
        if (!metadata) {
            refuse(refused);
            return;
        }
        if (!metadata->isSymbolicLink &&
            (!paths::isInsideOrEqual(canonical, canonicalRoot) ||
             !(paths::isInside(canonical, homePath) || inProjectRoot(rule, canonical)))) {
            refuse(refused);
            return;
        }
        std::string key = metadata->isSymbolicLink ? standardized : canonical;
        // One walk of the item's tree tells whether it is taken whole, its
        // bytes and its fingerprint; a link's target is never looked at.
        LinuxCleanup::ItemSurvey survey;
        const std::optional<LinuxCleanupReads::Mark> walked =
            reads ? std::optional(reads->mark()) : std::nullopt;
        if (!metadata->isSymbolicLink) {
            if (context.surveyItem && reads && metadata->isDirectory) {
                reads->unsettle();  // its walk looks at nothing of ours
            }
            survey = context.surveyItem
                         ? context.surveyItem(candidate)
                         : LinuxCleanup::surveyItem(candidate, *metadata, reads.get());
            if (survey.stopped) {
                return;
            }
        }
        if (metadata->isDirectory && survey.unsafe) {
            // Its children are looked at one by one instead.
            if (walked) {
                reads->rewind(*walked);
            }
            inspectChildren(candidate, root, rule, canonicalRoot);
            return;
        }
        if (!metadata->isDirectory && !metadata->isRegularFile && !metadata->isSymbolicLink) {
            refuse("Unsupported cache item: " + candidate);
            return;
        }
        if (!seen.insert(key).second) {
            return;
        }
        LinuxCleanupEntry entry;
        entry.categoryID = rule.id;
        entry.categoryName = rule.name;
        entry.root = root;
        entry.canonicalRootPath = canonicalRoot;
        entry.url = candidate;
        entry.canonicalPath = key;
        entry.canonicalParentPath = *parent.canonical;
        if (!parent.metadata || !parent.metadata->isDirectory) {
            refuse(refused);
            return;
        }
        entry.itemID = metadata->fileID;
        entry.parentID = parent.metadata->fileID;
        entry.sizeBytes = survey.sizeBytes;
        entry.fileIdentity =
            (metadata->isSymbolicLink ? LinuxCleanup::itemIdentity(candidate) : survey.identity)
                .value_or(std::string(LinuxCleanup::kUnavailableIdentity));
        entry.isSymbolicLink = metadata->isSymbolicLink;
        entry.allowProtectedContent = false;
        plan.entries.push_back(std::move(entry));
    }

    void planRoot(const std::string& scanned, const FileScanRule& rule,
                  const std::set<std::string>& allowed) {
        // Spelled from the resolved home, so that only links below it count.
        const std::string root = trusted.rebase(scanned);
        std::string canonicalRoot = paths::resolveExistingPrefix(root);
        auto metadata = look(root);
        if (allowed.count(canonicalRoot) == 0 ||
            !(paths::isInside(canonicalRoot, homePath) || inProjectRoot(rule, canonicalRoot)) ||
            !metadata || metadata->isSymbolicLink) {
            refuse("Cache location changed, is protected, or is unavailable: " + root);
            return;
        }
        if (!metadata->isDirectory) {
            ListedParent parent;
            inspect(root, root, rule, canonicalRoot, parent);
            return;
        }
        inspectChildren(root, root, rule, canonicalRoot);
    }

    void inspectChildren(const std::string& folder, const std::string& root,
                         const FileScanRule& rule, const std::string& canonicalRoot) {
        auto children = context.listFolder ? context.listFolder(folder) : paths::listFolder(folder);
        if (!children) {
            refuse("Cannot inspect cache folder: " + folder);
            return;
        }
        ListedParent parent;
        for (const auto& child : *children) {
            inspect(paths::join(folder, child), root, rule, canonicalRoot, parent);
        }
    }
};

// Plans one selected, actionable row, or refuses it with its line; a
// project row's own safety check is the caller's.
void planRow(Planner& planner, const FileScanSnapshot& snapshot,
             const std::set<std::string>& running,
             const std::map<std::string, const FileScanRule*>& allowedByID) {
    const FileScanRule& row = snapshot.rule();
    std::vector<std::string> blocking;
    for (const auto& name : LinuxRunningApps::processNames(row.id)) {
        if (running.count(name) != 0) {
            blocking.push_back(name);
        }
    }
    if (!blocking.empty()) {
        std::sort(blocking.begin(), blocking.end());
        planner.refuse(row.tool + " is running (" + blocking.front() +
                       "); close it before cleaning " + row.name + ".");
        return;
    }
    auto found = allowedByID.find(row.id);
    if (found == allowedByID.end() || !found->second->isActionable ||
        found->second->patterns != row.patterns ||
        LinuxCatalog::risk(*found->second) == CleanupRisk::high) {
        planner.refuse("Rule changed or is not allowed: " + row.name + ".");
        return;
    }
    const FileScanRule& rule = *found->second;
    std::set<std::string> allowed;
    for (const auto& pattern : rule.patterns) {
        for (const auto& location : PathResolver::expand(pattern)) {
            allowed.insert(paths::resolveExistingPrefix(location));
        }
    }
    for (const auto& root : DiskUsageCalculator::normalizedRoots(snapshot.paths())) {
        planner.planRoot(root, rule, allowed);
    }
}

// What decides a row's part besides the disk and the process table: the
// row, the rule allowing it, the home and, for a project rule, the project
// roots. Each field is written with its length, so no two differ alike.
std::string partKey(const PlanContext& context, const FileScanSnapshot& snapshot,
                    const std::map<std::string, const FileScanRule*>& allowedByID) {
    std::string key;
    auto add = [&key](std::string_view field) {
        key += std::to_string(field.size());
        key += ':';
        key += field;
    };
    auto addAll = [&add](const std::vector<std::string>& fields) {
        add(std::to_string(fields.size()));
        for (const auto& field : fields) {
            add(field);
        }
    };
    add(context.home);
    add(context.homePath);
    const FileScanRule& row = snapshot.rule();
    add(row.id);
    add(row.tool);
    add(row.name);
    addAll(row.patterns);
    addAll(snapshot.paths());
    auto found = allowedByID.find(row.id);
    if (found == allowedByID.end()) {
        add("none");
        return key;
    }
    const FileScanRule& rule = *found->second;
    add(rule.tool);
    add(rule.name);
    addAll(rule.patterns);
    add(rule.isActionable ? "actionable" : "");
    add(std::to_string(static_cast<int>(LinuxCatalog::risk(rule))));
    if (rule.id.rfind("project.", 0) == 0 && rule.tool == LinuxProjectCatalog::kTool) {
        addAll(context.projectRoots);
    }
    return key;
}

}  // namespace

void LinuxCleanup::SharedPlanning::join(const std::vector<std::string>& keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++joined_;
    for (const auto& key : keys) {
        ++slots_[key].wanted;
    }
    if (joined_ < calls_) {
        return;
    }
    // Every call is counted: what none of them still wants goes.
    for (auto slot = slots_.begin(); slot != slots_.end();) {
        slot = slot->second.wanted == 0 && !slot->second.planning ? slots_.erase(slot)
                                                                  : std::next(slot);
    }
}

void LinuxCleanup::SharedPlanning::taken(std::map<std::string, Slot>::iterator slot) {
    if (slot->second.wanted > 0) {
        --slot->second.wanted;
    }
    if (slot->second.wanted == 0 && joined_ >= calls_) {
        slots_.erase(slot);
    }
}

LinuxCleanupPlan LinuxCleanup::SharedPlanning::part(const std::string& key,
                                                    const std::function<LinuxCleanupPlan()>& plan) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto slot = slots_.find(key);
    if (slot == slots_.end()) {
        lock.unlock();
        return plan();
    }
    // A slot some call waits for, or plans, stays: its call still wants it.
    planned_.wait(lock, [&slot] { return !slot->second.planning; });
    if (slot->second.part) {
        LinuxCleanupPlan kept = *slot->second.part;
        taken(slot);
        return kept;
    }
    slot->second.planning = true;
    lock.unlock();
    LinuxCleanupPlan made;
    try {
        made = plan();
    } catch (...) {
        lock.lock();
        slot->second.planning = false;
        planned_.notify_all();
        throw;
    }
    lock.lock();
    slot->second.planning = false;
    if (slot->second.wanted > 1 || joined_ < calls_) {
        slot->second.part = made;
    }
    taken(slot);
    planned_.notify_all();
    return made;
}

std::set<std::string> LinuxCleanup::SharedPlanning::running(
    const std::function<std::set<std::string>()>& read) {
    std::lock_guard<std::mutex> lock(runningMutex_);
    if (!running_) {
        running_ = read();
    }
    return *running_;
}

std::vector<LinuxCleanupPlan> LinuxCleanup::planRows(
    const std::vector<FileScanSnapshot>& snapshots, const std::vector<FileScanRule>& allowedRules,
    const std::string& home, const std::vector<std::string>& additionalProjectRoots,
    const PlanOptions& options) {
    const LinuxExcludedFolders excluded(options.excludedFolders);
    std::vector<std::size_t> rows;
    std::vector<ProjectArtifact> artifacts;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        const FileScanSnapshot& snapshot = snapshots[i];
        if (snapshot.isSelected() && snapshot.rule().isActionable &&
            !excluded.touches(snapshot.rule())) {
            rows.push_back(i);
            if (snapshot.rule().projectArtifact) {
                artifacts.push_back(*snapshot.rule().projectArtifact);
            }
        }
    }
    std::vector<LinuxCleanupPlan> parts(snapshots.size());
    if (rows.empty()) {
        if (options.shared) {
            options.shared->join({});
        }
        return parts;
    }

    std::map<std::string, const FileScanRule*> allowedByID;
    for (const auto& rule : allowedRules) {
        allowedByID.emplace(rule.id, &rule);
    }
    PlanContext context(home, options);
    for (const auto& root : LinuxProjectPaths::roots(home, additionalProjectRoots)) {
        context.projectRoots.push_back(context.trusted.rebase(root));
    }
    std::vector<std::string> keys(snapshots.size());
    if (options.shared) {
        std::vector<std::string> joining;
        joining.reserve(rows.size());
        for (std::size_t row : rows) {
            keys[row] = partKey(context, snapshots[row], allowedByID);
            joining.push_back(keys[row]);
        }
        options.shared->join(joining);
    }

    // The process table is read at most once, and only when some row's tool is known.
    std::set<std::string> running;
    bool needsProcesses = std::any_of(rows.begin(), rows.end(), [&snapshots](std::size_t row) {
        return !LinuxRunningApps::processNames(snapshots[row].rule().id).empty();
    });
    if (needsProcesses) {
        running = options.shared ? options.shared->running(&LinuxRunningApps::runningProcessNames)
                                 : LinuxRunningApps::runningProcessNames();
    }
    // One snapshot for every project row: a home of thousands of projects
    // would otherwise read the process table and run Git once per row. Its
    // Git pass runs beside the rows' walks; a row it refuses drops what was
    // planned for it.
    auto checking = rt::spawn([&artifacts, &options] {
        return artifacts.empty() ? LinuxDevelopmentActivity{}
                                 : LinuxDevelopmentActivity::current(artifacts, options.processes,
                                                                     options.projectProgress);
    });
    std::atomic<std::size_t> planned{0};
    std::vector<LinuxCleanupPlan> rowPlans = mapLimit(rows, kRowLimit, [&](std::size_t row) {
        auto planOne = [&] {
            Planner planner(context);
            planRow(planner, snapshots[row], running, allowedByID);
            planner.plan.reads = std::move(planner.reads);
            return std::move(planner.plan);
        };
        LinuxCleanupPlan part =
            options.shared ? options.shared->part(keys[row], planOne) : planOne();
        if (options.progress) {
            options.progress(++planned, rows.size());
        }
        return part;
    });
    const LinuxDevelopmentActivity activity = checking.join();

    for (std::size_t i = 0; i < rows.size(); ++i) {
        LinuxCleanupPlan& part = parts[rows[i]];
        if (const auto& artifact = snapshots[rows[i]].rule().projectArtifact) {
            if (auto reason = LinuxProjectArtifactSafety::reasonToSkip(*artifact, activity)) {
                part.skippedPaths.push_back(artifact->path + ": " + *reason);
                part.reads = std::move(rowPlans[i].reads);
                continue;
            }
        }
        part = std::move(rowPlans[i]);
    }
    return parts;
}

std::vector<std::pair<std::size_t, std::size_t>> LinuxCleanup::joinedEntries(
    const std::vector<const LinuxCleanupPlan*>& parts) {
    using At = std::pair<std::size_t, std::size_t>;
    auto entry = [&parts](const At& at) -> const LinuxCleanupEntry& {
        return parts[at.first]->entries[at.second];
    };
    // In row order, as one row after the other would have planned them: an
    // item reached through two rows goes with the first.
    std::vector<At> entries;
    std::unordered_map<std::string_view, std::size_t> byPath;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        for (std::size_t i = 0; i < parts[part]->entries.size(); ++i) {
            if (byPath.emplace(parts[part]->entries[i].canonicalPath, entries.size()).second) {
                entries.emplace_back(part, i);
            }
        }
    }

    // An entry inside another would count its bytes twice and fail once the
    // outer entry is gone: in path order, an entry inside one kept before it
    // is left to that one. Only the entries with another above them, and
    // those above, can be left out, so only they are ordered; the others are
    // kept. The entries above each folder are looked up once per folder.
    std::unordered_map<std::string_view, std::vector<std::size_t>> above;
    auto entriesAbove = [&](std::string_view folder) -> const std::vector<std::size_t>& {
        std::vector<std::string_view> unknown;
        for (std::string_view up = folder;; up = parentOf(up)) {
            if (up == "/" || up == ".") {
                above.try_emplace(up);
                break;
            }
            if (above.count(up) != 0) {
                break;
            }
            unknown.push_back(up);
        }
        for (std::size_t i = unknown.size(); i-- > 0;) {
            std::vector<std::size_t> found = above.at(parentOf(unknown[i]));
            if (auto held = byPath.find(unknown[i]); held != byPath.end()) {
                found.push_back(held->second);
            }
            above.emplace(unknown[i], std::move(found));
        }
        return above.at(folder);
    };
    std::vector<bool> involved(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t outer : entriesAbove(parentOf(entry(entries[i]).canonicalPath))) {
            involved[i] = true;
            involved[outer] = true;
        }
    }
    std::vector<std::size_t> ordered;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (involved[i]) {
            ordered.push_back(i);
        }
    }
    std::stable_sort(ordered.begin(), ordered.end(), [&](std::size_t a, std::size_t b) {
        return entry(entries[a]).url < entry(entries[b]).url;
    });
    std::vector<bool> covered(entries.size(), false);
    std::unordered_set<std::string_view> kept;
    for (std::size_t i : ordered) {
        const std::string& path = entry(entries[i]).canonicalPath;
        for (std::string_view up = parentOf(path); !covered[i] && up != "/" && up != ".";
             up = parentOf(up)) {
            covered[i] = kept.count(up) != 0;
        }
        if (!covered[i]) {
            kept.insert(path);
        }
    }
    std::vector<At> joined;
    joined.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!covered[i]) {
            joined.push_back(entries[i]);
        }
    }
    return joined;
}

LinuxCleanupPlan LinuxCleanup::plan(const std::vector<FileScanSnapshot>& snapshots,
                                    const std::vector<FileScanRule>& allowedRules,
                                    const std::string& home,
                                    const std::vector<std::string>& additionalProjectRoots,
                                    const PlanOptions& options) {
    std::vector<LinuxCleanupPlan> parts =
        planRows(snapshots, allowedRules, home, additionalProjectRoots, options);
    std::vector<const LinuxCleanupPlan*> joined;
    joined.reserve(parts.size());
    LinuxCleanupPlan plan;
    for (auto& part : parts) {
        joined.push_back(&part);
        std::move(part.skippedPaths.begin(), part.skippedPaths.end(),
                  std::back_inserter(plan.skippedPaths));
    }
    for (const auto& [part, entry] : joinedEntries(joined)) {
        plan.entries.push_back(std::move(parts[part].entries[entry]));
    }
    std::stable_sort(
        plan.entries.begin(), plan.entries.end(),
        [](const LinuxCleanupEntry& a, const LinuxCleanupEntry& b) { return a.url < b.url; });
    return plan;
}

}  // namespace quorvel
