/*
 * Gathers what the artifact checks need from two sources: the process folders under /proc and the
 * Git repositories around the projects. A process passes through inspectProcess, inspectProgram
 * and inspectFolder in turn and leaves at the first step that settles its kind. The Git pass
 * empties a process-wide root cache, finds the root of each project, then gets the tracked names
 * of those that have one, reusing kept listings where it can. The two current() overloads join
 * both halves in opposite order. Failures end up as flags or as failed projects in the snapshot.
 */
#include "linux/projects/LinuxDevelopmentActivity.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <unordered_map>

#include "core/CleanCancellation.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/base/LinuxProcessStat.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/projects/LinuxGitIndex.hpp"
#include "linux/projects/LinuxGitListings.hpp"
#include "linux/projects/LinuxGitProgram.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
#include "platform/rt/MapLimit.hpp"
#include "platform/rt/WorkerQueue.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kMaxProcFileBytes = 65536;

// Guards gitRootCache, which the parallel root searches of one pass share. It is held for lookups
// and inserts only, not while a folder is examined on disk.
std::mutex gitRootLock;
// Folder -> its Git root; "" records that it has none.
std::unordered_map<std::string, std::string> gitRootCache;

// What "git ls-files -z" run in the project printed; nothing when it failed.
std::optional<std::string> listTracked(const std::string& git, const std::string& projectPath) {
    try {
        // core.fsmonitor names a program the repository chooses; the listing
        // must not start it.
        return LinuxProcess::run(
            git, {"-c", "core.fsmonitor=false", "-C", projectPath, "ls-files", "-z"},
            LinuxDevelopmentActivity::kGitTimeout);
    } catch (const std::exception&) {
        // Differs from an empty text: nothing makes the project count as failed, while an empty
        // listing means Git ran and tracks no file there.
        return std::nullopt;
    }
}

// Calls each non-empty NUL-separated piece of a listing.
template <class Each>
void forEachPiece(const std::string& listing, Each each) {
    // A last piece without a closing NUL is still passed on. For "a", NUL, "b" the pieces are
    // [0,1) and [2,3), and start then becomes 4, past the size, which ends the loop. The views
    // point into the listing, so a callback must copy what it keeps.
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\0', start);
        if (end == std::string::npos) {
            end = listing.size();
        }
        std::string_view piece(listing.data() + start, end - start);
        start = end + 1;
        if (!piece.empty()) {
            each(piece);
        }
    }
}

// The second list must be in ascending order for the binary search; the one keptTrackedNames
// builds has it from a std::set.
std::set<std::string> namesAmong(const std::vector<std::string>& names,
                                 const std::vector<std::string>& sorted) {
    std::set<std::string> found;
    for (const auto& name : names) {
        if (std::binary_search(sorted.begin(), sorted.end(), name)) {
            found.insert(name);
        }
    }
    return found;
}

