#pragma once

#include <string>
#include <vector>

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
