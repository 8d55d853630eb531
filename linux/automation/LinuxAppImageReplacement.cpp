/*
 * Replaces an AppImage by copying the download to a temporary file beside it and renaming that
 * copy into place. Both paths are checked before anything is touched, then a leftover copy is
 * removed, and only a complete, flushed and executable copy is renamed. The open descriptors close
 * themselves on every way out, thrown errors included.
 */
#include "linux/automation/LinuxAppImageReplacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "platform/Descriptor.hpp"

namespace quorvel {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Uses lstat, so a symbolic link is judged as a link and does not pass, even when it leads to a
// regular file.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies from the current offsets up to end of file. A short read is normal, and a read
// interrupted by a signal is tried again.
void copyAll(int from, int to, const std::string& destination) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "Could not read the downloaded AppImage");
        }
        if (n == 0) {
            return;
        }
        if (!Descriptor::writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            fail(errno, "Could not write " + destination);
        }
    }
}

}  // namespace

void LinuxAppImageReplacement::replace(const std::string& appImagePath,
                                       const std::string& stagedPath) {
    // A NUL is refused because the system calls would stop at it and act on a shorter path.
    auto fitting = [](const std::string& path) {
        return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
    };
    if (!fitting(appImagePath) || !fitting(stagedPath) || appImagePath == stagedPath) {
        throw Refusal(
            Refusal::Kind::invalidFileName,
            "The AppImage could not be replaced: its path or the download's is not valid.");
    }
    if (!isRegularFile(appImagePath) || !isRegularFile(stagedPath)) {
        throw Refusal(
            Refusal::Kind::notRegularFile,
            "The AppImage could not be replaced: it or the download is not a regular file.");
    }

    // Lies in the AppImage's own folder, since rename cannot move a file across file systems.
    const std::string temporary = appImagePath + ".quorvel-new";
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) == 0) {
        LinuxPermanentRemoval::remove(temporary);
    } else if (errno != ENOENT) {
        fail(errno, "Could not inspect " + temporary);
    }

    // O_NOFOLLOW makes the open fail if a link has taken the file's place since the check above.
    Descriptor source(::open(stagedPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) {
        fail(errno, "Could not open " + stagedPath);
    }
    // O_EXCL refuses anything that has appeared at this path since the removal. The copy stays
    // private to its owner until it is complete.
    Descriptor copy(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (copy.get() < 0) {
        fail(errno, "Could not create " + temporary);
    }
    copyAll(source.get(), copy.get(), temporary);
    // Flushed before the rename; otherwise a crash could leave the AppImage's name on a file whose
    // data never reached the disk.
    if (::fsync(copy.get()) != 0) {
        fail(errno, "Could not write " + temporary);
    }
    // Unlike the mode given to open, this one is not cut by the umask.
    if (::fchmod(copy.get(), 0755) != 0) {
        fail(errno, "Could not make " + temporary + " executable");
    }
    // One rename: replaces the AppImage when it is there, moves the copy in
    // when it has gone meanwhile.
    if (::rename(temporary.c_str(), appImagePath.c_str()) != 0) {
        fail(errno, "Could not replace " + appImagePath);
    }
    // The descriptor still names the new AppImage, whatever the path is now.
    if (::fchmod(copy.get(), 0755) != 0) {
        // The rename has already happened here, so the new AppImage stays in place despite the
        // exception.
        fail(errno, "Could not make " + appImagePath + " executable");
    }
}

std::optional<std::string> LinuxAppImageReplacement::artifactKey(std::string_view architecture) {
    if (architecture == "amd64" || architecture == "arm64") {
        return "appimage-" + std::string(architecture);
    }
    return std::nullopt;
}

}  // namespace quorvel
