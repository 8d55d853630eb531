#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "platform/Dates.hpp"

namespace quorvel::LinuxCleanup {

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
LinuxCleanupResult execute(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                           const std::string& home,
                           const std::optional<std::string>& trashDirectory,
                           const std::optional<Date>& notNewerThan,
                           const std::vector<std::string>& additionalProjectRoots);
// The same with the running-process test given (normally
// LinuxRunningApps::blockingProcess).
LinuxCleanupResult execute(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                           const std::string& home,
                           const std::optional<std::string>& trashDirectory,
                           const std::optional<Date>& notNewerThan,
                           const std::vector<std::string>& additionalProjectRoots,
                           const BlockingProcess& blockingProcess);

// Told the result so far after each entry reached (LinuxCleanupRecorder
// keeps the history record up to date with it).
using Progress = std::function<void(const LinuxCleanupResult&)>;
// The same, telling progress after each entry.
LinuxCleanupResult execute(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                           const std::string& home,
                           const std::optional<std::string>& trashDirectory,
                           const std::optional<Date>& notNewerThan,
                           const std::vector<std::string>& additionalProjectRoots,
                           const BlockingProcess& blockingProcess, const Progress& progress);

}  // namespace quorvel::LinuxCleanup
