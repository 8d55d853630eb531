#include "platform/PrivateFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Descriptor.hpp"
#include "platform/Paths.hpp"

namespace quorvel::privatefiles {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void makeMissingFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            fail(ENOTDIR, "not a folder: " + folder);
        }
        return;
    }
    if (errno != ENOENT) {
        fail(errno, "cannot inspect " + folder);
    }
    std::string up = paths::parent(folder);
    if (up != folder && up != ".") {
        makeMissingFolders(up);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(errno, "cannot create folder " + folder);
    }
}

// The size of the file open at fd (invalid when opening failed, with errno
// set) when it is a regular file of at most maxBytes; nothing, with ec
// telling why, otherwise. Its fstat goes to opened when given.
std::optional<std::size_t> sizeToRead(const Descriptor& fd, std::size_t maxBytes,
                                      std::error_code& ec, struct stat* opened = nullptr) {
    ec.clear();
    struct stat own {};
    struct stat& st = opened != nullptr ? *opened : own;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        ec.assign(errno, std::generic_category());
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        ec.assign(EINVAL, std::generic_category());
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ec.assign(EFBIG, std::generic_category());
        return std::nullopt;
    }
    return static_cast<std::size_t>(st.st_size);
}

// The whole file open at opened (taken over; -1 when opening failed, with
// errno set) when it is a regular file of at most maxBytes.
std::optional<std::string> readOpened(int opened, std::size_t maxBytes, std::error_code& ec) {
    Descriptor fd(opened);
    std::optional<std::size_t> size = sizeToRead(fd, maxBytes, ec);
    if (!size) {
        return std::nullopt;
    }
    std::string out;
    // Its size and one byte more: the read that finds the end needs room.
    out.reserve(*size + 1);
    if (!Descriptor::readAll(fd.get(), out, maxBytes)) {
        ec.assign(errno, std::generic_category());
        return std::nullopt;
    }
    return out;
}

}  // namespace

void ensurePrivateFolder(const std::string& folder) {
    makeMissingFolders(folder);
    if (::chmod(folder.c_str(), 0700) != 0) {
        fail(errno, "cannot protect folder " + folder);
    }
}

void writeAtomically(const std::string& path, std::string_view contents) {
    writeAtomically(path, contents, nullptr);
}

void writeAtomically(const std::string& path, std::string_view contents, struct stat* written,
                     bool durable) {
    std::string folder = paths::parent(path);
    makeMissingFolders(folder);
    // Appended, not concatenated: g++ 12 at -O2 warns (-Wrestrict) on the sum.
    std::string base = ".";
    base += paths::lastComponent(path);
    base += ".tmp-XXXXXX";
    std::string temp = paths::join(folder, base);
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        fail(errno, "cannot create a temporary file beside " + path);
    }
    temp.assign(name.data());
    try {
        if (::fchmod(fd.get(), 0600) != 0) {
            fail(errno, "cannot protect " + temp);
        }
        if (!Descriptor::writeAll(fd.get(), contents)) {
            fail(errno, "cannot write " + path);
        }
        if (durable && ::fsync(fd.get()) != 0) {
            fail(errno, "cannot flush " + path);
        }
        if (written != nullptr && ::fstat(fd.get(), written) != 0) {
            fail(errno, "cannot examine " + temp);
        }
        if (::close(fd.release()) != 0) {
            fail(errno, "cannot close " + path);
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            fail(errno, "cannot replace " + path);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    Descriptor dir(durable ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

std::optional<std::string> read(const std::string& path, std::size_t maxBytes,
                                std::error_code& ec) {
    // Non-blocking, so a FIFO in its place is refused at once instead of waiting for a writer.
    return readOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK), maxBytes,
                      ec);
}

std::optional<std::string> read(const std::string& path, std::size_t maxBytes) {
    std::error_code ec;
    return read(path, maxBytes, ec);
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    std::error_code ec;
    return readOpened(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK), maxBytes,
        ec);
}

std::optional<Descriptor> openToRead(const std::string& path, std::size_t maxBytes,
                                     std::error_code& ec) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!sizeToRead(fd, maxBytes, ec)) {
        return std::nullopt;
    }
    return fd;
}

std::optional<Descriptor> openPrivate(const std::string& path, std::size_t maxBytes,
                                      std::error_code& ec, struct stat* opened) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!sizeToRead(fd, maxBytes, ec, &st)) {
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ec.assign(EPERM, std::generic_category());
        return std::nullopt;
    }
    if (opened != nullptr) {
        *opened = st;
    }
    return fd;
}

}  // namespace quorvel::privatefiles
