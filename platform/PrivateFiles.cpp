#include "platform/PrivateFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Paths.hpp"

namespace quorvel::privatefiles {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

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

void writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "cannot write " + path);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void ensurePrivateFolder(const std::string& folder) {
    makeMissingFolders(folder);
    if (::chmod(folder.c_str(), 0700) != 0) {
        fail(errno, "cannot protect folder " + folder);
    }
}

void writeAtomically(const std::string& path, std::string_view contents) {
    std::string folder = paths::parent(path);
    makeMissingFolders(folder);
    std::string temp = paths::join(folder, "." + paths::lastComponent(path) + ".tmp-XXXXXX");
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        fail(errno, "cannot create a temporary file beside " + path);
    }
    temp.assign(name.data());
    try {
        if (::fchmod(fd.get(), 0600) != 0) {
            fail(errno, "cannot protect " + temp);
        }
        writeAll(fd.get(), contents, path);
        if (::fsync(fd.get()) != 0) {
            fail(errno, "cannot flush " + path);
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
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

std::optional<std::string> read(const std::string& path, std::size_t maxBytes,
                                std::error_code& ec) {
    ec.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        ec.assign(errno, std::generic_category());
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        ec.assign(errno, std::generic_category());
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        ec.assign(EINVAL, std::generic_category());
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ec.assign(errno, std::generic_category());
            return std::nullopt;
        }
        if (n == 0) {
            return out;
        }
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            ec.assign(EFBIG, std::generic_category());
            return std::nullopt;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read(const std::string& path, std::size_t maxBytes) {
    std::error_code ec;
    return read(path, maxBytes, ec);
}

}  // namespace quorvel::privatefiles
