#include "linux/cleanup/LinuxProjectTrash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "linux/base/LinuxProcess.hpp"
#include "platform/Paths.hpp"
#include "platform/Url.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

constexpr const char* kNotPrivate = "Trash must be a private folder owned by this user.";

std::string volumeTrashName() {
    return ".Trash-" + std::to_string(::getuid());
}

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
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), folder);
    }
}

void requirePrivateFolder(const std::string& folder) {
    if (paths::standardize(folder) != paths::resolveExistingPrefix(folder)) {
        throw LinuxProcess::CommandFailure(kNotPrivate);
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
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

std::string LinuxProjectTrash::directory(const std::string& item, const std::string& home) {
    std::string homeTrash = paths::join(xdg::dataHome(home), "Trash");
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
    std::string prefix = top + "/";
    if (standardized.size() > prefix.size() &&
        standardized.compare(0, prefix.size(), prefix) == 0) {
        return standardized.substr(prefix.size());
    }
    return item;
}

void LinuxProjectTrash::prepare(const std::string& trash) {
    if (paths::standardize(trash) != paths::resolveExistingPrefix(trash)) {
        throw LinuxProcess::CommandFailure("Trash path contains a symbolic link.");
    }
    for (const std::string& folder :
         {trash, paths::join(trash, "files"), paths::join(trash, "info")}) {
        if (!exists(folder)) {
            makeFolders(folder);
        }
        requirePrivateFolder(folder);
    }
}

std::string LinuxProjectTrash::encodePath(std::string_view path) {
    return Url::percentEncoded(path, "/");
}

std::optional<std::string> LinuxProjectTrash::decodePath(std::string_view encoded) {
    return Url::percentDecoded(encoded);
}

std::string LinuxProjectTrash::deletionDate(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(buffer, n);
}

}  // namespace quorvel
