#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Space that only a developer tool can give back by itself (container prune,
// package caches, old Snap revisions, unused Flatpak runtimes), shown as
// command rows: snapshots without paths whose id names the clean-up.
struct LinuxCommandCatalog {
    // One container-engine command row.
    struct Definition {
        std::string id;
        std::string name;
        std::string summary;
        std::vector<std::string> arguments;  // what the tool is run with to clean
        bool defaultSelected = false;
    };

    // The Docker rows (tool "Docker") and the Podman rows (tool "Podman"), in
    // row order; constant, built once.
    static const std::vector<Definition>& docker();
    static const std::vector<Definition>& podman();

    // True for the id of a row whose clean-up a tool can run: one of the
    // container rows above, "apt.downloads", "brew.cleanup", or an id beginning
    // with "snap.disabled." or "flatpak.unused.". False for the status rows
    // ("docker.status"…) and every other id. Exact and case-sensitive.
    static bool isCommand(std::string_view id);
};

}  // namespace quorvel
