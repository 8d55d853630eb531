#pragma once

#include <string>
#include <string_view>

namespace quorvel {

struct LinuxFilesystem {
    // Renames source to destination atomically, never replacing anything at
    // destination (renameat2 with RENAME_NOREPLACE, relative paths against the
    // working folder). No fallback: an existing destination fails with EEXIST,
    // another file system with EXDEV. Throws std::system_error carrying errno
    // in the generic category; nothing changes on failure.
    static void moveWithoutReplacing(const std::string& source, const std::string& destination);

    // ".Trash" or ".Trash-" and a decimal user id: the name of a volume's
    // Trash folder at the top of its file system, never a cache item.
    static bool isVolumeTrashName(std::string_view name);
};

}  // namespace quorvel
