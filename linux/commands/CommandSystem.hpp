#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::LinuxCommandCatalog {

// The tool family of each family's rows, and all of them in family order.
inline constexpr const char* kDockerTool = "Docker";
inline constexpr const char* kPodmanTool = "Podman";
inline constexpr const char* kAptTool = "Ubuntu Packages";
inline constexpr const char* kBrewTool = "Homebrew";
inline constexpr const char* kSnapTool = "Snap";
inline constexpr const char* kFlatpakTool = "Flatpak";
inline constexpr std::array<const char*, 6> kTools = {kDockerTool, kPodmanTool, kAptTool,
                                                      kBrewTool,   kSnapTool,   kFlatpakTool};

// Explicit choices by row id; absent ids fall back to each family's rule.
using Selection = std::map<std::string, bool>;

// Where the tools and the system's package folders are. live() is this
// machine; tests point every location into a temporary tree.
struct System {
    // Finds a program by name (docker, podman, brew); nothing when absent.
    std::function<std::optional<std::string>(std::string_view)> executable;
    std::string aptArchives;    // APT download cache folder
    std::string aptGet;         // must exist for the APT row
    std::string pkexec;         // PolicyKit front end
    std::string snap;           // lists and removes Snap revisions
    std::string snapStore;      // folder of the "<name>_<revision>.snap" files
    std::string flatpak;        // removes Flatpak runtimes
    std::string installFolder;  // holds privileged-clean.sh and bin/quorvel-flatpak-unused
    // $QUORVEL_FLATPAK_HELPER, when set.
    std::optional<std::string> flatpakHelperOverride;
    // Folder of the running program (from /proc/self/exe), when known.
    std::optional<std::string> programFolder;

    // The fixed system paths, the install folder of this build, the
    // process's PATH lookup and environment, read afresh on every call.
    static System live();
};

}  // namespace quorvel::LinuxCommandCatalog
