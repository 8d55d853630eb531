/*
 * Gives an executable a comparable identity by resolving its links and reading the file's
 * metadata, without starting it.
 */
#include "linux/projects/LinuxGitProgram.hpp"

#include <sys/stat.h>

#include <utility>

#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// Seconds are widened before the multiplication, so the product is computed in 64 bits: 2 s and 5
// ns give 2000000005.
std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<LinuxGitProgram> LinuxGitProgram::of(const std::string& executable) {
    std::optional<std::string> resolved = paths::realPath(executable);
    struct stat st {};
    // A link there now is a program changed since it was resolved.
    if (!resolved || ::lstat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    LinuxGitProgram program;
    // This moves the string out of resolved, so resolved must not be read after this line.
    program.path = std::move(*resolved);
    program.device = static_cast<std::uint64_t>(st.st_dev);
    program.inode = static_cast<std::uint64_t>(st.st_ino);
    program.size = static_cast<std::int64_t>(st.st_size);
    program.modifiedNanoseconds = nanoseconds(st.st_mtim);
    program.changedNanoseconds = nanoseconds(st.st_ctim);
    return program;
}

}  // namespace quorvel
