#include "linux/cleanup/LinuxPermanentRemoval.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "core/CredentialProtection.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// The first failure of a removal, kept while the walk goes on.
struct FirstError {
    int code = 0;
    std::string path;

    void note(int error, const std::string& where) {
        if (code == 0 && error != 0 && error != ENOENT) {
            code = error;
            path = where;
        }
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
                                            bool knownFolder, const std::string& path,
                                            FirstError& first) {
    if (!knownFolder) {
        if (::unlinkat(folder.fd(), name.c_str(), 0) == 0) {
            return std::nullopt;
        }
        int error = errno;
        // unlink(2) answers EISDIR (or EPERM) when a folder took the name.
        struct stat st {};
        if ((error != EISDIR && error != EPERM) || !folder.statChild(name, st) ||
            !S_ISDIR(st.st_mode)) {
            first.note(error, path);
            return std::nullopt;
        }
    }
    int error = 0;
    auto child = folder.openChild(name, error);
    if (!child) {
        if (error == ELOOP || error == ENOTDIR) {
            // Replaced by a link or a file since it was listed: remove that itself.
            if (::unlinkat(folder.fd(), name.c_str(), 0) != 0) {
                first.note(errno, path);
            }
            return std::nullopt;
        }
        first.note(error, path);
    }
    return child;
}

// Removes the entry name of top and everything below it. Folders are emptied
// depth first from a stack of our own, so no depth of tree can exhaust the
// thread's stack; each is removed from its parent once empty.
// False when stop said so before the tree was gone.
bool removeEntry(const DirectoryHandle& top, const std::string& name, bool knownFolder,
                 const std::string& path, FirstError& first,
                 const LinuxPermanentRemoval::Stop& stop) {
    struct Level {
        DirectoryHandle folder;
        std::string name;
        std::string path;
        std::vector<DirectoryHandle::Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    auto enter = [&](DirectoryHandle folder, std::string name, std::string path) {
        makeWritable(folder);
        int error = 0;
        auto entries = folder.entries(error);
        if (!entries) {
            first.note(error, path);
        }
        stack.push_back({std::move(folder), std::move(name), std::move(path),
                         entries.value_or(std::vector<DirectoryHandle::Entry>{})});
    };
    if (auto folder = removeOrOpen(top, name, knownFolder, path, first)) {
        enter(std::move(*folder), name, path);
    }
    while (!stack.empty()) {
        if (stop && stop()) {
            return false;
        }
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            const std::string emptied = std::move(level.name);
            const std::string emptiedPath = std::move(level.path);
            stack.pop_back();
            const DirectoryHandle& parent = stack.empty() ? top : stack.back().folder;
            if (::unlinkat(parent.fd(), emptied.c_str(), AT_REMOVEDIR) != 0) {
                first.note(errno, emptiedPath);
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
        if (auto sub = removeOrOpen(level.folder, entry.name, isFolder, childPath, first)) {
            enter(std::move(*sub), entry.name, std::move(childPath));
        }
    }
    return true;
}

[[noreturn]] void fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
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
                                   const std::string& path) {
    remove(parent, name, path, Stop{});
}

bool LinuxPermanentRemoval::remove(const DirectoryHandle& parent, const std::string& name,
                                   const std::string& path, const Stop& stop) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail(EINVAL, path);
    }
    if (CredentialProtection::isCredentialLocation(path)) {
        fail(EPERM, path);
    }
    struct stat st {};
    if (!parent.statChild(name, st)) {
        fail(errno, path);
    }
    FirstError first;
    const bool whole = removeEntry(parent, name, S_ISDIR(st.st_mode), path, first, stop);
    if (first.code != 0) {
        fail(first.code, first.path);
    }
    return whole;
}

}  // namespace quorvel
