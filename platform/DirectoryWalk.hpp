#pragma once

#include <limits.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Descriptor.hpp"
#include "platform/DirectoryListing.hpp"

namespace quorvel {

// A depth-first walk below one folder by descriptors, for walks that only
// count: each folder is listed once through its own descriptor (a read error
// ends its listing with what was read), entries are looked at relative to it
// and its subfolders are opened relative to it with O_NOFOLLOW, so a link is
// never entered. No path is built per entry: the walk keeps the path of the
// folder it is in. Only the folders down the current branch are open, at most
// heldDepth of them; deeper ones are opened by path, so descriptors stay
// bounded however deep the tree is. An entry whose path would be PATH_MAX
// bytes or more is left out, as a lookup of that path would fail.
class DirectoryWalk {
public:
    enum class Step { next, descend, stop };

    explicit DirectoryWalk(int heldDepth) : heldDepth_(heldDepth < 1 ? 1 : heldDepth) {}

    // Walks the folder open at top, whose path is path. visit(entry, folder)
    // is called for every entry below it, with the descriptor of the folder
    // holding it; descend asks for the entry (a folder) to be walked after
    // that folder's listing, stop ends the whole walk. listed(walk) is called
    // after each folder's listing. False when visit stopped the walk.
    template <class Visit, class Listed>
    bool run(Descriptor top, std::string path, Visit&& visit, Listed&& listed);

    // During the walk: the path of the folder being listed.
    const std::string& path() const { return path_; }

    // Takes the next subfolder not entered yet of the shallowest folder that
    // has one, which this walk then leaves out; its path, or nothing. The
    // last folder left to this walk is never taken.
    std::optional<std::string> takeShallowest();

    // Opens a folder by path without following a link as its last component.
    // While descriptors are short (EMFILE, ENFILE) it waits for other walks to
    // give theirs back, within an allowance shared by the whole process.
    static Descriptor openFolder(const std::string& path);

    static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

private:
    struct Level {
        Descriptor folder;           // closed when deeper than heldDepth
        std::string subfolders;      // names still to walk, each ended by a NUL
        std::size_t next = 0;        // offset of the next name in subfolders
        std::size_t pathLength = 0;  // this folder's path is path_'s first pathLength bytes
    };

    template <class Visit>
    bool list(Descriptor folder, Visit& visit);
    Descriptor openChild(Level& level, const char* name);

    std::vector<Level> levels_;
    std::string path_;
    int heldDepth_;
};

template <class Visit>
bool DirectoryWalk::list(Descriptor folder, Visit& visit) {
    Level level{std::move(folder), {}, 0, path_.size()};
    const std::size_t prefix = path_.size() + (path_.back() == '/' ? 0 : 1);
    bool stopped = false;
    int error = 0;
    listDirectory(
        level.folder.get(), ListingFailure::partial,
        [&](const ListedEntry& entry) {
            if (prefix + entry.length >= PATH_MAX) {
                return true;
            }
            Step step = visit(entry, level.folder.get());
            if (step == Step::descend) {
                level.subfolders.append(entry.name, entry.length + 1);
            } else if (step == Step::stop) {
                stopped = true;
                return false;
            }
            return true;
        },
        error);
    if (stopped) {
        return false;
    }
    if (!level.subfolders.empty()) {
        if (levels_.size() >= static_cast<std::size_t>(heldDepth_)) {
            level.folder.reset();
        }
        levels_.push_back(std::move(level));
    }
    return true;
}

template <class Visit, class Listed>
bool DirectoryWalk::run(Descriptor top, std::string path, Visit&& visit, Listed&& listed) {
    levels_.clear();
    path_ = std::move(path);
    if (path_.empty()) {
        return true;
    }
    if (!list(std::move(top), visit)) {
        return false;
    }
    listed(*this);
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next >= level.subfolders.size()) {
            levels_.pop_back();
            continue;
        }
        const char* name = level.subfolders.c_str() + level.next;
        level.next += std::strlen(name) + 1;
        path_.resize(level.pathLength);
        if (path_.back() != '/') {
            path_ += '/';
        }
        path_ += name;
        Descriptor child = openChild(level, name);
        if (!child.valid()) {
            continue;
        }
        if (!list(std::move(child), visit)) {
            return false;
        }
        listed(*this);
    }
    return true;
}

}  // namespace quorvel
