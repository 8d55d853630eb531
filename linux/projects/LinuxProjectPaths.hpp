#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Which folders are project roots: the folders searched for projects and inside
// which a project artifact may later be cleaned, restored or archived. Paths are
// canonical strings; nothing here fails or changes anything.
struct LinuxProjectPaths {
    // The home folder's own "Projects", "Projekty", "Developer", "src" and
    // "work" when they are private folders, then the configured roots (trimmed;
    // absolute only) that are not system locations and can be read and
    // searched. No root passes through a symbolic link, none is the home folder
    // itself, and each is listed once, defaults first.
    static std::vector<std::string> roots(const std::string& home,
                                          const std::vector<std::string>& additional);
    // path lies strictly inside one of the roots (textual).
    static bool contains(const std::string& path, const std::vector<std::string>& roots);
    // A system location, or below one other than /home, /media, /mnt and /Volumes.
    static bool isBlockedSystemPath(const std::string& path);
    // The standardized path of an existing folder reached without any symbolic
    // link, else nothing.
    static std::optional<std::string> canonicalDirectory(const std::string& path);
    // Owned by the real user and writable by nobody else.
    static bool isPrivate(const std::string& path);
    // The process may read and search the folder.
    static bool canRead(const std::string& path);
};

}  // namespace quorvel
