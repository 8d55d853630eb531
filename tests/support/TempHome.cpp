/*
 * Gives a test a throwaway home folder and the file helpers to fill, age, measure and remove it.
 * TempHome makes its tree first, then points the environment into it through ScopedEnv, which
 * notes the old values and puts them back on destruction. Its member functions turn a relative
 * path into an absolute one and hand the work to the free functions, which also serve callers on
 * their own. Most failures are thrown as std::runtime_error, while removal is best effort.
 */
#include "tests/support/TempHome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Descriptor.hpp"
#include "platform/DirectoryHandle.hpp"

namespace quorvel::testing {

namespace {

// Reads errno, so call it before anything else can change that.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".". The root is its own parent, which
// is where makeFolders stops climbing.
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Variables that make tools (and so the catalog) look outside the home folder.
constexpr const char* kToolVariables[] = {
    "CARGO_HOME",       "RUSTUP_HOME",       "NPM_CONFIG_CACHE",
    "npm_config_cache", "PIP_CACHE_DIR",     "CODEX_HOME",
    "ANDROID_HOME",     "ANDROID_SDK_ROOT",  "GOPATH",
    "GOMODCACHE",       "GRADLE_USER_HOME",  "FLATPAK_USER_DIR",
    "DOCKER_CONFIG",    "QUORVEL_TRACE_LOG", "QUORVEL_SCAN_TIMING",
    "OLLAMA_MODELS",    "HF_HOME",           "HUGGINGFACE_HUB_CACHE",
    "TORCH_HOME",
};

}  // namespace

// A variable that was absent is unset again, not set to an empty string.
ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

// Only the first call for a name records anything, so after set("A", "1") and set("A", "2") the
// value from before both comes back. It must run before the change it guards.
void ScopedEnv::remember(const std::string& name) {
    for (const auto& entry : saved_) {
        if (entry.first == name) {
            return;
        }
    }
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

// Climbs to the nearest existing ancestor, then creates folders on the way back down. What exists
// already is left with its mode. The chmod is needed because the umask trims the mode given to
// mkdir: 0777 under umask 022 would come out as 0755.
void makeFolders(const std::string& path, mode_t mode) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) == 0) {
        return;
    }
    std::string up = parentOf(path);
    if (up != path) {
        makeFolders(up, mode);
    }
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        fail("mkdir " + path);
    }
    ::chmod(path.c_str(), mode);
}

// The mode passed to open counts only for a new file and is cut by the umask. The fchmod at the
// end gives the exact mode, also to a file that was there before.
void writeFile(const std::string& path, std::string_view contents, mode_t mode) {
    makeFolders(parentOf(path));
    const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!file.valid()) {
        fail("open " + path);
    }
    if (!Descriptor::writeAll(file.get(), contents)) {
        fail("write " + path);
    }
    ::fchmod(file.get(), mode);
}

std::int64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes. After a failed lstat the zeroed st makes this 0.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// "a\n\nb" gives "a", "" and "b": empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

std::string firstLine(const std::string& text) {
    const std::vector<std::string> all = lines(text);
    return all.empty() ? std::string() : all.front();
}

void removeTree(const std::string& path) {
    struct stat st {};
    // lstat, so a link to a folder is unlinked itself and its target is left alone.
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        // The folder is closed before its entries go, so a deep tree holds
        // no descriptor per level.
        std::vector<DirectoryHandle::Entry> entries;
        int error = 0;
        // A folder that cannot be opened or listed counts as empty. Its rmdir then fails without a
        // report if something is inside.
        if (std::optional<DirectoryHandle> folder = DirectoryHandle::open(path, error)) {
            entries = folder->entries(error).value_or(std::vector<DirectoryHandle::Entry>{});
        }
        for (const auto& entry : entries) {
            removeTree(path + "/" + entry.name);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

void backdate(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        int error = 0;
        if (std::optional<DirectoryHandle> folder = DirectoryHandle::open(path, error)) {
            for (const auto& entry :
                 folder->entries(error).value_or(std::vector<DirectoryHandle::Entry>{})) {
                backdate(path + "/" + entry.name);
            }
        }
    }
    // The hour is taken from the path's own modification time, not from now, so differences within
    // the tree survive, and a second call takes off another hour. UTIME_OMIT leaves the access
    // time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - 3600, st.st_mtim.tv_nsec}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("utimensat " + path);
    }
}

TempHome::TempHome() {
    // Always below /tmp, whatever the runner's TMPDIR: a test then sees the
    // same paths on every machine (no spaces or links of the runner's), and
    // its privilege-dropped children reach the tree.
    std::string pattern = "/tmp/quorvel-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with a terminating zero. It
    // creates the folder with mode 0700, hence the chmod to 0755 below.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        fail("mkdtemp " + pattern);
    }
    // Links resolved (/tmp may be one), so paths compare equal to resolved
    // forms.
    char* real = ::realpath(name.data(), nullptr);
    // Falls back to the unresolved name when realpath fails. Its result is allocated with malloc
    // and freed here; free accepts null.
    root_ = real != nullptr ? real : name.data();
    std::free(real);
    ::chmod(root_.c_str(), 0755);
    home_ = root_ + "/home";
    makeFolders(home_);
    std::string runtime = root_ + "/run";
    makeFolders(runtime, 0700);
    // Open to every user, as /tmp is, for privilege-dropped children too.
    std::string temporary = root_ + "/tmp";
    makeFolders(temporary);
    ::chmod(temporary.c_str(), 01777);

    env_.set("HOME", home_);
    env_.set("XDG_CONFIG_HOME", home_ + "/.config");
    env_.set("XDG_CACHE_HOME", home_ + "/.cache");
    env_.set("XDG_DATA_HOME", home_ + "/.local/share");
    env_.set("XDG_STATE_HOME", home_ + "/.local/state");
    env_.set("XDG_RUNTIME_DIR", runtime);
    env_.set("TMPDIR", temporary);
    for (const char* variable : kToolVariables) {
        env_.unset(variable);
    }
}

// The body runs before the members are destroyed, so the tree is gone by the time env_ restores
// the variables.
TempHome::~TempHome() {
    removeTree(root_);
}

std::string TempHome::path(std::string_view relative) const {
    if (relative.empty()) {
        return home_;
    }
    return home_ + "/" + std::string(relative);
}

std::string TempHome::write(std::string_view relative, std::string_view contents,
                            mode_t mode) const {
    std::string p = path(relative);
    writeFile(p, contents, mode);
    return p;
}

// Only the last folder gets the mode: mkdirs("a/b", 0700) creates a with 0755 and b with 0700. If
// b exists, its mode stays.
std::string TempHome::mkdirs(std::string_view relative, mode_t mode) const {
    std::string p = path(relative);
    makeFolders(parentOf(p));
    makeFolders(p, mode);
    return p;
}

// The target is stored as written and need not exist; a relative one is resolved from the link's
// folder. A path already taken throws.
std::string TempHome::symlink(std::string_view target, std::string_view relative) const {
    std::string p = path(relative);
    makeFolders(parentOf(p));
    if (::symlink(std::string(target).c_str(), p.c_str()) != 0) {
        fail("symlink " + p);
    }
    return p;
}

// Extending an empty file with truncate sets its size without writing data, so the size reads as
// length while allocatedBytes can stay far below it.
std::string TempHome::sparse(std::string_view relative, off_t length) const {
    std::string p = path(relative);
    writeFile(p, "");
    if (::truncate(p.c_str(), length) != 0) {
        fail("truncate " + p);
    }
    return p;
}

}  // namespace quorvel::testing
