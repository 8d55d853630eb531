#include "linux/scan/LinuxDirectorySize.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "platform/Descriptor.hpp"
#include "platform/DirectoryListing.hpp"
#include "platform/DirectoryWalk.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
#include "platform/rt/MapLimit.hpp"
#include "platform/rt/WorkerQueue.hpp"

// The walk works on folder descriptors (openat, fstatat relative to the open
// folder) and trusts the type that getdents reports, so folders, links and
// other non-files cost no stat; only regular files, and entries whose type
// the file system does not report, are stat'ed. Every decision is the one an
// lstat of the full path would give, including the failure of lookups of
// paths of PATH_MAX bytes or more.
namespace quorvel {

namespace {

struct Level {
    std::int64_t bytes = 0;
    std::vector<std::string> folders;
};

// Folder descriptors one walk keeps open down its current branch: at most 16,
// and all walks together at most a quarter of the descriptor limit.
int heldDepth() {
    static const int depth = [] {
        rlimit limit{};
        rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        rlim_t walks = std::max<std::size_t>(rt::WorkerQueue::global().threadCount(), 1);
        rlim_t budget = soft == RLIM_INFINITY ? 16 : soft / (4 * walks);
        return static_cast<int>(std::clamp<rlim_t>(budget, 2, 16));
    }();
    return depth;
}

bool isGit(const ListedEntry& entry) {
    return entry.length == 4 && std::memcmp(entry.name, ".git", 4) == 0;
}

// Adds the allocated bytes of an entry the listing calls a regular file;
// true when it has become a folder since, to be walked as one.
bool countFile(const ListedEntry& entry, int folder, std::int64_t& bytes) {
    struct stat st {};
    const struct stat* seen = entry.st;
    if (seen == nullptr) {
        if (::fstatat(folder, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        seen = &st;
    }
    if (S_ISREG(seen->st_mode)) {
        bytes = addBytes(bytes, blockBytes(static_cast<std::int64_t>(seen->st_blocks)));
    }
    return S_ISDIR(seen->st_mode);
}

// One level of a folder given by path: its files' bytes and its subfolders.
Level splitFolder(const std::string& directory) {
    Level result;
    Descriptor folder = DirectoryWalk::openFolder(directory);
    if (!folder.valid()) {
        return result;
    }
    const std::size_t prefix = directory == "/" ? 1 : directory.size() + 1;
    int error = 0;
    listDirectory(
        folder.get(), ListingFailure::partial,
        [&](const ListedEntry& entry) {
            if (isGit(entry) || prefix + entry.length >= PATH_MAX) {
                return true;
            }
            if (entry.type == DT_DIR ||
                (entry.type == DT_REG && countFile(entry, folder.get(), result.bytes))) {
                std::string path = directory;
                if (path != "/") {
                    path += '/';
                }
                result.folders.push_back(path.append(entry.name, entry.length));
            }
            return true;
        },
        error);
    return result;
}

// Descends through folders that hold exactly one subfolder; the result's
// folders are then none or several.
Level wideJobs(const std::string& directory) {
    Level result = splitFolder(directory);
    while (result.folders.size() == 1) {
        Level next = splitFolder(result.folders.front());
        result.bytes = addBytes(result.bytes, next.bytes);
        result.folders = std::move(next.folders);
    }
    return result;
}

std::int64_t walkJob(const std::string& job) {
    LinuxThreadTrace::noteOnce("size-walk");
    struct stat st {};
    if (::lstat(job.c_str(), &st) != 0) {
        return 0;
    }
    if (S_ISREG(st.st_mode)) {
        return blockBytes(static_cast<std::int64_t>(st.st_blocks));
    }
    if (!S_ISDIR(st.st_mode)) {
        return 0;
    }
    Descriptor top = DirectoryWalk::openFolder(job);
    if (!top.valid()) {
        return 0;
    }
    std::int64_t bytes = 0;
    DirectoryWalk walker(heldDepth());
    walker.run(
        std::move(top), job,
        [&bytes](const ListedEntry& entry, int parent) {
            if (isGit(entry)) {
                return DirectoryWalk::Step::next;
            }
            if (entry.type == DT_DIR || (entry.type == DT_REG && countFile(entry, parent, bytes))) {
                return DirectoryWalk::Step::descend;
            }
            return DirectoryWalk::Step::next;
        },
        [](DirectoryWalk&) {});
    return bytes;
}

}  // namespace

LinuxDirectorySize::Split LinuxDirectorySize::split(const std::vector<std::string>& urls) {
    Split all;
    for (const auto& root : DiskUsageCalculator::normalizedRoots(urls)) {
        struct stat st {};
        if (::lstat(root.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            all.bytes = addBytes(all.bytes, static_cast<std::int64_t>(st.st_blocks) * 512);
        } else if (S_ISDIR(st.st_mode)) {
            Level found = wideJobs(root);
            all.bytes = addBytes(all.bytes, found.bytes);
            for (auto& folder : found.folders) {
                all.jobFolders.push_back(std::move(folder));
            }
        }
    }
    return all;
}

std::int64_t LinuxDirectorySize::allocatedBytes(const std::vector<std::string>& urls) {
    LinuxThreadTrace::note("allocatedBytes");
    Split start = LinuxBackgroundWork::offCaller([&urls] { return split(urls); });
    std::vector<std::int64_t> walked =
        mapLimit(start.jobFolders, kWalkLimit, [](const std::string& job) {
            return LinuxBackgroundWork::offCaller([&job] { return walkJob(job); });
        });
    std::int64_t total = start.bytes;
    for (std::int64_t bytes : walked) {
        total = addBytes(total, bytes);
    }
    return total;
}

}  // namespace quorvel
