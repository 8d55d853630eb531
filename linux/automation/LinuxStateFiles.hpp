#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Where the state files shared by the desktop program and the scanner live,
// and the small file steps they share.
struct LinuxStateFiles {
    // $XDG_CONFIG_HOME when home is the current user's home folder (both
    // standardized) and the variable begins with "/"; else home/.config. A test
    // that passes another folder as home never reaches the user's own files.
    static std::string configHome(std::string_view home);
    // The same with $XDG_STATE_HOME and home/.local/state.
    static std::string stateHome(std::string_view home);

    // The whole regular file, opened without following a final symbolic link;
    // nothing when it is missing, a link, unreadable or larger than maxBytes.
    static std::optional<std::string> readRegularFile(const std::string& path,
                                                      std::size_t maxBytes = 1 << 20);

    // mkdir -p with the platform's default mode (0777 less the umask); an
    // existing folder is left alone. Throws std::system_error.
    static void createFolders(const std::string& folder);

    // Replaces path with contents as privatefiles::writeAtomically does (0600,
    // missing folders 0700), refused with refuseWrite when its folder or the
    // file itself is a symbolic link.
    static void writeRefusingLinks(const std::string& path, std::string_view contents);

    // The error a refused write throws: the missing-write-permission error
    // (EACCES) naming the path.
    [[noreturn]] static void refuseWrite(const std::string& path, std::string_view why);
};

}  // namespace quorvel
