/*
 * Resolves the config and state folders for a given home and carries out the file steps around
 * them. Environment overrides count only when that home is the current user's own; another home
 * gets fixed subfolders. Bounded reads and the final atomic write go to privatefiles, and a failed
 * folder creation or a refused write surfaces as std::system_error.
 */
#include "linux/automation/LinuxStateFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

bool isOwnHome(std::string_view home) {
    return paths::standardize(home) == paths::standardize(paths::homeFolder());
}

bool isSymbolicLink(const std::string& path) {
    // lstat looks at the link itself where stat would follow it. A missing path is no link, so a
    // new file can still be written.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::string LinuxStateFiles::configHome(std::string_view home) {
    return isOwnHome(home) ? xdg::configHome(home) : paths::join(home, ".config");
}

std::string LinuxStateFiles::stateHome(std::string_view home) {
    return isOwnHome(home) ? xdg::stateHome(home) : paths::join(home, ".local/state");
}

std::optional<std::string> LinuxStateFiles::readRegularFile(const std::string& path,
                                                            std::size_t maxBytes) {
    return privatefiles::readRegularFile(path, maxBytes);
}

void LinuxStateFiles::createFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw std::system_error(ENOTDIR, std::generic_category(), folder);
        }
        return;
    }
    std::string up = paths::parent(folder);
    // Parents are made first; the recursion stops at a path that is its own parent or at ".".
    if (up != folder && up != ".") {
        createFolders(up);
    }
    // EEXIST is accepted because another process may create the folder after the stat above.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create folder " + folder);
    }
}

void LinuxStateFiles::writeRefusingLinks(const std::string& path, std::string_view contents) {
    for (const std::string& step : {paths::parent(path), path}) {
        if (isSymbolicLink(step)) {
            refuseWrite(step, "is a symbolic link");
        }
    }
    privatefiles::writeAtomically(path, contents);
}

void LinuxStateFiles::refuseWrite(const std::string& path, std::string_view why) {
    throw std::system_error(EACCES, std::generic_category(), path + " " + std::string(why));
}

}  // namespace quorvel
