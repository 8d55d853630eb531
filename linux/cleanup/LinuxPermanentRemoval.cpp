#include "linux/cleanup/LinuxPermanentRemoval.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "core/CredentialProtection.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// The first failure of a removal, kept while the walk goes on, and what it
// removed.
struct Walk {
    int code = 0;
    std::string path;
    std::size_t files = 0;
    std::string otherFileSystem;  // the first folder left for being on another one

    void note(int error, const std::string& where) {
        if (code == 0 && error != 0 && error != ENOENT) {
            code = error;
            path = where;
        }
    }
    // What stays of a tree is told first by a file system it holds: nothing
    // else explains the rest.
    int error() const {
        return otherFileSystem.empty() ? code : LinuxPermanentRemoval::kOtherFileSystem;
    }
    const std::string& errorPath() const {
        return otherFileSystem.empty() ? path : otherFileSystem;
    }
};

// Gives the folder its owner write and search bits when they are missing, so
// that its entries can be unlinked. fchmod on the descriptor: never a link.
void makeWritable(const DirectoryHandle& folder) {
    struct stat st {};
    if (::fstat(folder.fd(), &st) != 0 || st.st_uid != ::geteuid()) {
        return;
    }
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        ::fchmod(folder.fd(), (st.st_mode & 07777) | S_IWUSR | S_IXUSR);
    }
}

// Removes the entry name of folder when it is no folder (a link too); a folder
// is opened without following a link and handed back to be emptied.
std::optional<DirectoryHandle> removeOrOpen(const DirectoryHandle& folder, const std::string& name,
                                            bool knownFolder, const std::string& path, Walk& walk) {
    if (!knownFolder) {
        if (::unlinkat(folder.fd(), name.c_str(), 0) == 0) {
            ++walk.files;
            return std::nullopt;
        }
        int error = errno;
        // unlink(2) answers EISDIR (or EPERM) when a folder took the name.
        struct stat st {};
        if ((error != EISDIR && error != EPERM) || !folder.statChild(name, st) ||
            !S_ISDIR(st.st_mode)) {
            walk.note(error, path);
            return std::nullopt;
        }
    }
    int error = 0;
    auto child = folder.openChild(name, error);
    if (!child) {
        if (error == ELOOP || error == ENOTDIR) {
            // Replaced by a link or a file since it was listed: remove that itself.
            if (::unlinkat(folder.fd(), name.c_str(), 0) != 0) {
                walk.note(errno, path);
            } else {
                ++walk.files;
            }
            return std::nullopt;
        }
        walk.note(error, path);
    }
    return child;
}

// Empties folder, the entry name of top, and everything below it, then
// removes it from top when mayRemove (if given) still agrees. Folders are
// emptied depth first from a stack of our own, so no depth of tree can
// exhaust the thread's stack; each is removed from its parent once empty.
// A folder on another device than folder (a mount inside the tree) is never
// entered: what another file system holds is not part of the item. False
// when stop said so before the tree was gone; removed tells whether the
// folder itself went.
bool emptyAndRemove(const DirectoryHandle& top, const std::string& name, DirectoryHandle folder,
                    const std::string& path, Walk& walk, const LinuxPermanentRemoval::Stop& stop,
                    const LinuxPermanentRemoval::Stop& last, const std::function<bool()>& mayRemove,
                    bool& removed) {
    struct Level {
        DirectoryHandle folder;
        std::string name;
        std::string path;
        std::vector<DirectoryHandle::Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    auto enter = [&](DirectoryHandle opened, std::string entryName, std::string entryPath) {
        makeWritable(opened);
        int error = 0;
        auto entries = opened.entries(error);
        if (!entries) {
            walk.note(error, entryPath);
        }
        stack.push_back({std::move(opened), std::move(entryName), std::move(entryPath),
                         entries.value_or(std::vector<DirectoryHandle::Entry>{})});
    };
    removed = false;
    struct stat own {};
    const bool knownDevice = ::fstat(folder.fd(), &own) == 0;
    enter(std::move(folder), name, path);
    while (!stack.empty()) {
        if (stop && stop()) {
            return false;
        }
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            const std::string emptied = std::move(level.name);
            const std::string emptiedPath = std::move(level.path);
            stack.pop_back();
            if (stack.empty()) {
                if (last && walk.error() == 0 && last()) {
                    return false;
                }
                if (mayRemove && !mayRemove()) {
                    break;
                }
                if (::unlinkat(top.fd(), emptied.c_str(), AT_REMOVEDIR) == 0) {
                    removed = true;
                } else if (const int error = errno; !mayRemove || mayRemove()) {
                    // Unless taken away since that look: what holds the name
                    // now is not ours to fail on.
                    walk.note(error, emptiedPath);
                }
                break;
            }
            if (::unlinkat(stack.back().folder.fd(), emptied.c_str(), AT_REMOVEDIR) != 0) {
                walk.note(errno, emptiedPath);
            }
            continue;
        }
        const DirectoryHandle::Entry entry = level.entries[level.next++];
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = level.folder.statChild(entry.name, st) && S_ISDIR(st.st_mode);
        }
        std::string childPath = paths::join(level.path, entry.name);
        if (auto sub = removeOrOpen(level.folder, entry.name, isFolder, childPath, walk)) {
            struct stat st {};
            if (!knownDevice || ::fstat(sub->fd(), &st) != 0 || st.st_dev != own.st_dev) {
                if (walk.otherFileSystem.empty()) {
                    walk.otherFileSystem = std::move(childPath);
                }
                continue;
            }
            enter(std::move(*sub), entry.name, std::move(childPath));
        }
    }
    return true;
}

