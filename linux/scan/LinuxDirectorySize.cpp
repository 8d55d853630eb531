#include "linux/scan/LinuxDirectorySize.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/base/LinuxFilesystem.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "platform/Descriptor.hpp"
#include "platform/DirectoryListing.hpp"
#include "platform/DirectoryWalk.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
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
        rlim_t walks = std::max<std::size_t>(rt::WorkerQueue::global().maxThreadCount(), 1);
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
// Directly below a measured root, a volume's Trash is no part of what the
// root holds (no clean-up takes it), so it is neither counted nor entered.
Level splitFolder(const std::string& directory, bool isRoot) {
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
            if (isGit(entry) || prefix + entry.length >= PATH_MAX ||
                (isRoot &&
                 LinuxFilesystem::isVolumeTrashName(std::string_view(entry.name, entry.length)))) {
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
Level wideJobs(const std::string& root) {
    Level result = splitFolder(root, true);
    while (result.folders.size() == 1) {
        Level next = splitFolder(result.folders.front(), false);
        result.bytes = addBytes(result.bytes, next.bytes);
        result.folders = std::move(next.folders);
    }
    return result;
}

// Tells the worker queue when this thread has been reading from the disk
// (a cold cache), looked at every few folders: the queue may then run more
// walks at once, since they mostly sleep on reads.
class DiskWaits {
public:
    DiskWaits() : blocks_(readBlocks()) {}

    void check() {
        if (++folders_ % kEvery != 0) {
            return;
        }
        long blocks = readBlocks();
        if (blocks > blocks_) {
            rt::WorkerQueue::global().waitingOnDisk();
        }
        blocks_ = blocks;
    }

private:
    static constexpr unsigned kEvery = 16;

    static long readBlocks() {
        rusage usage{};
        return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_inblock : 0;
    }

    long blocks_;
    unsigned folders_ = 0;
};

// The walks of one measurement. Each walk is a worker-queue job that walks a
// job folder and then takes the next one nobody has started; while fewer
// walks run than the measurement allows and no job folder waits, a walk hands
// subfolders it has not entered yet, shallowest first, to new walks, so one
// large folder keeps every allowed walk busy. No job waits for another: only
// the measuring caller waits, for the last walk to end. Every folder is
// walked exactly once, so the sum is the one a single walk would give.
class Walks : public std::enable_shared_from_this<Walks> {
public:
    Walks(std::vector<std::string> jobs, int limit)
        : waiting_(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end())),
          limit_(limit) {}

    // Blocks the caller until every folder is walked; their bytes.
    std::int64_t run() {
        std::unique_lock lock(mutex_);
        std::vector<std::string> first;
        while (static_cast<int>(first.size()) < limit_ && !waiting_.empty()) {
            first.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
        // The room is known before any walk starts, so the first listing of
        // each already sees whether it should hand folders out.
        room_.store(waiting_.empty() ? limit_ - static_cast<int>(first.size()) : 0,
                    std::memory_order_relaxed);
        for (auto& job : first) {
            start(std::move(job), true);
        }
        finished_.wait(lock, [this] { return walks_ == 0; });
        return bytes_;
    }

    int handedOut() {
        std::lock_guard lock(mutex_);
        return handedOut_;
    }

    // Walks every folder on the calling thread, handing nothing out.
    std::int64_t walkHere() {
        LinuxThreadTrace::noteOnce("size-walk");
        DirectoryWalk walker(heldDepth());
        std::int64_t bytes = 0;
        for (; !waiting_.empty(); waiting_.pop_front()) {
            bytes = addBytes(bytes, walkOne(walker, waiting_.front(), true));
        }
        return bytes;
    }

private:
    // Called under the lock.
    void start(std::string folder, bool isJob) {
        ++walks_;
        rt::WorkerQueue::global().post(
            [self = shared_from_this(), folder = std::move(folder), isJob]() mutable {
                self->walkFrom(std::move(folder), isJob);
            });
    }

    void updateRoom() {
        room_.store(waiting_.empty() ? limit_ - walks_ : 0, std::memory_order_relaxed);
    }

    void walkFrom(std::string folder, bool isJob) {
        LinuxThreadTrace::noteOnce("size-walk");
        DirectoryWalk walker(heldDepth());
        std::int64_t bytes = 0;
        for (;;) {
            bytes = addBytes(bytes, walkOne(walker, folder, isJob));
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                --walks_;
                bytes_ = addBytes(bytes_, bytes);
                updateRoom();
                if (walks_ == 0) {
                    finished_.notify_all();
                }
                return;
            }
            folder = std::move(waiting_.front());
            waiting_.pop_front();
            isJob = true;
            updateRoom();
        }
    }

    // A job folder from the split is looked at first, as it may have changed
    // since; a handed-out folder was a folder in its parent's listing.
    std::int64_t walkOne(DirectoryWalk& walker, const std::string& folder, bool isJob) {
        DiskWaits disk;
        if (isJob) {
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0) {
                return 0;
            }
            if (S_ISREG(st.st_mode)) {
                return blockBytes(static_cast<std::int64_t>(st.st_blocks));
            }
            if (!S_ISDIR(st.st_mode)) {
                return 0;
            }
        }
        Descriptor top = DirectoryWalk::openFolder(folder);
        if (!top.valid()) {
            return 0;
        }
        std::int64_t bytes = 0;
        walker.run(
            std::move(top), folder,
            [&bytes](const ListedEntry& entry, int parent) {
                if (isGit(entry)) {
                    return DirectoryWalk::Step::next;
                }
                if (entry.type == DT_DIR ||
                    (entry.type == DT_REG && countFile(entry, parent, bytes))) {
                    return DirectoryWalk::Step::descend;
                }
                return DirectoryWalk::Step::next;
            },
            [this, &disk](DirectoryWalk& walk) {
                if (room_.load(std::memory_order_relaxed) > 0) {
                    handOut(walk);
                }
                disk.check();
            });
        return bytes;
    }

    void handOut(DirectoryWalk& walk) {
        std::lock_guard lock(mutex_);
        while (walks_ < limit_ && waiting_.empty()) {
            std::optional<std::string> folder = walk.takeShallowest();
            if (!folder) {
                break;
            }
            start(std::move(*folder), false);
            ++handedOut_;
        }
        updateRoom();
    }

    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::string> waiting_;  // job folders no walk has started yet
    int walks_ = 0;                    // walks queued or running
    const int limit_;
    // limit_ - walks_ while no job folder waits, else 0: whether a running
    // walk should hand work out. Read without the lock as a hint.
    std::atomic<int> room_{0};
    std::int64_t bytes_ = 0;
    int handedOut_ = 0;
};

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
    return sharedBytes(urls, kWalkLimit, nullptr);
}

std::int64_t LinuxDirectorySize::sharedBytes(const std::vector<std::string>& urls, int walkLimit,
                                             int* handedOut) {
    if (handedOut != nullptr) {
        *handedOut = 0;
    }
    LinuxThreadTrace::note("allocatedBytes");
    Split start = LinuxBackgroundWork::offCaller([&urls] { return split(urls); });
    std::int64_t total = start.bytes;
    if (start.jobFolders.empty()) {
        return total;
    }
    if (rt::WorkerQueue::global().isWorkerThread()) {
        // A worker must not wait for other jobs: walk everything here.
        Walks walks(std::move(start.jobFolders), 0);
        return addBytes(total, walks.walkHere());
    }
    auto walks = std::make_shared<Walks>(std::move(start.jobFolders), std::max(walkLimit, 1));
    total = addBytes(total, walks->run());
    if (handedOut != nullptr) {
        *handedOut = walks->handedOut();
    }
    return total;
}

}  // namespace quorvel
