#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "linux/base/LinuxFilesystem.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "platform/Dates.hpp"
#include "platform/Descriptor.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

namespace {

void makeFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), folder);
    }
}

}  // namespace

std::string LinuxCleanup::moveToTrash(const std::string& source,
                                      const std::string& trashDirectory) {
    LinuxProjectTrash::prepare(trashDirectory);
    std::string files = paths::join(trashDirectory, "files");
    std::string info = paths::join(trashDirectory, "info");
    makeFolder(files);
    makeFolder(info);

    std::string name = std::string(LinuxProjectTrash::kEntryPrefix) + Uuid::random().string() +
                       "-" + paths::lastComponent(source);
    std::string destination = paths::join(files, name);
    std::string infoFile = paths::join(info, name + ".trashinfo");
    // The history stores the original path and the entry name as JSON text:
    // a path that is not UTF-8 could be trashed but never restored from there.
    std::string pathValue = LinuxProjectTrash::metadataPath(source, trashDirectory);
    if (!text::isValidUtf8(source) || !text::isValidUtf8(pathValue)) {
        throw std::system_error(LinuxFileWriteError::inapplicableStringEncoding, source);
    }
    std::string content =
        "[Trash Info]\nPath=" + LinuxProjectTrash::encodePath(pathValue) + "\nDeletionDate=" +
        LinuxProjectTrash::deletionDate(static_cast<std::int64_t>(Date::now().unixTime())) + "\n";

    // The description goes first and is created exclusively: no other entry's
    // file is ever replaced, and an item is never in the Trash without one.
    int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
        ::unlink(infoFile.c_str());
        throw std::system_error(error, std::generic_category(), infoFile);
    }
    try {
        LinuxFilesystem::moveWithoutReplacing(source, destination);
    } catch (...) {
        ::unlink(infoFile.c_str());
        throw;
    }
    return name;
}

}  // namespace quorvel
