#include "linux/cleanup/LinuxCleanupTrash.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "linux/base/LinuxFilesystem.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "platform/Dates.hpp"
#include "platform/Descriptor.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

std::string LinuxCleanup::trashEntryName(const std::string& source) {
    return std::string(LinuxProjectTrash::kEntryPrefix) + Uuid::random().string() + "-" +
           paths::lastComponent(source);
}

std::string LinuxCleanup::moveToTrash(const std::string& source,
                                      const std::string& trashDirectory) {
    return moveToTrash(source, trashDirectory, trashEntryName(source));
}

std::string LinuxCleanup::moveToTrash(const DirectoryHandle& parent, const std::string& item,
                                      const std::string& source, const std::string& trashDirectory,
                                      const std::string& home) {
    return moveToTrash(parent, item, source, trashDirectory, home, trashEntryName(source));
}

std::string LinuxCleanup::moveToTrash(const std::string& source, const std::string& trashDirectory,
                                      const std::string& entryName) {
    // The folder part of source is taken as it resolves; the item itself is
    // never followed.
    int error = 0;
    auto parent = DirectoryHandle::openResolving(paths::parent(source), error);
    if (!parent) {
        // As the move would have failed: the Trash is still checked first.
        LinuxProjectTrash::prepare(trashDirectory);
        throw std::system_error(error, std::generic_category());
    }
    return moveToTrash(*parent, paths::lastComponent(source), source, trashDirectory,
                       paths::homeFolder(), entryName);
}

std::string LinuxCleanup::moveToTrash(const DirectoryHandle& parent, const std::string& item,
                                      const std::string& source, const std::string& trashDirectory,
                                      const std::string& home, const std::string& entryName) {
    LinuxProjectTrash::Folders trash = LinuxProjectTrash::open(trashDirectory, home);

    const std::string& name = entryName;
    std::string infoName = name + ".trashinfo";
    std::string infoFile = paths::join(trashDirectory, "info/" + infoName);
    // The history stores the original path and the entry name as JSON text:
    // a path that is not UTF-8 could be trashed but never restored from there.
    std::string pathValue = LinuxProjectTrash::metadataPath(source, trashDirectory);
    if (!text::isValidUtf8(source) || !text::isValidUtf8(pathValue)) {
        throw std::system_error(LinuxFileWriteError::inapplicableStringEncoding, source);
    }
    std::string content =
        LinuxProjectTrash::infoText(pathValue, static_cast<std::int64_t>(Date::now().unixTime()));

    // The description goes first and is created exclusively: no other entry's
    // file is ever replaced, and an item is never in the Trash without one.
    int fd = ::openat(trash.info.fd(), infoName.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(LinuxFileWriteError::fileExists, infoFile);
    }
    bool written = Descriptor::writeAll(fd, content);
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(trash.info.fd(), infoName.c_str(), 0);
        throw std::system_error(error, std::generic_category(), infoFile);
    }
    // Never replaces, never copies across file systems.
    if (::renameat2(parent.fd(), item.c_str(), trash.files.fd(), name.c_str(), RENAME_NOREPLACE) !=
        0) {
        error = errno;
        ::unlinkat(trash.info.fd(), infoName.c_str(), 0);
        throw std::system_error(error, std::generic_category());
    }
    return name;
}

}  // namespace quorvel
