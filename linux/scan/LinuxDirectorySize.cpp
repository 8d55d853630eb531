#include "linux/scan/LinuxDirectorySize.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "platform/Descriptor.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
#include "platform/rt/MapLimit.hpp"

// The walk works on folder descriptors (openat, fstatat relative to the open
// folder) and trusts the type that getdents reports, so folders, links and
// other non-files cost no stat; only regular files, and entries whose type
// the file system does not report, are stat'ed. Every decision is the one an
// lstat of the full path would give, including the failure of lookups of
// paths of PATH_MAX bytes or more.
namespace quorvel {

namespace {

constexpr std::size_t kPathLimit = PATH_MAX;
constexpr std::size_t kListingBuffer = 32 * 1024;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Level {
    std::int64_t bytes = 0;
    std::vector<std::string> folders;
};

// Folder descriptors one walk keeps open down its current branch: at most 16,
// and all walks together at most a quarter of the descriptor limit. Deeper
// folders are opened by path, so descriptors stay bounded however deep a tree.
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

std::vector<char>& listingBuffer() {
    thread_local std::vector<char> buffer;
    if (buffer.empty()) {
        buffer.resize(kListingBuffer);
    }
    return buffer;
}

// Length of the prefix a child's path gets: "/" below the root folder,
// "<path>/" below any other.
std::size_t childPrefix(const std::string& path) {
    return path == "/" ? 1 : path.size() + 1;
}

std::string childPath(const std::string& parent, const char* name) {
    std::string path = parent;
    if (path != "/") {
        path += '/';
    }
    path += name;
    return path;
}

// While descriptors are short, how long walks together still wait for one
// (summed over every wait since the last successful open, in microseconds).
constexpr std::int64_t kShortageAllowanceMicros = 2'000'000;
std::atomic<std::int64_t> shortageWaitedMicros{0};

// Opens a folder by path. A walk that ran out of descriptors gives its own
// back and opens the next folder by path, but a parallel walk can take that
// slot in between: while descriptors are short the open is tried again after
// short pauses, as the other walks soon give theirs back. A process that stays
// out of descriptors is held up by at most the shared allowance; after that
// its folders count nothing, as unreadable ones do.
int openFolder(const std::string& path) {
    std::chrono::microseconds pause(500);
    for (;;) {
        int fd = ::open(path.c_str(), kFolderFlags);
        if (fd >= 0) {
            if (shortageWaitedMicros.load(std::memory_order_relaxed) != 0) {
                shortageWaitedMicros.store(0, std::memory_order_relaxed);
            }
            return fd;
        }
        if (errno != EMFILE && errno != ENFILE) {
            return -1;
        }
        if (shortageWaitedMicros.fetch_add(pause.count(), std::memory_order_relaxed) >=
            kShortageAllowanceMicros) {
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(16'000));
    }
}

// Reads the folder open at fd: adds the allocated bytes of its regular files to
// bytes and appends the names of its subfolders to subfolders, each ended by a
// NUL. ".git" is skipped without a look. A read error ends the listing with
// what was read so far, as readdir does.
void listFolder(int fd, std::size_t prefix, std::int64_t& bytes, std::string& subfolders) {
    std::vector<char>& buffer = listingBuffer();
    for (;;) {
        ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0') ||
                                   std::strcmp(name + 1, "git") == 0)) {
                continue;
            }
            std::size_t length = std::strlen(name);
            if (prefix + length >= kPathLimit) {
                continue;
            }
            switch (entry->d_type) {
                case DT_DIR:
                    subfolders.append(name, length + 1);
                    break;
                case DT_REG:
                case DT_UNKNOWN: {
                    struct stat st {};
                    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        break;
                    }
                    if (S_ISREG(st.st_mode)) {
                        bytes = addBytes(bytes, static_cast<std::int64_t>(st.st_blocks) * 512);
                    } else if (S_ISDIR(st.st_mode)) {
                        subfolders.append(name, length + 1);
                    }
                    break;
                }
                default:  // links, devices, FIFOs and sockets count 0
                    break;
            }
        }
    }
}

// Depth-first walk of the folder open at fd, whose path is path (the walk
// appends to it and restores it). Takes ownership of fd.
std::int64_t walkFolder(int fd, std::string& path, int depth) {
    Descriptor folder(fd);
    std::int64_t bytes = 0;
    std::string subfolders;
    listFolder(folder.get(), childPrefix(path), bytes, subfolders);
    if (subfolders.empty()) {
        return bytes;
    }
    bool held = depth < heldDepth();
    if (!held) {
        folder.reset();
    }
    const std::size_t base = path.size();
    for (std::size_t at = 0; at < subfolders.size();) {
        const char* name = subfolders.c_str() + at;
        at += std::strlen(name) + 1;
        if (base != 1 || path[0] != '/') {
            path += '/';
        }
        path += name;
        int child = -1;
        if (held) {
            child = ::openat(folder.get(), name, kFolderFlags);
            if (child < 0 && (errno == EMFILE || errno == ENFILE)) {
                // Out of descriptors: give ours back and go on by path.
                held = false;
                folder.reset();
            }
        }
        if (!held) {
            child = openFolder(path);
        }
        if (child >= 0) {
            bytes = addBytes(bytes, walkFolder(child, path, depth + 1));
        }
        path.resize(base);
    }
    return bytes;
}

// One level of a folder given by path: its files' bytes and its subfolders.
Level splitFolder(const std::string& directory) {
    Level result;
    Descriptor folder(openFolder(directory));
    if (folder.get() < 0) {
        return result;
    }
    std::string subfolders;
    listFolder(folder.get(), childPrefix(directory), result.bytes, subfolders);
    for (std::size_t at = 0; at < subfolders.size();) {
        const char* name = subfolders.c_str() + at;
        at += std::strlen(name) + 1;
        result.folders.push_back(childPath(directory, name));
    }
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
        return static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    if (!S_ISDIR(st.st_mode)) {
        return 0;
    }
    int fd = openFolder(job);
    if (fd < 0) {
        return 0;
    }
    std::string path = job;
    return walkFolder(fd, path, 0);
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
