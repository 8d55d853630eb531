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
#include "linux/commands/CommandSystem.hpp"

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

// The reclaimable bytes by type ("Images", "Build Cache"…) of `docker system
// df --format '{{.Type}}\t{{.Reclaimable}}'`: each line a type, a tab and a
// size text (parseSize; 0 when it has none). Lines without both are skipped;
// of a type listed twice, the last line's.
std::map<std::string, std::int64_t, std::less<>> parseDockerUsage(std::string_view usage);

}  // namespace LinuxCommandCatalog

}  // namespace quorvel
