/*
 * Picks the Trash folder an item belongs in, opens that folder and its two subfolders as directory
 * handles, and writes or reads the text that describes a trashed item. The choice in directory()
 * rests on comparing device numbers. open() then goes down one component at a time, each opened
 * relative to the handle before it, and removeOrphanDescriptions() lists, inspects and deletes
 * through the handles it returns. Nothing is kept between calls.
 */
#include "linux/cleanup/LinuxProjectTrash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include "linux/base/LinuxFilesystem.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/cleanup/LinuxTrustedHome.hpp"
#include "platform/Paths.hpp"
#include "platform/Url.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

constexpr const char* kNotPrivate = "Trash must be a private folder owned by this user.";

// metadataPath() and open() compare a folder's last component with this exact name, so it also
// decides whether Path= is relative and which permission bits are refused. For uid 1000 it is
// ".Trash-1000".
std::string volumeTrashName() {
    return ".Trash-" + std::to_string(::getuid());
}

constexpr const char* kLinked = "Trash path contains a symbolic link.";

// lstat looks at the link itself, so a dangling link counts as existing. Any failure, a refused
// search permission included, reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// mkdir -p with 0700 for the folders it creates; errors as std::system_error.
void makeFolders(const std::string& folder) {
    if (exists(folder)) {
        return;
    }
    std::string up = paths::parent(folder);
    if (up != folder && up != ".") {
        makeFolders(up);
    }
    // EEXIST is accepted because another process may create the folder between the check above and
    // this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), folder);
    }
}

// The folder name of parent, created (0700) when missing and opened without
// following a link. A link throws linked; one of the Trash's own folders that
// cannot be opened as a folder throws kNotPrivate.
DirectoryHandle openStep(const DirectoryHandle& parent, const std::string& name,
                         const std::string& path, const char* linked, bool own) {
    struct stat st {};
    if (!parent.statChild(name, st)) {
        // Only a missing name may be created. errno still belongs to statChild() here, so no other
        // call may come between the two.
        if (errno != ENOENT) {
            throw std::system_error(errno, std::generic_category(), path);
        }
        // Whatever another process put here first is accepted for now; openChild() below decides
        // whether it is usable.
        if (::mkdirat(parent.fd(), name.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), path);
        }
    } else if (S_ISLNK(st.st_mode)) {
        throw LinuxProcess::CommandFailure(linked);
    }
    int error = 0;
    auto folder = parent.openChild(name, error);
    if (!folder) {
        // A link that took the place of the folder after the statChild() look gets the same
        // message as one seen there.
        if (error == ELOOP) {
            throw LinuxProcess::CommandFailure(linked);
        }
        if (own) {
            throw LinuxProcess::CommandFailure(kNotPrivate);
        }
        throw std::system_error(error, std::generic_category(), path);
    }
    return std::move(*folder);
}

// Asks the open handle, not the path, so the folder checked is the one used afterwards. Mode 0755
// passes for a home Trash (0755 & 022 = 0) but not for a volume Trash (0755 & 077 = 055).
void requireOwnFolder(const DirectoryHandle& folder, bool volume) {
    struct stat st {};
    mode_t refused = volume ? 077 : 022;
    if (::fstat(folder.fd(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & refused) != 0) {
        throw LinuxProcess::CommandFailure(kNotPrivate);
    }
}

}  // namespace

std::optional<std::uint64_t> LinuxProjectTrash::device(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_dev);
}

// stat follows links, so a link whose target is missing is passed over in favour of its parent. A
// relative path with no existing part ends at "/".
std::string LinuxProjectTrash::existingAncestor(const std::string& path) {
    std::string current = paths::standardize(path);
    while (current != "/" && !current.empty() && current != ".") {
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0) {
            return current;
        }
        current = paths::parent(current);
    }
    return "/";
}

std::string LinuxProjectTrash::homeDirectory(const std::string& home) {
    return paths::join(xdg::dataHome(home), "Trash");
}

