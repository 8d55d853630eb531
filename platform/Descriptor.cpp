/*
 * Closes, creates, fills and drains file descriptors. reset is the one place here that closes, and
 * pipe stores both ends through it; writeAll and readAll work on plain numbers and leave ownership
 * with the caller. Failures come back as false with the reason in errno.
 */
#include "platform/Descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

void Descriptor::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool Descriptor::pipe(Descriptor& readEnd, Descriptor& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // Closing the old descriptors may change errno, so the reason pipe2 gave is kept aside and
        // put back.
        const int error = errno;
        readEnd.reset();
        writeEnd.reset();
        errno = error;
        return false;
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

bool Descriptor::writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            // Only a device that takes nothing more writes nothing; waiting would spin.
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Descriptor::readAll(int fd, std::string& out, std::size_t maxBytes) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        // The limit covers what out held before the call too: with 8 bytes in out and a limit of
        // 10, a read of 3 fails and out keeps its 8.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            errno = EFBIG;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace quorvel