// Picks the process ids out of the entries of /proc, which also holds names such as "self". The
// empty test is needed because all_of is true for an empty range.
bool isDecimal(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> readText(const std::string& path) {
    auto text = privatefiles::read(path, kMaxProcFileBytes);
    // Text that is not valid UTF-8 is treated like a failed read, so the process becomes unknown
    // instead of being compared under a damaged name.
    if (!text || !text::isValidUtf8(*text)) {
        return std::nullopt;
    }
    return text;
}

// The real user id of a status text: the second field of its "Uid:" line.
std::optional<std::string> realUid(const std::string& status) {
    std::size_t start = 0;
    while (start < status.size()) {
        std::size_t end = status.find('\n', start);
        std::string_view line(status.data() + start,
                              (end == std::string::npos ? status.size() : end) - start);
        start = end == std::string::npos ? status.size() : end + 1;
        if (line.substr(0, 4) != "Uid:") {
            continue;
        }
        // For "Uid: 1000 0 0 0" the fields are "Uid:", "1000" and so on, and field 1 is the real
        // id; the effective id after it is not used.
        const std::vector<std::string_view> fields = text::whiteSpaceFields(line);
        if (fields.size() < 2) {
            return std::nullopt;
        }
        return std::string(fields[1]);
    }
    return std::nullopt;
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[PATH_MAX];
    // readlink adds no closing NUL and cuts a long target without an error. A result that fills
    // the buffer may therefore be cut and is refused.
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

// A process whose working folder vanished because it has ended (it is gone, a
// zombie, or already tearing down: the kernel releases the working folder early
// in exit, while the state still reads running) runs nothing; any other failure
// leaves it unknown.
bool isGone(const std::string& processFolder) {
    struct stat st {};
    // Only an error saying that the folder or process does not exist counts as gone. After another
    // one, such as a permission error, the process may still be running.
    return ::lstat(processFolder.c_str(), &st) != 0 && (errno == ENOENT || errno == ESRCH);
}

bool hasEnded(const std::string& processFolder) {
    if (isGone(processFolder)) {
        return true;
    }
    auto stat = LinuxProcessStat::read(processFolder);
    if (!stat) {
        // It may have been reaped since the check above.
        return isGone(processFolder);
    }
    return stat->hasEnded() || stat->isExiting();
}

// Each take overload fills its own half of the snapshot and leaves the other alone, so the callers
// can run them in either order.
void take(LinuxDevelopmentActivity& activity,
          LinuxDevelopmentActivity::ProcessInspection inspection) {
    activity.processCheckFailed = inspection.failed;
    activity.unreadableDevelopmentCwd = inspection.unreadable;
    activity.processes = std::move(inspection.rows);
}

void take(LinuxDevelopmentActivity& activity, LinuxDevelopmentActivity::GitProtection git) {
    activity.gitRoots = std::move(git.roots);
    activity.gitFailed = std::move(git.failed);
    activity.gitTrackedNames = std::move(git.tracked);
}

}  // namespace

// The trimmed command name must equal an entry as a whole. Linux cuts command names to 15
// characters, so a longer entry would not match; the longest here, "swift-frontend", has 14.
const std::set<std::string>& LinuxDevelopmentActivity::tools() {
    static const std::set<std::string> names = {
        "cargo",  "rustc", "rustup", "swift", "swift-build", "swift-frontend", "node",
        "npm",    "pnpm",  "yarn",   "bun",   "deno",        "esbuild",        "make",
        "cmake",  "ninja", "gradle", "java",  "mvn",         "clang",          "clang++",
        "gcc",    "g++",   "cc",     "c++",   "ld",          "python",         "python3",
        "pytest", "pip",   "pip3",   "uv",    "poetry",      "dotnet"};
    return names;
}

LinuxDevelopmentActivity::ProcessEntry LinuxDevelopmentActivity::inspectProcess(
    const std::string& folder, const std::string& uid) {
    auto status = readText(folder + "/status");
    if (!status) {
        return {ProcessEntry::Kind::unknown};
    }
    auto owner = realUid(*status);
    if (!owner) {
        return {ProcessEntry::Kind::unknown};
    }
    // Compared as text, so uid must be plain decimal digits as std::to_string writes them. Testing
    // the owner first settles other users' processes before their command name or working folder
    // is read.
    if (*owner != uid) {
        return {ProcessEntry::Kind::foreign};
    }
    return inspectProgram(folder);
}

LinuxDevelopmentActivity::ProcessEntry LinuxDevelopmentActivity::inspectProgram(
    const std::string& folder) {
    auto comm = readText(folder + "/comm");
    if (!comm) {
        return {ProcessEntry::Kind::unknown};
    }
    // The kernel ends the comm text with a newline, which would keep it from matching a tool name.
    std::string name = text::trim(*comm);
    if (tools().count(name) == 0) {
        return {ProcessEntry::Kind::other};
    }
    return inspectFolder(folder, std::move(name));
}

LinuxDevelopmentActivity::ProcessEntry LinuxDevelopmentActivity::inspectFolder(
    const std::string& folder, std::string name) {
    if (auto cwd = readLink(folder + "/cwd")) {
        return {ProcessEntry::Kind::development, {std::move(name), std::move(*cwd)}};
    }
    // The process is asked whether it has ended only after its link could not be read. An ended
    // one runs nothing and counts as other; one that may still be alive becomes unreadable, which
    // inspectProcesses reports through its flag.
    return {hasEnded(folder) ? ProcessEntry::Kind::other : ProcessEntry::Kind::unreadable,
            {std::move(name), {}}};
}

LinuxDevelopmentActivity::ProcessInspection LinuxDevelopmentActivity::inspectProcesses(
    const std::string& procRoot) {
    ProcessInspection out;
    auto entries = paths::listFolder(procRoot);
    if (!entries) {
        // Keeps an unreadable process list apart from a readable one without development
        // processes, which also gives no rows.
        out.failed = true;
        return out;
    }
    // The real user id, to match the field realUid takes from the status text.
    const std::string uid = std::to_string(::getuid());
    for (const auto& entry : *entries) {
        if (!isDecimal(entry)) {
            continue;
        }
        ProcessEntry seen = inspectProcess(paths::join(procRoot, entry), uid);
        if (seen.kind == ProcessEntry::Kind::development) {
            out.rows.push_back(std::move(seen.process));
        } else if (seen.kind == ProcessEntry::Kind::unreadable) {
            // One such process is enough to set the flag for the whole inspection, and the loop
            // still goes on to collect the other rows. The remaining kinds add nothing to the
            // result.
            out.unreadable = true;
        }
    }
    return out;
}

// Climbs from the folder until the cache answers, a ".git" entry turns up or "/" is reached, then
// stores the answer for the folders passed on the way. With /home/a/.git, a search from
// /home/a/b/c records c, b and a with the root /home/a; a later one from /home/a/b/d stops at the
// cached b and records d as well.
std::optional<std::string> LinuxDevelopmentActivity::gitRoot(const std::string& projectPath) {
    std::string folder = paths::standardize(projectPath);
    // The climb ends at "/", so it has to start from an absolute path; a relative one might not
    // get there.
    if (folder == "/" || folder.empty() || folder[0] != '/') {
        return std::nullopt;
    }
    std::vector<std::string> visited;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(gitRootLock);
            if (auto cached = gitRootCache.find(folder); cached != gitRootCache.end()) {
                std::optional<std::string> root;
                // A cached "" is an answer too: no repository above this folder. The climb stops
                // for it just as for a root.
                if (!cached->second.empty()) {
                    root = cached->second;
                }
                for (const auto& path : visited) {
                    gitRootCache[path] = cached->second;
                }
                return root;
            }
        }
        visited.push_back(folder);
        struct stat st {};
        // Only existence is tested, because ".git" is a file instead of a folder in linked
        // worktrees and submodules.
        if (::stat(paths::join(folder, ".git").c_str(), &st) == 0) {
            rememberGitRoots(visited, folder);
            return folder;
        }
        folder = paths::parent(folder);
        if (folder == "/") {
            rememberGitRoots(visited, std::nullopt);
            return std::nullopt;
        }
    }
}