std::string LinuxProjectTrash::directory(const std::string& item, const std::string& home) {
    std::string homeTrash = homeDirectory(home);
    // The item itself is not inspected: one that is missing, a link or a mount point gets the same
    // answer as its siblings.
    std::string parent = paths::parent(item);
    auto itemDevice = device(parent);
    if (!itemDevice) {
        return homeTrash;
    }
    auto trashDevice = device(existingAncestor(homeTrash));
    if (!trashDevice || *trashDevice == *itemDevice) {
        return homeTrash;
    }
    std::string top = paths::standardize(parent);
    // Climbs while the parent is on the same device. With /mnt/disk mounted,
    // /mnt/disk/projects/app goes up to /mnt/disk and stops, as /mnt has another device number.
    while (top != "/") {
        std::string up = paths::parent(top);
        auto upDevice = device(up);
        if (!upDevice || *upDevice != *itemDevice) {
            break;
        }
        top = up;
    }
    return paths::join(top, volumeTrashName());
}

std::string LinuxProjectTrash::metadataPath(const std::string& item, const std::string& trash) {
    if (paths::lastComponent(trash) != volumeTrashName()) {
        return item;
    }
    std::string top = paths::standardize(paths::parent(trash));
    std::string standardized = paths::standardize(item);
    // The closing slash keeps /mnt/disk2/x from counting as inside /mnt/disk, and the size test
    // leaves out the top itself.
    std::string prefix = top + "/";
    if (standardized.size() > prefix.size() &&
        standardized.compare(0, prefix.size(), prefix) == 0) {
        return standardized.substr(prefix.size());
    }
    return item;
}

LinuxProjectTrash::Folders LinuxProjectTrash::open(const std::string& trash,
                                                   const std::string& home) {
    LinuxTrustedHome trusted(home);
    std::string base;
    std::vector<std::string> steps;
    std::optional<std::string> below = trusted.below(trash);
    // An empty remainder would leave no step to open and check as the Trash, so it takes the other
    // branch, which has exactly one.
    if (below && !below->empty()) {
        base = trusted.path();
        steps = paths::components(*below);
    } else {
        // Outside the home (a volume top, a data home elsewhere): the folder
        // holding the Trash is the base, as it is reached.
        std::string standardized = paths::standardize(trash);
        std::string holder = paths::parent(standardized);
        // The holder must exist before it is resolved and opened as the base; the Trash's own name
        // stays a step, so a link there is still refused.
        makeFolders(holder);
        base = paths::resolveExistingPrefix(holder);
        steps = {paths::lastComponent(standardized)};
    }
    int error = 0;
    auto folder = DirectoryHandle::openWithoutLinks(base, error);
    if (!folder) {
        throw std::system_error(error, std::generic_category(), base);
    }
    // Links first, so that nothing is created on the way to one.
    {
        std::optional<DirectoryHandle> probe;
        const DirectoryHandle* at = &*folder;
        // A step that is missing or cannot be opened just ends this pass; the creating loop below
        // meets it again and reports it.
        for (const auto& step : steps) {
            struct stat st {};
            if (!at->statChild(step, st)) {
                break;
            }
            if (S_ISLNK(st.st_mode)) {
                throw LinuxProcess::CommandFailure(kLinked);
            }
            auto next = at->openChild(step, error);
            if (!next) {
                break;
            }
            // Replaced only now, because the child had to be opened through the previous handle.
            probe = std::move(next);
            at = &*probe;
        }
    }
    std::string path = base;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        path = paths::join(path, steps[i]);
        // Only the last step is the Trash itself, so a parent that cannot be opened reports its
        // system error instead of kNotPrivate.
        folder = openStep(*folder, steps[i], path, kLinked, i + 1 == steps.size());
    }
    const bool volume = paths::lastComponent(path) == volumeTrashName();
    // Checked before "files" and "info" are opened, so nothing is created inside a Trash that is
    // refused.
    requireOwnFolder(*folder, volume);
    DirectoryHandle files =
        openStep(*folder, "files", paths::join(path, "files"), kNotPrivate, true);
    requireOwnFolder(files, volume);
    DirectoryHandle info = openStep(*folder, "info", paths::join(path, "info"), kNotPrivate, true);
    requireOwnFolder(info, volume);
    return Folders{std::move(*folder), std::move(files), std::move(info)};
}

