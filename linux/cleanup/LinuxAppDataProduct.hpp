#pragma once

#include <string>
#include <vector>

#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// Data folders a developer tool leaves behind when it is uninstalled
// (configuration, caches, application data, state), removed whole and only
// ever into the Trash (LinuxCleanup::appDataPlan).
struct LinuxAppDataProduct {
    std::string id;    // unique
    std::string tool;  // the tool group of the scan rows
    std::string name;  // display name of the data
    // In order: "~/" + a path below home, or a placeholder ("%CODEX_HOME%",
    // "%CACHE%", "%CONFIG%", "%DATA%", "%STATE%") alone or + "/" + a relative
    // path. A last component ending in "*" stands for every entry of its
    // parent whose name starts with the text before the "*".
    std::vector<std::string> roots;

    // The 38 products in display and lookup order; built once.
    static const std::vector<LinuxAppDataProduct>& supported();
    // The products whose tool is exactly tool, in table order.
    static std::vector<LinuxAppDataProduct> forTool(const std::string& tool);

    friend bool operator==(const LinuxAppDataProduct&, const LinuxAppDataProduct&) = default;
};

}  // namespace quorvel

namespace quorvel::LinuxCleanup {

// The plan that removes one app-data product's folders whole: each existing
// folder of its roots that lies below the home folder with no link anywhere on
// its path becomes one entry with allowProtectedContent (Trash only).
// environment supplies CODEX_HOME and the XDG folders ("~" and "~/..." count
// from home; relative values are ignored). Entries in root order; never fails.
// Lines: "Unknown app-data product.", "Custom Codex home is not a known Codex
// data folder: <path>", "App data path is outside the home folder, linked, or
// changed: <path>".
LinuxCleanupPlan appDataPlan(const std::string& productID, const std::string& home,
                             const Environment& environment);

}  // namespace quorvel::LinuxCleanup