[[noreturn]] void fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

bool isCredential(const std::string& path, const CredentialProtection::Folders* credentials) {
    return credentials != nullptr
               ? CredentialProtection::isCredentialLocation(path, std::nullopt, *credentials)
               : CredentialProtection::isCredentialLocation(path);
}

}  // namespace

void LinuxPermanentRemoval::remove(const std::string& path) {
    std::string name = paths::lastComponent(path);
    if (path.empty() || name == "/" || name == "." || name == "..") {
        fail(EINVAL, path);
    }
    if (CredentialProtection::isCredentialLocation(path)) {
        fail(EPERM, path);
    }
    int error = 0;
    auto parent = DirectoryHandle::openResolving(paths::parent(path), error);
    if (!parent) {
        fail(error, path);
    }
    remove(*parent, name, path);
}

void LinuxPermanentRemoval::remove(const DirectoryHandle& parent, const std::string& name,
                                   const std::string& path,
                                   const CredentialProtection::Folders* credentials) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail(EINVAL, path);
    }
    if (isCredential(path, credentials)) {
        fail(EPERM, path);
    }
    struct stat st {};
    if (!parent.statChild(name, st)) {
        fail(errno, path);
    }
    Walk walk;
    if (auto folder = removeOrOpen(parent, name, S_ISDIR(st.st_mode), path, walk)) {
        bool removed = false;
        emptyAndRemove(parent, name, std::move(*folder), path, walk, Stop{}, Stop{}, {}, removed);
    }
    if (walk.error() != 0) {
        fail(walk.error(), walk.errorPath());
    }
}

LinuxPermanentRemoval::Tally LinuxPermanentRemoval::removeOpened(
    const DirectoryHandle& parent, const std::string& name, const DirectoryHandle& folder,
    const std::string& path, const Stop& stop, const CredentialProtection::Folders* credentials,
    const Stop& last) {
    Tally tally;
    struct stat own {};
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        ::fstat(folder.fd(), &own) != 0) {
        tally.error = EINVAL;
        tally.errorPath = path;
        return tally;
    }
    if (isCredential(path, credentials)) {
        tally.error = EPERM;
        tally.errorPath = path;
        return tally;
    }
    DirectoryHandle walked(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
    if (walked.fd() < 0) {
        tally.error = errno;
        tally.errorPath = path;
        return tally;
    }
    // Only the folder itself leaves the name, never what took its place.
    auto stillHeld = [&] {
        struct stat named {};
        return parent.statChild(name, named) && named.st_dev == own.st_dev &&
               named.st_ino == own.st_ino;
    };
    Walk walk;
    tally.stopped = !emptyAndRemove(parent, name, std::move(walked), path, walk, stop, last,
                                    stillHeld, tally.folderRemoved);
    tally.files = walk.files;
    tally.error = walk.error();
    tally.errorPath = walk.errorPath();
    return tally;
}

}  // namespace quorvel
