/*
 * Owns the descriptor of one open folder and reaches the folder's children relative to it, so a
 * later change to the path that led there does not matter. Handles come from the open functions,
 * which return nothing and set error on failure; error is left alone on success. Moving a handle
 * passes the descriptor on, and the destructor closes whatever is still held.
 */
#include "linux/cleanup/LinuxDirectoryHandle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

namespace {
// O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links earlier in
// a path are still followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

std::optional<LinuxDirectoryHandle> LinuxDirectoryHandle::open(const std::string& path,
                                                                int& error) {
    int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return LinuxDirectoryHandle(fd);
}

// Leaves out O_NOFOLLOW, so a path that ends in a link to a folder opens the link's target.
std::optional<LinuxDirectoryHandle> LinuxDirectoryHandle::openResolving(const std::string& path,
                                                                         int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return LinuxDirectoryHandle(fd);
}

std::optional<LinuxDirectoryHandle> LinuxDirectoryHandle::openChild(const std::string& name,
                                                                     int& error) const {
    int fd = ::openat(fd_, name.c_str(), kFolderFlags);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return LinuxDirectoryHandle(fd);
}

std::optional<std::vector<LinuxDirectoryHandle::Entry>> LinuxDirectoryHandle::entries(
    int& error) const {
    // fdopendir takes over the descriptor it is given, so it gets a duplicate.
    int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error = errno;
        return std::nullopt;
    }
    // The duplicate shares its read position with fd_, so the stream is rewound before reading;
    // without that a second listing would start where the first one ended.
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        // Saved before the close, which may change errno.
        error = errno;
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<Entry> out;
    for (;;) {
        // readdir returns null both at the end and on an error; errno, cleared before each call,
        // tells them apart. A failure part-way drops the names read so far.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                error = errno;
                ::closedir(dir);
                return std::nullopt;
            }
            break;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            out.push_back({std::move(name), entry->d_type});
        }
    }
    ::closedir(dir);
    return out;
}

bool LinuxDirectoryHandle::statChild(const std::string& name, struct stat& st) const {
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

LinuxDirectoryHandle& LinuxDirectoryHandle::operator=(LinuxDirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        // The value -1 marks a handle that owns nothing, so the moved-from destructor does not
        // close the descriptor a second time.
        other.fd_ = -1;
    }
    return *this;
}

LinuxDirectoryHandle::~LinuxDirectoryHandle() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace quorvel