void LinuxDevelopmentActivity::rememberGitRoots(const std::vector<std::string>& paths,
                                                const std::optional<std::string>& root) {
    if (paths.empty()) {
        return;
    }
    // Takes the lock itself, so a caller must not hold it: std::mutex cannot be locked twice by
    // one thread. gitRoot leaves its locked block before calling here.
    std::lock_guard<std::mutex> lock(gitRootLock);
    for (const auto& path : paths) {
        gitRootCache[path] = root.value_or("");
    }
}

void LinuxDevelopmentActivity::clearGitRootCache() {
    std::lock_guard<std::mutex> lock(gitRootLock);
    gitRootCache.clear();
}

std::optional<std::set<std::string>> LinuxDevelopmentActivity::trackedNames(
    const std::string& projectPath, const std::vector<std::string>& names) {
    auto git = LinuxProcess::executable("git");
    if (!git) {
        return std::nullopt;
    }
    auto listing = listTracked(*git, projectPath);
    if (!listing) {
        return std::nullopt;
    }
    std::set<std::string> found;
    forEachPiece(*listing, [&](std::string_view piece) {
        for (const auto& name : names) {
            // Git prints paths relative to the project, so "build/a.o" marks the name "build". An
            // entry equal to the name counts as well, as when Git tracks a link or a submodule
            // there.
            if (paths::isInsideOrEqual(piece, name)) {
                found.insert(name);
            }
        }
    });
    return found;
}

