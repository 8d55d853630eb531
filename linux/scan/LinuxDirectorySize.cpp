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

// The walks of one measurement, worker-queue jobs that share one pool of
// folders nobody has started: the job folders of the split, then folders that
// running walks hand out. A walk takes a folder from the pool when it starts
// and each time it ends one, so it goes on without a new job; it ends only
// when the pool is empty. Running walks keep the pool filled while it holds
// fewer folders than the walks to come and a reserve: the walk that sees this
// first hands out the subfolders it has not entered yet, shallowest first (the
// largest parts of its branch), and starts new walks up to the limit. So one
// large folder keeps every allowed walk busy, and a walk's end rarely waits
// for a hand-out. No job waits for another: only the measuring caller waits,
// for the last walk to end. Every folder is walked exactly once, so the sum is
// the one a single walk would give.
class Walks : public std::enable_shared_from_this<Walks> {
public:
    Walks(std::vector<std::string> jobs, int limit) : limit_(limit) {
        for (auto& job : jobs) {
            pool_.push_back({std::move(job), true});
        }
    }

    // Blocks the caller until every folder is walked; their bytes.
    std::int64_t run() {
        std::unique_lock lock(mutex_);
        // What the pool lacks is known before any walk starts, so the first
        // listing of each already sees whether it should hand folders out.
        const int first = startable();
        lock.unlock();
        start(first);
        lock.lock();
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
        for (; !pool_.empty(); pool_.pop_front()) {
            bytes = addBytes(bytes, walkOne(walker, pool_.front()));
        }
        return bytes;
    }

private:
    struct Folder {
        std::string path;
        bool isJob = false;  // from the split, not from a walk's listing
    };

    // Called under the lock: how many new walks to start, counted as walks
    // at once. A walk takes its first folder when it runs, so a folder waits
    // in the pool, for whichever walk comes first, while the queue is busy.
    int startable() {
        const int waiting = static_cast<int>(pool_.size()) - unstarted_;
        const int added = std::max(0, std::min(limit_ - walks_, waiting));
        walks_ += added;
        unstarted_ += added;
        updateWant();
        return added;
    }

    void start(int walks) {
        for (int i = 0; i < walks; ++i) {
            rt::WorkerQueue::global().post([self = shared_from_this()] { self->walk(); });
        }
    }

    // Called under the lock. The pool is kept at the folders the walks not
    // started yet take, the free walk slots and a reserve of one folder per
    // walk that may run, so that walks ending their folders together each
    // find one rather than end (a new walk is a thread woken). One walk
    // alone hands nothing out.
    void updateWant() {
        int wanted =
            limit_ > 1 ? unstarted_ + 2 * limit_ - walks_ - static_cast<int>(pool_.size()) : 0;
        want_.store(std::max(wanted, 0), std::memory_order_relaxed);
    }

    // Called under the lock: the pool's next folder, or false when it is
    // empty and the walk, with what it counted, ends.
    bool next(Folder& folder, std::int64_t bytes) {
        if (pool_.empty()) {
            bytes_ = addBytes(bytes_, bytes);
            --walks_;
            updateWant();
            if (walks_ == 0) {
                finished_.notify_all();
            }
            return false;
        }
        folder = std::move(pool_.front());
        pool_.pop_front();
        updateWant();
        return true;
    }

    void walk() {
        Folder folder;
        {
            std::lock_guard lock(mutex_);
            --unstarted_;
            if (!next(folder, 0)) {
                return;
            }
        }
        LinuxThreadTrace::noteOnce("size-walk");
        DirectoryWalk walker(heldDepth());
        std::int64_t bytes = 0;
        for (;;) {
            bytes = addBytes(bytes, walkOne(walker, folder));
            std::lock_guard lock(mutex_);
            if (!next(folder, bytes)) {
                return;
            }
        }
    }

    // A job folder from the split is looked at first, as it may have changed
    // since; a handed-out folder was a folder in its parent's listing.
    std::int64_t walkOne(DirectoryWalk& walker, const Folder& folder) {
        DiskWaits disk;
        if (folder.isJob) {
            struct stat st {};
            if (::lstat(folder.path.c_str(), &st) != 0) {
                return 0;
            }
            if (S_ISREG(st.st_mode)) {
                return blockBytes(static_cast<std::int64_t>(st.st_blocks));
            }
            if (!S_ISDIR(st.st_mode)) {
                return 0;
            }
        }
        Descriptor top = DirectoryWalk::openFolder(folder.path);
        if (!top.valid()) {
            return 0;
        }
        std::int64_t bytes = 0;
        walker.run(
            std::move(top), folder.path,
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
                if (want_.load(std::memory_order_relaxed) > 0) {
                    handOut(walk);
                }
                disk.check();
            });
        return bytes;
    }

    // While another walk holds the lock it is left to that one: walks never
    // queue up to hand out.
    void handOut(DirectoryWalk& walk) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return;
        }
        for (int wanted = want_.load(std::memory_order_relaxed); wanted > 0; --wanted) {
            std::optional<std::string> folder = walk.takeShallowest();
            if (!folder) {
                break;
            }
            pool_.push_back({std::move(*folder), false});
            ++handedOut_;
        }
        const int started = startable();
        lock.unlock();
        start(started);
    }

    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Folder> pool_;  // folders no walk has started yet
    int walks_ = 0;            // walks queued or running
    int unstarted_ = 0;        // of those, queued: each takes a folder of the pool
    const int limit_;
    // How many folders the pool lacks (free walk slots and the reserve, less
    // what it holds). Read without the lock as a hint.
    std::atomic<int> want_{0};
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