void LinuxProjectTrash::prepare(const std::string& trash) {
    open(trash, paths::homeFolder());
}

bool LinuxProjectTrash::isVolumeTrashName(std::string_view name) {
    return LinuxFilesystem::isVolumeTrashName(name);
}

void LinuxProjectTrash::removeOrphanDescriptions(const std::string& trash,
                                                 const std::string& home) {
    std::optional<Folders> folders;
    try {
        folders = open(trash, home);
    } catch (const std::exception&) {
        return;
    }
    int error = 0;
    auto listed = folders->info.entries(error);
    if (!listed) {
        return;
    }
    // The items there, listed once: a description whose item is listed is no
    // orphan and needs no look of its own (a Trash of a quarter of a million
    // items would otherwise cost two looks each, every history load).
    std::vector<std::string> present;
    // If files cannot be listed, present stays empty and every old description gets its own look
    // below, where only ENOENT lets it be deleted.
    if (auto items = folders->files.entries(error)) {
        present.reserve(items->size());
        for (auto& item : *items) {
            present.push_back(std::move(item.name));
        }
        std::sort(present.begin(), present.end());
    }
    constexpr std::string_view kSuffix = ".trashinfo";
    const auto now = static_cast<std::int64_t>(::time(nullptr));
    for (const auto& entry : *listed) {
        const std::string& name = entry.name;
        // Descriptions by other programs are skipped here. "Quorvel-1.trashinfo" passes and
        // belongs to the item "Quorvel-1".
        if (name.size() <= kSuffix.size() || name.rfind(kEntryPrefix, 0) != 0 ||
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
            continue;
        }
        const std::string item = name.substr(0, name.size() - kSuffix.size());
        if (std::binary_search(present.begin(), present.end(), item)) {
            continue;
        }
        struct stat st {};
        // An age of exactly 300 seconds still keeps the file, and so does a modification time in
        // the future, which gives a negative age.
        if (!folders->info.statChild(name, st) || !S_ISREG(st.st_mode) ||
            now - static_cast<std::int64_t>(st.st_mtim.tv_sec) <= kOrphanAgeSeconds) {
            continue;
        }
        // Looked at again: it may have arrived since the listing.
        if (!folders->files.statChild(item, st) && errno == ENOENT) {
            ::unlinkat(folders->info.fd(), name.c_str(), 0);
        }
    }
}

std::string LinuxProjectTrash::encodePath(std::string_view path) {
    return Url::percentEncoded(path, "/");
}

std::optional<std::string> LinuxProjectTrash::decodePath(std::string_view encoded) {
    return Url::percentDecoded(encoded);
}

// Encoding also keeps Path= on one line: a newline in a file name is written as %0A.
std::string LinuxProjectTrash::infoText(std::string_view pathValue, std::int64_t unixSeconds) {
    return "[Trash Info]\nPath=" + encodePath(pathValue) +
           "\nDeletionDate=" + deletionDate(unixSeconds) + "\n";
}

std::optional<std::string> LinuxProjectTrash::infoPath(std::string_view text) {
    constexpr std::string_view kKey = "Path=";
    for (std::size_t start = 0; start <= text.size();) {
        // Without a further newline find() gives npos, and min() turns that into the end of the
        // text, so an unfinished last line is read too. start then passes the size and the loop
        // ends.
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (line.starts_with(kKey)) {
            return decodePath(line.substr(kKey.size()));
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string LinuxProjectTrash::deletionDate(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    // The format gives 19 characters for a four-digit year, well within the buffer; n leaves out
    // the terminating null.
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(buffer, n);
}

}  // namespace quorvel
