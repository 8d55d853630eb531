/*
 * Takes paths apart and puts them together, mostly as plain text; only the home lookups, link
 * resolution, the executable test and the listing ask the system. standardize is the centre: it
 * expands the tilde, splits with components and joins what is left. resolveExistingPrefix builds
 * on realPath and standardizes its result. No state is kept between calls.
 */
#include "platform/Paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/Descriptor.hpp"
#include "platform/DirectoryListing.hpp"

namespace quorvel::paths {

namespace {

// A name, when given, decides the lookup and uid is ignored; a null name looks up uid.
std::optional<std::string> passwdHome(const char* name, uid_t uid) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int rc = name != nullptr ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                                 : getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Doubling from 16384 reaches the 1 MiB bound after
        // six rounds, and then the lookup gives up.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    // An unknown user is no error to these calls: they return 0 and leave found null. The folder's
    // text lies in buffer, hence the copy below.
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

}  // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // The leading slash also prevents endless recursion: a HOME of "~" would go through
    // standardize and expandTilde back to this function.
    if (home != nullptr && home[0] == '/') {
        return standardize(home);
    }
    if (auto dir = passwdHome(nullptr, getuid())) {
        return standardize(*dir);
    }
    return "/";
}

std::string expandTilde(std::string_view path) {
    if (path.empty() || path[0] != '~') {
        return std::string(path);
    }
    std::size_t slash = path.find('/');
    // For "~ann/x" the slash is at 4, so user is "ann" and rest is "/x".
    std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = homeFolder();
    } else if (auto dir = passwdHome(std::string(user).c_str(), 0)) {
        home = *dir;
    } else {
        return std::string(path);
    }
    if (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    // Keeps "~/x" from becoming "//x" when the home folder is the root.
    if (home == "/" && !rest.empty()) {
        return std::string(rest);
    }
    return home + std::string(rest);
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out.emplace_back("/");
    }
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') {
            ++i;
        }
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') {
            ++i;
        }
        // Trailing separators leave an empty stretch, which is not a component: "/a//b/" gives
        // "/", "a" and "b".
        if (i > start) {
            out.emplace_back(path.substr(start, i - start));
        }
    }
    return out;
}

std::string standardize(std::string_view input) {
    std::string expanded = expandTilde(input);
    if (expanded.empty()) {
        return expanded;
    }
    bool absolute = expanded[0] == '/';
    std::vector<std::string> parts;
    for (auto& c : components(expanded)) {
        if (c == "/" || c == ".") {
            continue;
        }
        // "/a/../../b" drops "a", ignores the second ".." at the root and gives "/b", while
        // "a/../../b" keeps it and gives "../b". This goes by text alone, so where "a" is a
        // symbolic link the kernel may arrive elsewhere.
        if (c == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(c);
            }
            continue;
        }
        parts.push_back(std::move(c));
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += parts[i];
    }
    // Only a relative path gets here empty, such as "a/..".
    if (out.empty()) {
        out += '.';  // g++ 12 at -O2 warns (-Wrestrict) on assigning a literal here
    }
    return out;
}

std::optional<std::string> realPath(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    // realpath(3) reads every prefix of the path as a possible link, so its
    // cost grows with the square of the depth, and deep trees are resolved
    // many times while a cleanup is planned. The kernel resolves an opened
    // path in one walk; realpath(3) answers only where it cannot (no /proc,
    // no descriptor left, a path too long to open).
    Descriptor fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP) {
            return std::nullopt;  // realpath(3) fails the same way
        }
    } else {
        // readlink cuts a long target silently and adds no NUL, so a result that fills the buffer
        // is not used. The descriptor must stay open until the link is read.
        char buffer[PATH_MAX + 1];
        const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
        ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
        fd.reset();
        // Objects without a path, such as pipes, have link texts that do not start with "/".
        if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer && buffer[0] == '/') {
            std::string resolved(buffer, static_cast<std::size_t>(length));
            // The kernel adds this ending to the name of a removed file, but a file may really be
            // called so; realpath below decides.
            if (!resolved.ends_with(" (deleted)")) {
                return resolved;
            }
        }
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

std::string resolveExistingPrefix(std::string_view path) {
    std::string full(path);
    if (full.empty()) {
        return full;
    }
    // Try the whole path, then ever shorter prefixes.
    std::string prefix = full;
    std::string rest;
    // With "/w/link" pointing to "/data" and no "new" in there, "/w/link/new/x" fails twice, then
    // the prefix resolves to "/data" and rest is "new/x", giving "/data/new/x".
    for (;;) {
        if (auto real = realPath(prefix)) {
            return standardize(rest.empty() ? *real : join(*real, rest));
        }
        std::size_t slash = prefix.find_last_of('/');
        // No part of a relative path resolved, so only its text is tidied.
        if (slash == std::string::npos) {
            return standardize(full);
        }
        std::string last = prefix.substr(slash + 1);
        // Empty after a trailing or doubled separator, which would otherwise end up in rest.
        if (!last.empty()) {
            rest = rest.empty() ? last : last + "/" + rest;
        }
        if (slash == 0) {
            // Only "/" is left, which always resolves. Cut, not assigned: g++ 12
            // at -O2 warns (-Wrestrict) on assigning the literal.
            prefix.resize(1);
            continue;
        }
        prefix.resize(slash);
    }
}

bool isInside(std::string_view path, std::string_view folder) {
    // The root needs its own case, as it already ends in the separator tested for below.
    if (folder == "/") {
        return !path.empty() && path[0] == '/' && path != "/";
    }
    // The separator test keeps "/ab" out of "/a", and the size test before it keeps the index in
    // range. A folder other than "/" must come without a trailing separator.
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
           path[folder.size()] == '/';
}

bool isInsideOrEqual(std::string_view path, std::string_view folder) {
    return path == folder || isInside(path, folder);
}

std::string lastComponent(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return "/";
    }
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.find_last_of('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string parent(std::string_view path) {
    return std::string(parentView(path));
}

std::string_view parentView(std::string_view path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? "." : "/";
    }
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.find_last_of('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // Skips repeated separators before the last component: "/a//b" gives "/a". If nothing but
    // separators precede it, the parent is the root.
    std::size_t keep = trimmed.find_last_not_of('/', slash);
    if (keep == std::string_view::npos) {
        return "/";
    }
    return trimmed.substr(0, keep + 1);
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // Folders carry execute bits too, so the type is tested first. access goes by the real user
    // id, not the effective one.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::vector<std::string>> listFolder(const std::string& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    int error = 0;
    // The error is not passed on: once the folder is open, the caller gets the names gathered,
    // even if the listing fails midway.
    listDirectory(
        fd.get(), ListingFailure::partial,
        [&names](const ListedEntry& entry) {
            names.emplace_back(entry.name, entry.length);
            return true;
        },
        error);
    return names;
}

std::string join(std::string_view base, std::string_view name) {
    std::string out(base);
    // An empty base adds no separator, which would turn a relative name into an absolute path.
    if (out.empty()) {
        return std::string(name);
    }
    if (out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

}  // namespace quorvel::paths
