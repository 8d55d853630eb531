#include "platform/DirectoryWalk.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace quorvel {

namespace {

// While descriptors are short, how long walks together still wait for one
// (summed over every wait since the last successful open, in microseconds).
constexpr std::int64_t kShortageAllowanceMicros = 2'000'000;
std::atomic<std::int64_t> shortageWaitedMicros{0};

}  // namespace

// A walk that ran out of descriptors gives its own back and opens the next
// folder by path, but a parallel walk can take that slot in between: while
// descriptors are short the open is tried again after short pauses, as the
// other walks soon give theirs back. A process that stays out of descriptors
// is held up by at most the shared allowance; after that its folders count
// nothing, as unreadable ones do.
Descriptor DirectoryWalk::openFolder(const std::string& path) {
    std::chrono::microseconds pause(500);
    for (;;) {
        int fd = ::open(path.c_str(), kFolderFlags);
        if (fd >= 0) {
            if (shortageWaitedMicros.load(std::memory_order_relaxed) != 0) {
                shortageWaitedMicros.store(0, std::memory_order_relaxed);
            }
            return Descriptor(fd);
        }
        if (errno != EMFILE && errno != ENFILE) {
            return Descriptor();
        }
        if (shortageWaitedMicros.fetch_add(pause.count(), std::memory_order_relaxed) >=
            kShortageAllowanceMicros) {
            return Descriptor();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(16'000));
    }
}

Descriptor DirectoryWalk::openChild(Level& level, const char* name) {
    if (level.folder.valid()) {
        int fd = ::openat(level.folder.get(), name, kFolderFlags);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) {
            return Descriptor(fd);
        }
        // Out of descriptors: give this folder's back and go on by path.
        level.folder.reset();
    }
    return openFolder(path_);
}

std::optional<std::string> DirectoryWalk::takeShallowest() {
    for (Level& level : levels_) {
        if (level.next >= level.subfolders.size()) {
            continue;
        }
        const char* name = level.subfolders.c_str() + level.next;
        std::size_t after = level.next + std::strlen(name) + 1;
        if (&level == &levels_.back() && after >= level.subfolders.size()) {
            break;  // the walk's own next folder
        }
        level.next = after;
        std::string path = path_.substr(0, level.pathLength);
        if (path.back() != '/') {
            path += '/';
        }
        path += name;
        return path;
    }
    return std::nullopt;
}

}  // namespace quorvel
