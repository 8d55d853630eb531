/*
 * Supplies the candidate Homebrew prefixes and narrows a given list to those that hold an
 * installation, expanding a leading "~" and testing each distinct path once.
 */
#include "linux/scan/LinuxHomebrewLocations.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/Paths.hpp"

namespace quorvel {
namespace {

std::string resolved(const std::string& prefix) {
    if (prefix == "~") {
        return paths::homeFolder();
    }
    if (prefix.starts_with("~/")) {
        // Dropping only the "~" keeps the slash, so "~/.linuxbrew" becomes the home folder
        // followed by "/.linuxbrew".
        return paths::homeFolder() + prefix.substr(1);
    }
    return prefix;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

const std::vector<std::string>& LinuxHomebrewLocations::prefixes() {
    static const std::vector<std::string> kPrefixes = {
        "/home/linuxbrew/.linuxbrew",
        "~/.linuxbrew",
        "/opt/homebrew",
        "/usr/local",
    };
    return kPrefixes;
}

std::vector<std::string> LinuxHomebrewLocations::found(const std::vector<std::string>& prefixes) {
    std::vector<std::string> seen;
    std::vector<std::string> result;
    for (const std::string& prefix : prefixes) {
        std::string path = resolved(prefix);
        // Compared after expansion, so "~/x" and its absolute spelling count as one. Rejected
        // paths are remembered too. Links are not resolved, so two links to one place stay
        // separate.
        if (std::find(seen.begin(), seen.end(), path) != seen.end()) {
            continue;
        }
        seen.push_back(path);
        if (paths::isExecutableFile(path + "/bin/brew") || exists(path + "/Homebrew")) {
            result.push_back(std::move(path));
        }
    }
    return result;
}

}  // namespace quorvel
