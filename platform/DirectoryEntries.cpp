#include "platform/DirectoryEntries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

namespace quorvel::paths {

std::optional<std::vector<DirectoryEntry>> listEntries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirectoryEntry out{std::string(name)};
        if (entry->d_type != DT_UNKNOWN) {
            out.isDirectory = entry->d_type == DT_DIR;
            out.isSymbolicLink = entry->d_type == DT_LNK;
        } else {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            out.isDirectory = S_ISDIR(st.st_mode);
            out.isSymbolicLink = S_ISLNK(st.st_mode);
        }
        entries.push_back(std::move(out));
    }
    ::closedir(dir);
    return entries;
}

}  // namespace quorvel::paths
