#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "platform/Dates.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// Planning and running clean-ups of files and folders. Every item is judged by
// what lstat says about it (links are never followed), by a fingerprint that
// changes when the item or anything inside it changes, and by names that a
// cache clean-up never removes.
struct LinuxCleanup {
    // One lstat snapshot of a path.
    struct FileMetadata {
        // st_dev:st_ino:st_mode:st_size:ctime s:ctime ns:mtime s:mtime ns,
        // all decimal.
        std::string identity;
        bool isSymbolicLink = false;
        bool isDirectory = false;
        bool isRegularFile = false;
        LinuxFileID fileID;  // st_dev and st_ino

        friend bool operator==(const FileMetadata&, const FileMetadata&) = default;
    };

    // Stands in a plan entry whose fingerprint could not be taken; it never
    // equals a fingerprint, so such an entry is never acted on.
    static constexpr std::string_view kUnavailableIdentity = "unavailable";

    // lstat of path; nothing when lstat fails.
    static std::optional<FileMetadata> fileMetadata(const std::string& path);

    // The item's fingerprint: its metadata identity; for a folder that
    // identity, ":" and a signed decimal 64-bit hash over the path and
    // identity of every descendant (links not descended into). The hash is
    // keyed at random once per process, so fingerprints compare only within
    // the process that took them. Nothing when the item, a descendant or a
    // sub-folder cannot be read, or the folder changed during the walk.
    static std::optional<std::string> itemIdentity(const std::string& path);

    // True when the item's own name is protected or a volume Trash name, it
    // is a symbolic link, it does not exist, or it is a folder that holds a
    // protected name, a volume Trash folder or a symbolic link anywhere below
    // it or cannot be walked completely.
    static bool containsUnsafeContent(const std::string& path);

    // Names never removed by a cache clean-up, as an item or inside a folder
    // taken whole; matched exactly against the last path component.
    static const std::set<std::string, std::less<>>& protectedNames();
    static bool isProtectedName(std::string_view name);

    // Moves source into trashDirectory as one freedesktop.org Trash entry and
    // returns the entry's name, "Quorvel-<UUID>-<source name>" (the trash
    // identifier the history keeps). The folder is checked first
    // (LinuxProjectTrash::prepare); the ".trashinfo" file is created
    // exclusively before the item is moved with a rename that never replaces
    // anything and never copies across file systems. On any failure the item
    // stays where it was and no ".trashinfo" is left; errors as
    // LinuxProcess::CommandFailure (folder refused) or std::system_error
    // (LinuxFileWriteError::fileExists when the description cannot be
    // created, errno otherwise).
    static std::string moveToTrash(const std::string& source, const std::string& trashDirectory);
    // The same for the entry name of the open folder parent (source is its
    // path, for the description): the item is renamed relative to parent into
    // the Trash's "files" folder, and the Trash's own folders are opened as
    // LinuxProjectTrash::open does with home as the trusted base, so no link
    // swapped in anywhere redirects the move.
    static std::string moveToTrash(const DirectoryHandle& parent, const std::string& name,
                                   const std::string& source, const std::string& trashDirectory,
                                   const std::string& home);

    // The plan that removes one app-data product's folders whole: each
    // existing folder of its roots that lies below the home folder with no
    // link anywhere on its path becomes one entry with allowProtectedContent
    // (Trash only). environment supplies CODEX_HOME and the XDG folders
    // ("~" and "~/..." count from home; relative values are ignored). Entries
    // in root order; never fails. Lines: "Unknown app-data product.", "Custom
    // Codex home is not a known Codex data folder: <path>", "App data path is
    // outside the home folder, linked, or changed: <path>".
    static LinuxCleanupPlan appDataPlan(const std::string& productID, const std::string& home,
                                        const Environment& environment);

    // The plan for the selected, actionable rows, checked against the disk as
    // it is now. A row is taken only while its rule is still in allowedRules
    // (the caller's current rule set, unique ids) with the same patterns, is
    // actionable and not graded high, no tool using it runs, and (project
    // rows) the artifact passes its safety check. Each root must still be an
    // allowed location below the home folder (project rows: or inside a
    // project root) and not a link; a folder root contributes its children,
    // a folder holding protected names or links is taken child by child. An
    // item reached twice, or lying inside another entry, is planned once.
    // Entries in ascending path order; one line per refusal, in the order
    // they arose. Never fails; blocks on the file system and, for project
    // rows, on Git.
    static LinuxCleanupPlan plan(const std::vector<FileScanSnapshot>& snapshots,
                                 const std::vector<FileScanRule>& allowedRules,
                                 const std::string& home,
                                 const std::vector<std::string>& additionalProjectRoots);

    // The running process that keeps a category from being cleaned, if any.
    using BlockingProcess = std::function<std::optional<std::string>(const std::string&)>;

    // Carries out a plan entry by entry, each re-checked just before it is
    // touched (project safety at most every 3 s per project root, running
    // tools, superseded toolchain and IDE rules, every path, link, identity,
    // age, credential, protected-name and Trash test), then moved into the
    // Trash (trashDirectory, else the entry's own Trash folder) or removed for
    // good. The action goes through a descriptor of the entry's parent folder,
    // opened from "/" without following any link and checked to be the
    // planned folder still holding the planned item. With notNewerThan, only
    // entries entirely modified at or before it are touched. Every entry
    // reached yields one record item; skips and failures also a line. In
    // Trash mode, each Trash folder's own orphaned descriptions are cleared
    // once (LinuxProjectTrash::removeOrphanDescriptions). Stops before the
    // next entry once the calling task is cancelled (CleanCancellation).
    // Never throws.
    static LinuxCleanupResult execute(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                                      const std::string& home,
                                      const std::optional<std::string>& trashDirectory,
                                      const std::optional<Date>& notNewerThan,
                                      const std::vector<std::string>& additionalProjectRoots);
    // The same with the running-process test given (normally
    // LinuxRunningApps::blockingProcess).
    static LinuxCleanupResult execute(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                                      const std::string& home,
                                      const std::optional<std::string>& trashDirectory,
                                      const std::optional<Date>& notNewerThan,
                                      const std::vector<std::string>& additionalProjectRoots,
                                      const BlockingProcess& blockingProcess);

    // Told the result so far after each entry reached (LinuxCleanupRecorder
    // keeps the history record up to date with it).
    using Progress = std::function<void(const LinuxCleanupResult&)>;
    // The same, telling progress after each entry.
    static LinuxCleanupResult execute(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                                      const std::string& home,
                                      const std::optional<std::string>& trashDirectory,
                                      const std::optional<Date>& notNewerThan,
                                      const std::vector<std::string>& additionalProjectRoots,
                                      const BlockingProcess& blockingProcess,
                                      const Progress& progress);
};

}  // namespace quorvel
