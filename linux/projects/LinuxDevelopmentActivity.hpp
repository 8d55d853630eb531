#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ProjectArtifact.hpp"

namespace quorvel {

// The facts the artifact safety checks need, taken at one moment: the user's
// running development processes with their working folders, the Git root of
// each project, and which artifact folders hold tracked files. A fact that
// could not be established is recorded as such, so the checks fail closed.
struct LinuxDevelopmentActivity {
    struct Process {
        std::string name;  // command name as the kernel reports it, trimmed
        std::string cwd;   // target of its working-folder link

        friend bool operator==(const Process&, const Process&) = default;
    };

    bool processCheckFailed = false;              // the process list was unreadable
    bool unreadableDevelopmentCwd = false;        // a development process could not be inspected
    std::vector<Process> processes;               // in process-listing order
    std::map<std::string, std::string> gitRoots;  // project path -> repository folder
    std::set<std::string> gitFailed;              // projects whose listing failed
    // project path -> artifact folder names holding tracked files (empty: none).
    std::map<std::string, std::set<std::string>> gitTrackedNames;

    static constexpr int kGitLimit = 8;        // root searches and git runs at a time
    static constexpr double kGitTimeout = 30;  // seconds per git run

    struct ProcessInspection {
        bool failed = false;
        bool unreadable = false;
        std::vector<Process> rows;
    };
    // Where a snapshot reads the processes; empty: inspectProcesses().
    using ProcessListing = std::function<ProcessInspection()>;
    // Told how many of a Git protection pass's projects are checked, from
    // the pass's threads (several at once): first once every repository is
    // found (those without one are checked), then after each listing.
    using ProjectProgress = std::function<void(std::size_t checked, std::size_t projects)>;

    // One snapshot for the artifacts: the processes (read once, whatever the
    // number of artifacts), then the Git protection pass. Every check of one
    // pass (a scan, an estimate, a plan) shares it. Writes the trace note
    // "activity". Blocks the calling task; never fails.
    static LinuxDevelopmentActivity current(const std::vector<ProjectArtifact>& artifacts,
                                            const ProcessListing& processes = {},
                                            const ProjectProgress& progress = {});
    // Where the check of one artifact reads the processes: told the folders
    // a process must work in to concern it (scopes).
    using ScopedListing = std::function<ProcessInspection(const std::vector<std::string>& scopes)>;
    // The snapshot for one artifact with the processes read last, after Git,
    // as they are when the artifact is judged. Writes the trace note
    // "activity". Blocks the calling task; never fails.
    static LinuxDevelopmentActivity current(const ProjectArtifact& artifact,
                                            const ScopedListing& processes);

    // The folders a process must work in to concern the artifact: its
    // project's root, and its repository when it has one.
    std::vector<std::string> scopes(const ProjectArtifact& artifact) const;

    // The command names that count as development processes.
    static const std::set<std::string>& tools();

    // The real user's development processes from procRoot (normally /proc).
    static ProcessInspection inspectProcesses(const std::string& procRoot = "/proc");

    // What one process folder (procRoot/<id>) tells of the user with id uid
    // (decimal text).
    struct ProcessEntry {
        enum class Kind {
            unknown,      // unreadable, or gone while it was read
            foreign,      // another user's
            other,        // the user's, no development tool, or ended
            development,  // process is a development process of the user
            unreadable,   // the user's, a development tool whose folder cannot be read
        };
        Kind kind = Kind::unknown;
        Process process = {};
    };
    static ProcessEntry inspectProcess(const std::string& folder, const std::string& uid);
    // What a process of the user runs, and where: all of inspectProcess but
    // the owner, which an exec or a change of folder leaves as it is.
    static ProcessEntry inspectProgram(const std::string& folder);
    // Where the user's process of that command name works now: development,
    // other once it has ended, or unreadable (each with that name).
    static ProcessEntry inspectFolder(const std::string& folder, std::string name);

    struct GitProtection {
        std::map<std::string, std::string> roots;
        std::set<std::string> failed;
        std::map<std::string, std::set<std::string>> tracked;
    };
    // Empties the Git root cache, finds each project's repository (on the
    // worker queue) and lists the tracked files of each project that has one,
    // once per project whatever its number of artifacts, through the listings
    // kept for unchanged indexes (keptTrackedNames). Once
    // CleanCancellation::shouldStop() no further listing starts: those
    // projects count as failed.
    // Writes the trace note "git-roots" and the timing line
    // "git-protection projects=<projects with a repository>".
    static GitProtection gitProtection(const std::vector<ProjectArtifact>& artifacts,
                                       const ProjectProgress& progress = {});

    // The nearest folder at or above the project's folder holding a ".git"
    // entry ("/" itself is never searched), through the process-wide cache.
    // Blocking.
    static std::optional<std::string> gitRoot(const std::string& projectPath);
    // Records folders in the cache with their root, or as having none.
    static void rememberGitRoots(const std::vector<std::string>& paths,
                                 const std::optional<std::string>& root);
    static void clearGitRootCache();

    // The names (artifact folder names of the project) that hold files tracked
    // by Git, from "git ls-files -z" run in the project; nothing when git is
    // missing or the listing fails. The repository's own configuration cannot
    // make the listing start other programs.
    static std::optional<std::set<std::string>> trackedNames(const std::string& projectPath,
                                                             const std::vector<std::string>& names);
    // The same answer, with Git asked only when it has to be: each project's
    // listing is kept (LinuxGitListings, across runs once loaded) with the
    // identities of the index it was read from (LinuxGitIndex of gitRoot, the
    // project's repository) and of the git program that read it
    // (LinuxGitProgram), and asked again once that index is not the same
    // file any more, when another program asks, or when the repository has
    // no index; a failed listing is not kept, nor one asked about other names
    // than artifact folder names.
    // Thread-safe; never holds a lock across the file system or Git.
    static std::optional<std::set<std::string>> keptTrackedNames(
        const std::string& projectPath, const std::string& gitRoot,
        const std::vector<std::string>& names);
    // Forgets the kept listings, and that their file was read.
    static void forgetTrackedListings();
};

}  // namespace quorvel
