#pragma once

#include <string>
#include <vector>

#include "core/FileScanRule.hpp"

namespace quorvel {

// One scan rule per folder the user picked for review. Never selected by
// default.
struct LinuxCustomFolderCatalog {
    static constexpr const char* kTool = "Custom Folders";  // every rule's tool family

    // Rules for the entries that name an existing folder inside the home folder
    // (absolute, not a link itself, inside after links are resolved), once per
    // resolved folder, in entry order. Reads file attributes; never fails.
    static std::vector<FileScanRule> rules(const std::vector<std::string>& paths,
                                           const std::string& home);

    // "custom." and the hexadecimal UTF-8 bytes of the resolved path, cut to 48
    // digits; a path longer than 24 bytes also gets "-" and the 16-digit
    // FNV-1a-64 of the whole path, so long paths sharing a beginning keep
    // distinct ids. A pure function of the path: ids persist in settings and
    // history.
    static std::string id(const std::string& resolvedPath);
};

}  // namespace quorvel
