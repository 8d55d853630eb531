#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// What the IDE, SDK and version-manager leftovers share: version numbers read
// from folder names and listings that never pass through a symbolic link.
struct LinuxInstallFolders {
    using Version = std::vector<std::int64_t>;

    // The maximal runs of Unicode number characters in label, each read as a
    // decimal signed 64-bit integer; a run holding a numeral that is not an
    // ASCII digit, or one that overflows, is dropped. "android-34" gives 34,
    // "IntelliJIdea2023.2" gives 2023, 2, "latest" gives nothing.
    static Version parseVersion(std::string_view label);

    // The byte offset of the first Unicode number character in label, or
    // npos when it holds none.
    static std::size_t firstNumberOffset(std::string_view label);

    // Element by element; a prefix is older than the longer list, the empty
    // list older than every other. Negative when a is older than b.
    static int compare(const Version& a, const Version& b);

    // The real folders inside folder, as absolute paths sorted by name
    // (ordinary string order), without hidden names and without symbolic
    // links. Nothing when folder is missing, not a folder, itself a symbolic
    // link, or cannot be listed.
    static std::optional<std::vector<std::string>> listDirectories(const std::string& folder);

    // A real folder: exists, is a folder, and is not a symbolic link.
    static bool isRealFolder(const std::string& path);

    // A small text file's contents (links followed), or nothing when it is
    // missing, not a regular file, larger than 64 KiB or not valid UTF-8.
    static std::optional<std::string> readText(const std::string& path);

    // The path with symbolic links resolved (as far as it exists), standardized.
    static std::string canonicalPath(std::string_view path);

    // The canonical path of path lies strictly inside the canonical home.
    static bool isInsideHome(std::string_view home, std::string_view path);
};

}  // namespace quorvel
