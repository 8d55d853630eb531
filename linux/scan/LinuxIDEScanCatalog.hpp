#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"

namespace quorvel {

// Superseded IDE and SDK folders in the home folder as cleanup rules, one rule
// per folder: old Android SDK components and emulator system images, old IDE
// builds installed by JetBrains Toolbox, settings folders of older JetBrains
// versions. The newest folder of each family stays (the newest two for SDK
// components). Reads the file system and ANDROID_HOME; measures and deletes
// nothing.
struct LinuxIDEScanCatalog {
    // The tool families of the rules: the SDK's, and the IDEs'.
    static constexpr const char* kAndroidTool = "Android";
    static constexpr const char* kEditorsTool = "Editors";
    static constexpr std::array<const char*, 2> kTools = {kAndroidTool, kEditorsTool};

    // The rules sorted by id. A rule's id depends only on the folder's place
    // and name, so a second call over the same disk returns the same list and
    // a cleaner can check that a folder is still offered. Never fails.
    static std::vector<FileScanRule> rules(const std::string& home);
};

}  // namespace quorvel
