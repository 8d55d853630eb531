#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Descriptor.hpp"
#include "platform/DirectoryListing.hpp"

namespace quorvel {

// An open folder descriptor for walking a tree without ever following a
// symbolic link: children are opened relative to their parent with
// O_NOFOLLOW | O_DIRECTORY, so a link swapped in for a folder cannot redirect
// the walk. Move-only; the descriptor closes with the handle.
class DirectoryHandle {
public:
    struct Entry {
        std::string name;
        unsigned char type;  // DT_* from the listing, lstat'ed where it gives none
    };

    // Opens path as a folder. Symbolic links in the parent part are resolved
    // as usual; a link as the last component fails (ELOOP or ENOTDIR).
    // Nothing on failure, with errno in error.
    static std::optional<DirectoryHandle> open(const std::string& path, int& error);
    // The same with a link as the last component followed too (for the parent
    // folder of an item, whose path the caller has checked resolved).
    static std::optional<DirectoryHandle> openResolving(const std::string& path, int& error);

    // The absolute path opened one component at a time from "/", none of them
    // through a link (ELOOP or ENOTDIR then), so a link swapped in anywhere on
    // the path cannot redirect it. The folders on the way need only search
    // permission.
    static std::optional<DirectoryHandle> openWithoutLinks(const std::string& path, int& error);

    // Takes over an open folder descriptor.
    explicit DirectoryHandle(int fd) : fd_(fd) {}

    // The child folder name, opened relative to this folder, never through a link.
    std::optional<DirectoryHandle> openChild(const std::string& name, int& error) const;

    // Every entry but "." and ".." in listing order, from the start of the
    // folder; nothing when the listing fails part-way, with errno in error.
    std::optional<std::vector<Entry>> entries(int& error) const;

    // The one listing routine (listDirectory) over this folder, from the
    // descriptor's position: each(const ListedEntry&) per entry.
    template <class Each>
    bool list(ListingFailure onFailure, Each&& each, int& error) const {
        atStart_ = false;
        return listDirectory(fd_.get(), onFailure, std::forward<Each>(each), error);
    }

    // lstat of a child (fstatat with AT_SYMLINK_NOFOLLOW); false with errno set.
    bool statChild(const std::string& name, struct stat& st) const;

    // What a walk does after visiting an entry.
    enum class Step { next, descend, stop };
    // Called with the folder holding the entry, the entry and its path (the
    // top's path joined with the names below it).
    using Visit = std::function<Step(const DirectoryHandle& folder, const Entry& entry,
                                     const std::string& path)>;
    // Called with each folder's listing, this one's first, before its entries
    // are visited; false stops the walk.
    using Listed = std::function<bool(const std::vector<Entry>& entries)>;

    // Visits every entry below this folder depth first, from a stack of its
    // own so that no depth of tree can exhaust the thread's stack. True when
    // every entry was visited; false when visit or listed stopped the walk or
    // a folder to descend into could not be opened or listed.
    bool walk(const std::string& path, const Visit& visit, const Listed& listed = {}) const;

    // The descriptor itself. Whoever has it may move its position (a copy
    // made with dup shares it), so the next listing rewinds first.
    int fd() const {
        atStart_ = false;
        return fd_.get();
    }

private:
    // Opened here, so still at the start: no rewind needed before a listing.
    static DirectoryHandle opened(int fd) {
        DirectoryHandle handle(fd);
        handle.atStart_ = true;
        return handle;
    }

    Descriptor fd_;
    mutable bool atStart_ = false;
};

}  // namespace quorvel
