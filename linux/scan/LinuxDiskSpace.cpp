/*
 * Tells how many bytes an unprivileged user can still write on a path's file system, through a
 * reader held in one process-wide slot guarded by a mutex. Queries copy that slot and fall back to
 * statvfs when it is empty. A scoped override swaps the slot and puts the previous reader back
 * when it is destroyed.
 */
#include "linux/scan/LinuxDiskSpace.hpp"

#include <sys/statvfs.h>

#include <limits>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

LinuxDiskSpace::Reader& currentOverride() {
    static LinuxDiskSpace::Reader reader;
    return reader;
}

}  // namespace

std::optional<std::int64_t> LinuxDiskSpace::statvfsAvailableBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0 || st.f_frsize == 0) {
        return std::nullopt;
    }
    unsigned long long bytes = 0;
    if (__builtin_mul_overflow(static_cast<unsigned long long>(st.f_bavail),
                               static_cast<unsigned long long>(st.f_frsize), &bytes) ||
        bytes > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(bytes);
}

std::optional<std::int64_t> LinuxDiskSpace::availableBytes(const std::string& path) {
    Reader reader;
    {
        // The lock covers only the copy, so the reader runs unlocked and may itself query or
        // override without deadlocking on this non-recursive mutex.
        std::lock_guard lock(overrideMutex());
        reader = currentOverride();
    }
    return reader ? reader(path) : statvfsAvailableBytes(path);
}

LinuxDiskSpace::ScopedOverride::ScopedOverride(Reader reader) {
    std::lock_guard lock(overrideMutex());
    previous_ = std::exchange(currentOverride(), std::move(reader));
}

LinuxDiskSpace::ScopedOverride::~ScopedOverride() {
    std::lock_guard lock(overrideMutex());
    currentOverride() = std::move(previous_);
}

}  // namespace quorvel
