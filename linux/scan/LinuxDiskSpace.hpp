#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

// Free space as an unprivileged user sees it.
struct LinuxDiskSpace {
    using Reader = std::function<std::optional<std::int64_t>(const std::string& path)>;

    // f_bavail × f_frsize of the file system holding path (saturating at the
    // largest 64-bit count); nothing when statvfs fails or the fragment size
    // is 0. While a ScopedOverride lives, its reader answers instead.
    static std::optional<std::int64_t> availableBytes(const std::string& path);

    // Replaces the reader process-wide for its lifetime (tests drive
    // free-space decisions through it); overrides nest.
    class ScopedOverride {
    public:
        explicit ScopedOverride(Reader reader);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        Reader previous_;
    };

    // statvfs itself, whatever override is in place.
    static std::optional<std::int64_t> statvfsAvailableBytes(const std::string& path);
};

}  // namespace quorvel