std::optional<std::set<std::string>> LinuxDevelopmentActivity::keptTrackedNames(
    const std::string& projectPath, const std::string& gitRoot,
    const std::vector<std::string>& names) {
    // A kept answer knows the artifact folder names directly in the project,
    // which are the folders a check asks about.
    if (std::any_of(names.begin(), names.end(), [](const std::string& name) {
            return ProjectArtifact::markerNames(name) == nullptr;
        })) {
        return trackedNames(projectPath, names);
    }
    auto git = LinuxProcess::executable("git");
    if (!git) {
        return std::nullopt;
    }
    // Read before Git is asked: an index or a program replaced meanwhile is
    // not the one the answer is kept under, so the next check asks again.
    const std::optional<LinuxGitProgram> program = LinuxGitProgram::of(*git);
    const std::optional<LinuxGitIndex> index = LinuxGitIndex::of(gitRoot);
    if (program && index) {
        // The program, the repository and the index must all agree before a kept answer is used.
        // Staging or removing a file makes Git rewrite the index, so the old listing no longer
        // matches and Git is asked again.
        if (auto kept = LinuxGitListings::find(projectPath, *program);
            kept && kept->repository == gitRoot && kept->index == *index) {
            return namesAmong(names, kept->trackedNames);
        }
    }
    auto listing = listTracked(*git, projectPath);
    if (!listing) {
        return std::nullopt;
    }
    // Gathers the artifact folder names found in the listing, not just those asked about, so the
    // kept answer can serve a later check with other names. The set also drops repeats and gives
    // the vector made from it the order namesAmong needs.
    std::set<std::string> firsts;
    forEachPiece(*listing, [&](std::string_view piece) {
        // "build/x/a.o" gives "build"; a piece without a slash stays whole, since substr accepts
        // npos as its length.
        std::string_view first = piece.substr(0, piece.find('/'));
        if (ProjectArtifact::markerNames(first) != nullptr) {
            firsts.insert(std::string(first));
        }
    });
    std::vector<std::string> tracked(firsts.begin(), firsts.end());
    // Has to come before keep(), which moves the vector away.
    std::set<std::string> found = namesAmong(names, tracked);
    // Without an index there is nothing to compare a kept listing with later, so an older one is
    // dropped. The fresh answer is returned whether or not it could be kept.
    if (!index) {
        LinuxGitListings::forget(projectPath);
    } else if (program && LinuxGitProgram::of(*git) == program) {
        // The program that answered is the one resolved before, not one
        // linked in its place meanwhile.
        LinuxGitListings::keep(projectPath, *program, {gitRoot, *index, std::move(tracked)});
    }
    return found;
}

void LinuxDevelopmentActivity::forgetTrackedListings() {
    LinuxGitListings::forgetAll();
}

