#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/FileScanSnapshot.hpp"

namespace quorvel {

// Space that only a developer tool can give back by itself (container prune,
// package caches, old Snap revisions, unused Flatpak runtimes), shown as
// command rows: snapshots without paths whose id names the clean-up.
//
// Row ids: the container rows of docker() and podman(), "apt.downloads",
// "brew.cleanup", "snap.disabled.<name>.<revision>" and
// "flatpak.unused.<installation>.<ref>". A status row ("docker.status",
// "podman.status", "brew.status", "snap.status", "flatpak.status") replaces the
// rows of a tool that is installed but could not be asked; it is never
// actionable and has size 0.
namespace LinuxCommandCatalog {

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

// One container-engine command row.
struct Definition {
    std::string id;
    std::string name;
    std::string summary;
    std::vector<std::string> arguments;  // what the tool is run with to clean
    bool defaultSelected = false;
};

// The Docker rows (tool kDockerTool) and the Podman rows (tool kPodmanTool), in
// row order; constant, built once.
const std::vector<Definition>& docker();
const std::vector<Definition>& podman();

// True for the id of a row whose clean-up a tool can run: one of the
// container rows above, "apt.downloads", "brew.cleanup", or an id beginning
// with "snap.disabled." or "flatpak.unused.". False for the status rows
// ("docker.status"…) and every other id. Exact and case-sensitive.
bool isCommand(std::string_view id);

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

// Every command and status row, in the family order docker, podman, apt,
// brew, snap, flatpak. The six families are asked concurrently, each on
// its own task; the result order is fixed, whatever finishes first. Runs
// the tools again on every call (up to 120 s for Homebrew's dry run).
// Blocks the calling task; never throws.
std::vector<FileScanSnapshot> scan(const Selection& selection);
std::vector<FileScanSnapshot> scan(const Selection& selection, const System& system);

// One family each: its rows, or its status row, or nothing when the tool is
// not installed. Callers use scan(); these are the pieces it runs (the
// package families in LinuxCommandCatalogPackages.hpp).
std::vector<FileScanSnapshot> scanDocker(const Selection& selection, const System& system);
std::vector<FileScanSnapshot> scanPodman(const Selection& selection, const System& system);

// Bytes of the first size text in text ("1.2GB (50%)", "512 kB", "0B"):
// a decimal number, optional white space, then B, kB, KB, MB, GB or TB
// (decimal units, case as written). The fraction of the byte count is
// dropped. Nothing when no size text is found or it exceeds the int64 range.
std::optional<std::int64_t> parseSize(std::string_view text);

}  // namespace LinuxCommandCatalog

}  // namespace quorvel
