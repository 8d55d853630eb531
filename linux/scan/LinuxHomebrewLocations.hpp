#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Where Homebrew may be installed on Linux, and which of those places hold it.
struct LinuxHomebrewLocations {
    // Probed in this order: "/home/linuxbrew/.linuxbrew", "~/.linuxbrew",
    // "/opt/homebrew", "/usr/local".
    static const std::vector<std::string>& prefixes();

    // The given prefixes that hold a Homebrew installation, resolved ("~" and
    // "~/..." against the current user's home folder), in the given order,
    // each at most once. A prefix holds one when prefix/bin/brew is a regular
    // file the current user may execute, or else when prefix/Homebrew exists.
    // A path that cannot be examined counts as absent.
    static std::vector<std::string> found(const std::vector<std::string>& prefixes);
};

}  // namespace quorvel
