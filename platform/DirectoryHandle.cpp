/*
 * Opens folders as descriptors and lists, examines and walks what is below them by name relative
 * to those descriptors, so a path renamed in the meantime does not lead elsewhere. The three path
 * openers differ in how they treat symbolic links; openChild takes over from there. walk combines
 * openChild and entries into a depth-first pass steered by the caller's callbacks.
 */
#include "platform/DirectoryHandle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Paths.hpp"

namespace quorvel {

namespace {
// O_NOFOLLOW covers only the last component of a path; links in earlier ones are still followed,
// which is why openWithoutLinks goes step by step.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

std::optional<DirectoryHandle> DirectoryHandle::open(const std::string& path, int& error) {
    int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return opened(fd);
}

std::optional<DirectoryHandle> DirectoryHandle::openResolving(const std::string& path, int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return opened(fd);
}

std::optional<DirectoryHandle> DirectoryHandle::openWithoutLinks(const std::string& path,
                                                                 int& error) {
    if (path.empty() || path[0] != '/') {
        error = EINVAL;
        return std::nullopt;
    }
    std::vector<std::string> parts = paths::components(path);
    for (const auto& part : parts) {
        // A ".." would lead back up, away from the folder just reached, so such paths are refused
        // rather than resolved.
        if (part == "." || part == "..") {
            error = EINVAL;
            return std::nullopt;
        }
    }
    // Part 0 stands for the root, so the loop starts at 1, and a path of one part is the root
    // itself, opened for reading at once. O_PATH on the way down needs no read permission on the
    // folders passed through.
    int fd = ::open("/", (parts.size() == 1 ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 1; fd >= 0 && i < parts.size(); ++i) {
        // The last folder is opened for reading, so it can be listed.
        int flags =
            i + 1 == parts.size() ? kFolderFlags : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(fd, parts[i].c_str(), flags);
        // The parent is closed on success and failure alike, and close may change errno, which has
        // to reach the check after the loop.
        int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
    }
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return opened(fd);
}

std::optional<DirectoryHandle> DirectoryHandle::openChild(const std::string& name,
                                                          int& error) const {
    int fd = ::openat(fd_.get(), name.c_str(), kFolderFlags);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return opened(fd);
}

std::optional<std::vector<DirectoryHandle::Entry>> DirectoryHandle::entries(int& error) const {
    // Listing goes on from the descriptor's offset, so one that has moved must be rewound first or
    // entries would be missed.
    if (!atStart_ && ::lseek(fd_.get(), 0, SEEK_SET) < 0) {
        error = errno;
        return std::nullopt;
    }
    std::vector<Entry> out;
    bool listed = list(
        ListingFailure::stop,
        [&out](const ListedEntry& entry) {
            out.push_back({std::string(entry.name, entry.length), entry.type});
            return true;
        },
        error);
    if (!listed) {
        // A listing that breaks off gives nothing, so a caller cannot take a part for the whole.
        return std::nullopt;
    }
    return out;
}

bool DirectoryHandle::walk(const std::string& path, const Visit& visit,
                           const Listed& listed) const {
    // A folder being walked: its listing and how far the walk got in it. This
    // folder stays with the caller (owned is empty).
    struct Level {
        std::optional<DirectoryHandle> owned;
        std::string path;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    int error = 0;
    auto listing = entries(error);
    // listed is optional; when given, it sees a folder's whole listing before any entry in it is
    // visited, and its false ends the walk.
    if (!listing || (listed && !listed(*listing))) {
        return false;
    }
    std::vector<Level> stack;
    stack.push_back({std::nullopt, path, std::move(*listing)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const DirectoryHandle& folder = level.owned ? *level.owned : *this;
        // The entry is copied and next moves on before the visit, so the walk resumes behind this
        // entry once a subfolder is finished. With a folder a holding x, followed by b, the visits
        // go a, x, b.
        const Entry entry = level.entries[level.next++];
        std::string child = paths::join(level.path, entry.name);
        Step step = visit(folder, entry, child);
        if (step == Step::stop) {
            return false;
        }
        if (step == Step::descend) {
            // A folder that cannot be opened, or has become a link since it was listed, ends the
            // whole walk; the error number stays in here and the caller sees only false.
            auto sub = folder.openChild(entry.name, error);
            if (!sub) {
                return false;
            }
            auto subEntries = sub->entries(error);
            if (!subEntries || (listed && !listed(*subEntries))) {
                return false;
            }
            // Growing the stack may move its levels, so level and folder must not be used after
            // this line.
            stack.push_back({std::move(sub), std::move(child), std::move(*subEntries)});
        }
    }
    return true;
}

bool DirectoryHandle::statChild(const std::string& name, struct stat& st) const {
    // A link is described itself, not its target; on false the reason is left in errno.
    return ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace quorvel