LinuxDevelopmentActivity::GitProtection LinuxDevelopmentActivity::gitProtection(
    const std::vector<ProjectArtifact>& artifacts, const ProjectProgress& progress) {
    // Groups the artifacts so that Git runs per project, not per artifact. A project with "build"
    // and "dist" folders becomes one entry with two names.
    std::map<std::string, std::set<std::string>> namesByProject;
    for (const auto& artifact : artifacts) {
        namesByProject[artifact.projectPath].insert(paths::lastComponent(artifact.path));
    }
    LinuxThreadTrace::note("git-roots");
    auto started = std::chrono::system_clock::now();
    // Makes the pass see repositories created or removed since the last one. Within the pass the
    // searches fill the cache again and share it.
    clearGitRootCache();

    std::vector<std::string> projects;
    for (const auto& entry : namesByProject) {
        projects.push_back(entry.first);
    }
    // One project (the re-check of a root before its entries are touched)
    // is searched and listed on the calling task: no thread to start and no
    // job to queue for each of thousands of roots. A worker-queue job may
    // not wait on git, so it still lists on a task of its own.
    const bool alone = projects.size() == 1 && !rt::WorkerQueue::global().isWorkerThread();
    auto found =
        alone ? std::vector<std::optional<std::string>>{gitRoot(projects.front())}
              : mapLimit(projects, kGitLimit, [](const std::string& project) {
                    return LinuxBackgroundWork::offCaller([&project] { return gitRoot(project); });
                });
    GitProtection out;
    std::vector<std::string> withRepository;
    // found[i] belongs to projects[i]. A project without a repository gets neither a root, a
    // listing nor a failure entry.
    for (std::size_t i = 0; i < projects.size(); ++i) {
        if (found[i]) {
            out.roots[projects[i]] = *found[i];
            withRepository.push_back(projects[i]);
        }
    }
    // Projects without a repository need no listing and count as checked from the start: with 5
    // projects, 3 of them in repositories, progress begins at 2 and each listing adds one. Atomic
    // because listings finish on several threads.
    std::atomic<std::size_t> checked{projects.size() - withRepository.size()};
    if (progress) {
        progress(checked.load(), projects.size());
    }
    // Runs on several threads at once, so it only reads namesByProject and out.roots. The results
    // are written to out by the calling thread once the listings have returned.
    auto list = [&](const std::string& project) {
        // A pass nobody waits for any more: what it did not list stays unchecked.
        if (CleanCancellation::shouldStop()) {
            // Returns without reporting progress, so the count stays below the total when a pass
            // is stopped early.
            return std::optional<std::set<std::string>>();
        }
        const auto& names = namesByProject.at(project);
        auto listed = keptTrackedNames(project, out.roots.at(project),
                                       std::vector<std::string>(names.begin(), names.end()));
        if (progress) {
            // A listing that failed is counted too: the number tells how many projects were dealt
            // with, not how many succeeded.
            progress(++checked, projects.size());
        }
        return listed;
    };
    // listings[i] belongs to withRepository[i]. A single project without a repository takes the
    // second branch with an empty list, which leaves nothing to run.
    auto listings = alone && withRepository.size() == 1
                        ? std::vector<std::optional<std::set<std::string>>>{list(withRepository[0])}
                        : mapLimit(withRepository, kGitLimit, list);
    for (std::size_t i = 0; i < withRepository.size(); ++i) {
        if (listings[i]) {
            // An empty set is stored as well. It says that Git answered and none of the names hold
            // tracked files, unlike a project in the failed set.
            out.tracked[withRepository[i]] = std::move(*listings[i]);
        } else {
            out.failed.insert(withRepository[i]);
        }
    }
    LinuxThreadTrace::timing("git-protection projects=" + std::to_string(out.roots.size()),
                             LinuxThreadTrace::millisecondsSince(started));
    return out;
}

LinuxDevelopmentActivity LinuxDevelopmentActivity::current(
    const std::vector<ProjectArtifact>& artifacts, const ProcessListing& processes,
    const ProjectProgress& progress) {
    LinuxThreadTrace::note("activity");
    LinuxDevelopmentActivity activity;
    take(activity, processes ? processes() : inspectProcesses());
    take(activity, gitProtection(artifacts, progress));
    return activity;
}

LinuxDevelopmentActivity LinuxDevelopmentActivity::current(const ProjectArtifact& artifact,
                                                           const ScopedListing& processes) {
    LinuxThreadTrace::note("activity");
    LinuxDevelopmentActivity activity;
    // Git must come first, because scopes() reads the roots this call stores; in the other order
    // the repository folder would be absent from the scopes. The process function must not be
    // empty, as calling an empty std::function throws.
    take(activity, gitProtection({artifact}));
    take(activity, processes(activity.scopes(artifact)));
    return activity;
}

std::vector<std::string> LinuxDevelopmentActivity::scopes(const ProjectArtifact& artifact) const {
    std::vector<std::string> out{artifact.projectRootPath};
    // Looked up by projectPath, the key gitProtection stores roots under, not by projectRootPath.
    // When the project root is itself the repository, the same folder can appear twice.
    if (auto root = gitRoots.find(artifact.projectPath); root != gitRoots.end()) {
        out.push_back(root->second);
    }
    return out;
}

}  // namespace quorvel
