#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// Which git program would answer, known without starting it: the file its
// path resolves to, by that resolved path, device and inode, size and
// modification and change times. A program replaced or changed in place (an
// upgrade, another build linked there) is another program.
struct LinuxGitProgram {
    std::string path;  // resolved, absolute
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    // The program executable (an absolute path) leads to now; nothing when
    // it cannot be resolved or is no regular file.
    static std::optional<LinuxGitProgram> of(const std::string& executable);

    friend auto operator<=>(const LinuxGitProgram&, const LinuxGitProgram&) = default;
};

}  // namespace quorvel
