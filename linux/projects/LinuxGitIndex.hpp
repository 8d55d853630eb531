#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// Which index file a repository's listing of tracked files would be read
// from, as it is now: its Git directory (the ".git" folder, or the one a
// ".git" file names) and the index in it, each known by device and inode, the
// index also by size and modification and change times. Git replaces the
// index file whenever it changes it, so an equal identity means the same
// listing.
struct LinuxGitIndex {
    std::string gitDirectory;
    std::uint64_t directoryDevice = 0;
    std::uint64_t directoryInode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    // The index of the repository whose working tree is repository (the
    // folder holding ".git"); nothing when it has none yet or it cannot be
    // read, or when the environment names another Git directory or index.
    static std::optional<LinuxGitIndex> of(const std::string& repository);

    friend bool operator==(const LinuxGitIndex&, const LinuxGitIndex&) = default;
};

}  // namespace quorvel
