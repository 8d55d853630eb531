#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

#include "core/CredentialProtection.hpp"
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
    // A folder on another file system than the item (a mount inside it) is
    // never entered and stays, whatever it holds. Entries that vanish
    // meanwhile are fine; on other errors the walk goes on with the rest and
    // then throws std::system_error (generic category) with the first error,
    // whose what() names the path that failed (kOtherFileSystem and the
    // first such folder before any other). A missing item throws ENOENT.
    static void remove(const std::string& path);
    // The same for the entry name of the open folder parent, whose full path
    // is path (for the credential test and the errors): nothing on the way to
    // parent is looked up again. credentials, when given, are the folders a
    // run resolved once for its home (CredentialProtection::Folders).
    static void remove(const DirectoryHandle& parent, const std::string& name,
                       const std::string& path,
                       const CredentialProtection::Folders* credentials = nullptr);

    // The error of a removal that left a folder for being on another file
    // system than its item, with that folder as its path.
    static constexpr int kOtherFileSystem = EXDEV;

    // Asked before each entry of a folder's tree is removed; true ends the
    // removal there.
    using Stop = std::function<bool()>;

    // What a removal of an open folder did.
    struct Tally {
        std::size_t files = 0;       // entries other than folders removed
        bool stopped = false;        // stop ended it before the tree was gone
        bool folderRemoved = false;  // the folder itself is gone from its name
        int error = 0;               // the first failure (an errno), 0 for none
        std::string errorPath;       // where it happened
    };
    // Empties folder, open and known as the entry name of parent (full path
    // path), depth first by descriptor, then removes it from parent, but only
    // while name still holds that very folder (the same device and inode):
    // whatever else takes the name meanwhile is never walked nor removed.
    // Refuses a credential location with EPERM before anything is touched.
    // Never throws; the first error of the walk, which goes on past it, is
    // in the tally. stop, when given, is asked before each entry; last, when
    // given, once the tree is gone without an error, right before the folder
    // itself leaves its name (true leaves it there, as a stop); credentials
    // as for remove.
    static Tally removeOpened(const DirectoryHandle& parent, const std::string& name,
                              const DirectoryHandle& folder, const std::string& path,
                              const Stop& stop = {},
                              const CredentialProtection::Folders* credentials = nullptr,
                              const Stop& last = {});
};

}  // namespace quorvel
