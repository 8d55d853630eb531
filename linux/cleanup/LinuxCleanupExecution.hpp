#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/CredentialProtection.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/cleanup/LinuxStagedRemoval.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "platform/Dates.hpp"

namespace quorvel::LinuxCleanup {

// The running process that keeps a category from being cleaned, if any.
using BlockingProcess = std::function<std::optional<std::string>(const std::string&)>;

// Told the result so far after each entry reached (LinuxCleanupRecorder
// keeps the history record up to date with it).
using Progress = std::function<void(const LinuxCleanupResult&)>;

// How execute carries out a plan.
struct ExecuteOptions {
    CleanupMode mode = CleanupMode::trash;
    std::string home{};
    // Every entry goes into this Trash folder; without it, into the entry's own.
    std::optional<std::string> trashDirectory{};
    // Only entries entirely modified at or before it are touched.
    std::optional<Date> notNewerThan{};
    std::vector<std::string> additionalProjectRoots{};
    // Empty: the user's processes, one reading of them serving every entry
    // checked within LinuxRunningApps::kCheckFreshness of it.
    BlockingProcess blockingProcess{};
    // Where the running-app check reads the processes' names (empty: /proc)
    // and what tells the age of its readings and of the project re-check's
    // (empty: the steady clock). Each root's re-check reads the processes
    // started since the last one's, the program of the young ones and the
    // folder of each development process again, and all of them at most
    // every 3 s, from projectProcesses (laid out as /proc is).
    LinuxRunningApps::NameReader runningProcesses{};
    std::function<std::chrono::steady_clock::time_point()> clock{};
    std::string projectProcesses = "/proc";
    Progress progress{};
    // Where each entry is journalled before it is touched (a recorder's).
    LinuxCleanupJournal* journal = nullptr;
    // How a folder is emptied and removed for good; empty:
    // LinuxPermanentRemoval::removeOpened.
    LinuxStagedRemoval::Remover remover{};
    // Told when a folder has just taken its staging name; empty: nothing.
    LinuxStagedRemoval::Staged staged{};
    // Resolves the home's credential folders, once per run; empty:
    // CredentialProtection::resolveFolders.
    std::function<CredentialProtection::Folders(const std::string& home)> credentialFolders{};
};

// Carries out a plan entry by entry, each re-checked just before it is
// touched (project safety at most every 3 s per project root, against the
// processes as they are at that check, running
// tools, superseded toolchain and IDE rules, every path, link, identity,
// age, credential, protected-name and Trash test), then moved into the
// Trash or removed for good. The action goes through a descriptor of the
// entry's parent folder, opened from "/" without following any link and
// checked to be the planned folder still holding the planned item. Every
// entry reached yields one record item; skips and failures also a line. In
// Trash mode, each Trash folder's own orphaned descriptions are cleared
// once (LinuxProjectTrash::removeOrphanDescriptions). Stops before the
// next entry once the calling task is cancelled (CleanCancellation).
// With a journal, each entry's line is appended just before the action,
// with the mark of its last step when that is its one unlink. A folder
// removed for good whose line is on disk is first renamed in its own parent
// to a hidden staging name (never replacing anything), then removed
// (LinuxStagedRemoval), its mark written once it is emptied; a cancellation
// during that removal ends it there, the entry counts as deleted and the
// staged rest is left to the next history load. Without its line (no journal, or one that cannot be
// written) the folder is removed in place and whole. A removal that fails
// puts what is left back under its own name, and its failure line tells
// how much went ("partly removed"). The entries of a root found gone get no
// item but one line in skipped (and failures). Never throws.
LinuxCleanupResult execute(const LinuxCleanupPlan& plan, const ExecuteOptions& options);

}  // namespace quorvel::LinuxCleanup
