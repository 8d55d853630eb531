#pragma once

#include <functional>
#include <string>

#include "platform/DirectoryHandle.hpp"

namespace quorvel {

// Deletes files and folder trees for good, by directory descriptor: children
// are opened relative to their parent with O_NOFOLLOW | O_DIRECTORY and removed
// with unlinkat, so a symbolic link met anywhere (swapped in after a check, or
// planted inside the tree) is removed itself and never followed. Every caller
// that deletes user files permanently goes through here.
struct LinuxPermanentRemoval {
    // Removes the item at path: a file, a symbolic link or another non-folder
    // is unlinked; a folder is emptied depth first and then removed. Symbolic
    // links in the parent part of path are resolved as usual; the last
    // component is never followed.
    //
    // Refuses a credential location (CredentialProtection) with EPERM before
    // anything is touched. A folder of the user's own that lacks its write bit
    // (read-only module caches) is made writable just before it is emptied.
    // Entries that vanish meanwhile are fine; on other errors the walk goes on
    // with the rest and then throws std::system_error (generic category) with
    // the first error, whose what() names the path that failed. A missing
    // item throws ENOENT.
    static void remove(const std::string& path);
    // The same for the entry name of the open folder parent, whose full path
    // is path (for the credential test and the errors): nothing on the way to
    // parent is looked up again.
    static void remove(const DirectoryHandle& parent, const std::string& name,
                       const std::string& path);

    // Asked before each entry of a folder's tree is removed; true ends the
    // removal there.
    using Stop = std::function<bool()>;
    // The same, ending early once stop says so: false then, with what is
    // left of the tree still in place under name.
    static bool remove(const DirectoryHandle& parent, const std::string& name,
                       const std::string& path, const Stop& stop);
};

}  // namespace quorvel
