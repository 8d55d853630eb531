#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/cleanup/LinuxCleanupReads.hpp"

namespace quorvel::LinuxCleanup {

// What a clean-up knows of an item: every item is judged by what lstat says
// about it (links are never followed), by a fingerprint that changes when the
// item or anything inside it changes, and by names that a cache clean-up never
// removes.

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
inline constexpr std::string_view kUnavailableIdentity = "unavailable";

// lstat of path; nothing when lstat fails.
std::optional<FileMetadata> fileMetadata(const std::string& path);
// The same from an lstat the caller took.
FileMetadata fileMetadata(const struct stat& st);

// The item's fingerprint: its metadata identity; for a folder that
// identity, ":" and a signed decimal 64-bit hash over the path and
// identity of every descendant (links not descended into). The hash is
// keyed at random once per process, so fingerprints compare only within
// the process that took them. Nothing when the item, a descendant or a
// sub-folder cannot be read, or the folder changed during the walk.
std::optional<std::string> itemIdentity(const std::string& path);

// True when the item's own name is protected or a volume Trash name, it
// is a symbolic link, it does not exist, or it is a folder that holds a
// protected name, a volume Trash folder or a symbolic link anywhere below
// it or cannot be walked completely.
bool containsUnsafeContent(const std::string& path);

// What containsUnsafeContent, DiskUsageCalculator::size and itemIdentity say
// of an item that is no link, from one walk of its tree. The walk ends at the
// first unsafe entry (unsafe; nothing else is taken) or once
// CleanCancellation::shouldStop() (stopped; nothing holds). A link is unsafe.
struct ItemSurvey {
    bool unsafe = false;
    bool stopped = false;
    std::int64_t sizeBytes = 0;
    std::optional<std::string> identity{};

    friend bool operator==(const ItemSurvey&, const ItemSurvey&) = default;
};
ItemSurvey surveyItem(const std::string& path);
// The same from the item's lstat the caller took (top), which a folder's
// survey then takes as its own first one. reads, when given, is told the
// lstat of each folder below the item the walk went into.
ItemSurvey surveyItem(const std::string& path, const FileMetadata& top,
                      LinuxCleanupReads* reads = nullptr);

// Names never removed by a cache clean-up, as an item or inside a folder
// taken whole; matched exactly against the last path component.
const std::set<std::string, std::less<>>& protectedNames();
bool isProtectedName(std::string_view name);

}  // namespace quorvel::LinuxCleanup
