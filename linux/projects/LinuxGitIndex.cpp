/*
 * Takes a fingerprint of the index file Git would use for a working tree, from the file system
 * alone and without running Git. The path goes from the environment check through ".git", which is
 * a folder or a file naming one, to the index inside. A step that fails ends in nothing rather
 * than a partly filled value, so callers can compare whole values.
 */
#include "linux/projects/LinuxGitIndex.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kMaxGitFileBytes = 4096;
constexpr std::string_view kGitDirPrefix = "gitdir:";

std::int64_t nanoseconds(const struct timespec& time) {
    // The cast comes first so the product is made in 64 bits: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The folder a ".git" file names (a linked worktree's or a submodule's),
// relative to the folder holding it unless absolute.
std::optional<std::string> namedGitDirectory(const std::string& repository,
                                             const std::string& file) {
    auto text = privatefiles::read(file, kMaxGitFileBytes);
    if (!text || text->rfind(kGitDirPrefix, 0) != 0) {
        return std::nullopt;
    }
    std::string named = text::trim(std::string_view(*text).substr(kGitDirPrefix.size()));
    if (named.empty()) {
        return std::nullopt;
    }
    // For the repository "/work/linked", the text "gitdir: ../app/.git" leads to "/work/app/.git".
    return paths::standardize(named[0] == '/' ? named : paths::join(repository, named));
}

}  // namespace

std::optional<LinuxGitIndex> LinuxGitIndex::of(const std::string& repository) {
    // Git would read another folder or index than the repository's own.
    for (const char* variable : {"GIT_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            return std::nullopt;
        }
    }
    const std::string dotGit = paths::join(repository, ".git");
    struct stat st {};
    if (::stat(dotGit.c_str(), &st) != 0) {
        return std::nullopt;
    }
    LinuxGitIndex index;
    if (S_ISDIR(st.st_mode)) {
        index.gitDirectory = dotGit;
    } else if (S_ISREG(st.st_mode)) {
        auto named = namedGitDirectory(repository, dotGit);
        // This stat overwrites that of the ".git" file, so in both branches st describes the Git
        // directory when its device and inode are taken below.
        if (!named || ::stat(named->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return std::nullopt;
        }
        index.gitDirectory = std::move(*named);
    } else {
        return std::nullopt;
    }
    index.directoryDevice = static_cast<std::uint64_t>(st.st_dev);
    index.directoryInode = static_cast<std::uint64_t>(st.st_ino);
    // The same st is reused for the index, so the directory's numbers must be copied out before
    // this call.
    if (::stat(paths::join(index.gitDirectory, "index").c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    index.device = static_cast<std::uint64_t>(st.st_dev);
    index.inode = static_cast<std::uint64_t>(st.st_ino);
    index.size = static_cast<std::int64_t>(st.st_size);
    index.modifiedNanoseconds = nanoseconds(st.st_mtim);
    index.changedNanoseconds = nanoseconds(st.st_ctim);
    return index;
}

}  // namespace quorvel
