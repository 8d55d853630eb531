/*
 * Makes a uniquely named folder with two output files and keeps both files open for as long as the
 * object lives. A child writes through those descriptors, and readFrom reads the same open files
 * back, so no path is opened a second time. The destructor undoes the constructor's steps in
 * reverse.
 */
#include "platform/CaptureFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Uuid.hpp"

namespace quorvel {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

CaptureFolder::CaptureFolder(const std::string& parent, std::string_view prefix)
    : path_(parent + "/" + std::string(prefix) + Uuid::random().string()) {
    if (::mkdir(path_.c_str(), 0700) != 0) {
        fail(errno, "Could not create the folder " + path_);
    }
    // The destructor does not run when a constructor throws, so what was already made is removed
    // here before the exception goes on.
    try {
        out_ = create("stdout");
        err_ = create("stderr");
    } catch (...) {
        ::unlink((path_ + "/stdout").c_str());
        ::rmdir(path_.c_str());
        throw;
    }
}

CaptureFolder::~CaptureFolder() {
    out_.reset();
    err_.reset();
    ::unlink((path_ + "/stdout").c_str());
    ::unlink((path_ + "/stderr").c_str());
    ::rmdir(path_.c_str());
}

Descriptor CaptureFolder::create(const char* name) const {
    std::string file = path_ + "/" + name;
    // O_EXCL insists on a new file, so an existing file or link of that name is an error rather
    // than reused.
    Descriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        fail(errno, "Could not create " + file);
    }
    return fd;
}

std::optional<std::string> CaptureFolder::readFrom(const Descriptor& file, int& error) {
    // The child shares the file offset and has moved it to the end; pread
    // reads from the start without it.
    std::string text;
    char buffer[65536];
    for (;;) {
        // The bytes gathered so far are also the next offset, so a short read simply continues
        // where it stopped.
        ssize_t n = ::pread(file.get(), buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace quorvel
