#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace quorvel {

// An owned file descriptor, closed when the object goes; -1 holds none.
// Move-only.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor (its close error is lost) and holds fd.
    void reset(int fd = -1) noexcept;

    // A new pipe into readEnd and writeEnd (what they held is closed), both
    // ends closed on exec. False, with errno set and both empty, when none
    // can be made.
    static bool pipe(Descriptor& readEnd, Descriptor& writeEnd);

    // Writes every byte of data, going on after short writes and EINTR. False,
    // with errno set, once a write fails.
    static bool writeAll(int fd, std::string_view data);

    // Appends everything up to end of file to out, going on after EINTR.
    // False, with errno set, once a read fails; EFBIG (nothing of the read
    // that would pass it appended) once out would grow past maxBytes.
    static bool readAll(int fd, std::string& out,
                        std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

private:
    int fd_;
};

}  // namespace quorvel
