/*
 * Turns superseded Android SDK and JetBrains folders into cleanup rules. Four scanners each check
 * their root, list its subfolders and collect candidates with a parsed version and a family name.
 * The shared stale step then returns those that are neither pinned nor among the newest of their
 * family, and each becomes a rule whose single pattern is the folder's absolute path. The public
 * entry point joins the four lists and sorts them by id. Nothing is cached: the disk and
 * ANDROID_HOME are read again on each call.
 */
#include "linux/scan/LinuxIDEScanCatalog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "linux/scan/LinuxInstallFolders.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

using Version = LinuxInstallFolders::Version;

struct Item {
    std::string name;  // the folder's absolute path; breaks ties between equal versions
    Version version;
    // Items compete only with others of the same family, so this string decides what can supersede
    // what.
    std::string family;
    // A pinned item is kept whatever its version, yet it is still ranked with its family.
    bool isPinned = false;
};

struct SdkComponent {
    const char* relative;
    int keepLastN;
    const char* pin;  // nullptr when nothing is pinned
    const char* label;
    const char* hint;
};

// The first value of a row is at once the folder under the SDK root, the family and a part of the
// rule id, so changing it changes the ids as well.
constexpr SdkComponent kSdkComponents[] = {
    {"platforms", 2, nullptr, "Old Android SDK Platforms",
     "Android Studio \u2192 SDK Manager \u2192 SDK Platforms"},
    {"build-tools", 2, nullptr, "Old Android Build-Tools",
     "Android Studio \u2192 SDK Manager \u2192 SDK Tools \u2192 Android SDK Build-Tools"},
    {"ndk", 2, nullptr, "Old Android NDK",
     "Android Studio \u2192 SDK Manager \u2192 SDK Tools \u2192 NDK"},
    {"cmdline-tools", 2, "latest", "Old Android Cmdline-Tools",
     "Android Studio \u2192 SDK Manager \u2192 SDK Tools \u2192 Android SDK Command-line Tools"},
};

// Folder names under the JetBrains settings root that never belong to one IDE version.
const std::set<std::string, std::less<>> kJetbrainsConfigSkipNames = {
    "Toolbox", "consentOptions", "crl", "bl", "PrivacyPolicy", "plugins", "ssl", "ports",
};

constexpr const char* kDot = " \u00B7 ";

std::vector<std::string> listed(const std::string& folder) {
    // When the listing gives nothing, the folder counts as empty and the scan goes on without it.
    return LinuxInstallFolders::listDirectories(folder).value_or(std::vector<std::string>{});
}

std::string sdkRoot(const std::string& home) {
    const char* value = std::getenv("ANDROID_HOME");
    // An empty or relative value is ignored in favour of the default under home. An absolute one
    // is returned as it is; the callers check it, or the folder they need in it, with
    // isUsableRoot.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return paths::join(home, "Android/Sdk");
}

// An existing folder (links followed), not itself a link, inside the home folder.
bool isUsableRoot(const std::string& home, const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // stat has followed any link, so lstat is needed to see whether the path itself is one. It
    // looks only at the last part of the path; a link higher up does not fail this step.
    if (::lstat(root.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return false;
    }
    return LinuxInstallFolders::isInsideHome(home, root);
}

bool holdsBin(const std::string& folder) {
    return LinuxInstallFolders::isRealFolder(paths::join(folder, "bin"));
}

// Pinned items and the newest keep of each family stay; the rest, in input order.
std::vector<Item> stale(const std::vector<Item>& items, int keepCount) {
    // A count of zero or less still keeps one, so no family is ever offered in full.
    std::size_t k = static_cast<std::size_t>(std::max(keepCount, 1));
    std::set<std::string> kept;
    for (const auto& item : items) {
        if (item.isPinned) {
            kept.insert(item.name);
        }
    }
    std::map<std::string, std::vector<const Item*>> families;
    for (const auto& item : items) {
        // Pinned items are ranked too. If one lands among the newest k it takes a place there, and
        // no further item is kept to make up for it.
        families[item.family].push_back(&item);
    }
    for (auto& [family, group] : families) {
        std::stable_sort(group.begin(), group.end(), [](const Item* a, const Item* b) {
            int order = LinuxInstallFolders::compare(a->version, b->version);
            // Newest first. Equal versions go to the greater path, so the choice does not depend
            // on the order in which the folders were listed.
            return order != 0 ? order > 0 : a->name > b->name;
        });
        for (std::size_t i = 0; i < std::min(k, group.size()); ++i) {
            kept.insert(group[i]->name);
        }
    }
    std::vector<Item> out;
    for (const auto& item : items) {
        if (kept.count(item.name) == 0) {
            out.push_back(item);
        }
    }
    return out;
}

FileScanRule folderRule(std::string id, std::string tool, std::string name, std::string summary,
                        const std::string& folder) {
    return FileScanRule(std::move(id), std::move(tool), std::move(name), std::move(summary),
                        {folder}, false);
}

// The API folder of a system image: the part three places from the end.
std::string apiLabel(const std::string& path) {
    std::vector<std::string> parts;
    for (const auto& part : paths::components(path)) {
        if (part != "/") {
            parts.push_back(part);
        }
    }
    if (parts.empty()) {
        return {};
    }
    // For a path ending in android-33/google_apis/x86_64 this gives android-33. The size test also
    // keeps the unsigned subtraction from wrapping on short paths.
    return parts.size() < 3 ? parts[0] : parts[parts.size() - 3];
}

// The characters before the first number, or the whole name when it starts with one.
std::string productFamily(const std::string& name) {
    std::size_t at = LinuxInstallFolders::firstNumberOffset(name);
    // IntelliJIdea2023.2 gives IntelliJIdea, so all its versions share a family. A name that
    // starts with its number stays whole and so competes only with itself.
    return at == 0 || at == std::string::npos ? name : name.substr(0, at);
}

bool holdsNumber(const std::string& name) {
    return LinuxInstallFolders::firstNumberOffset(name) != std::string::npos;
}

std::vector<FileScanRule> androidSDKComponentRules(const std::string& home) {
    std::vector<FileScanRule> out;
    std::string root = sdkRoot(home);
    if (!isUsableRoot(home, root)) {
        return out;
    }
    for (const auto& row : kSdkComponents) {
        std::vector<Item> items;
        for (const auto& folder : listed(paths::join(root, row.relative))) {
            std::string name = paths::lastComponent(folder);
            items.push_back(Item{folder, LinuxInstallFolders::parseVersion(name), row.relative,
                                 row.pin != nullptr && name == row.pin});
        }
        // With no more folders than places to keep, nothing can be stale. Pinned folders count
        // towards this size.
        if (static_cast<std::size_t>(row.keepLastN) >= items.size()) {
            continue;
        }
        std::string summary = "Superseded Android SDK component. The newest " +
                              std::to_string(row.keepLastN) +
                              " versions stay installed. Reinstall via " + row.hint + ".";
        for (const auto& item : stale(items, row.keepLastN)) {
            std::string name = paths::lastComponent(item.name);
            out.push_back(folderRule("android.components." + std::string(row.relative) + "/" + name,
                                     LinuxIDEScanCatalog::kAndroidTool,
                                     row.label + std::string(kDot) + name, summary, item.name));
        }
    }
    return out;
}

std::vector<FileScanRule> androidSystemImageRules(const std::string& home) {
    std::vector<FileScanRule> out;
    // The check applies to system-images, not to the SDK folder above it. An SDK root that is
    // itself a link therefore gives no component rules but can still give image rules.
    std::string root = paths::join(sdkRoot(home), "system-images");
    if (!isUsableRoot(home, root)) {
        return out;
    }
    std::vector<Item> items;
    for (const auto& api : listed(root)) {
        // The version comes from the API folder and the family from tag and ABI, so android-33 is
        // superseded by android-34 only where both hold the same tag/ABI pair.
        Version version = LinuxInstallFolders::parseVersion(paths::lastComponent(api));
        for (const auto& tag : listed(api)) {
            for (const auto& abi : listed(tag)) {
                items.push_back(Item{abi, version,
                                     paths::lastComponent(tag) + "/" + paths::lastComponent(abi),
                                     false});
            }
        }
    }
    if (items.size() < 2) {
        return out;
    }
    for (const auto& item : stale(items, 1)) {
        std::string api = apiLabel(item.name);
        out.push_back(folderRule(
            "android.sysimages." + item.family + "/" + api, LinuxIDEScanCatalog::kAndroidTool,
            "Old Emulator System Image" + std::string(kDot) + api + "/" + item.family,
            "Superseded emulator OS image; the newest API level per tag/ABI family stays. "
            "Emulator devices (AVDs) are not touched. Reinstall via Android Studio \u2192 SDK "
            "Manager.",
            item.name));
    }
    return out;
}

// "ch-" followed by digits: an older Toolbox keeps each update channel's builds in one.
bool isChannelName(const std::string& name) {
    // The size test turns away a bare "ch-", for which all_of would see no characters and return
    // true.
    if (name.size() <= 3 || name.compare(0, 3, "ch-") != 0) {
        return false;
    }
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<FileScanRule> jetbrainsToolboxOldAppRules(const std::string& home) {
    std::vector<FileScanRule> out;
    std::string root = paths::join(home, ".local/share/JetBrains/Toolbox/apps");
    if (!isUsableRoot(home, root)) {
        return out;
    }
    std::vector<Item> items;
    for (const auto& product : listed(root)) {
        // A product installed straight into its folder is one live build: nothing
        // inside it is an older build.
        if (holdsBin(product)) {
            continue;
        }
        std::string productName = paths::lastComponent(product);
        for (const auto& child : listed(product)) {
            std::string childName = paths::lastComponent(child);
            Version version = LinuxInstallFolders::parseVersion(childName);
            std::vector<std::string> grandchildren = listed(child);
            bool holdsBuilds = std::any_of(grandchildren.begin(), grandchildren.end(), holdsBin);
            std::string family = productName + "/" + childName;
            // This must come before the version test: names such as ch-0 or stable2 contain a
            // number, and the whole channel could otherwise be taken for one build. ch-0 matches
            // by name, stable2 because it has no bin folder while folders in it do. A build such
            // as 233.1 with its own bin goes on to the next branch.
            if (isChannelName(childName) || (!holdsBin(child) && holdsBuilds)) {
                // A channel folder: its builds compete with each other; the
                // channel itself, and anything in it that is not a build (such
                // as a build's plugin folder), is never offered.
                for (const auto& build : grandchildren) {
                    // Only folders with a bin count as builds here, so a 233.11799.241.plugins
                    // folder beside its build is passed over even though its name holds a number.
                    if (holdsBin(build)) {
                        items.push_back(Item{
                            build, LinuxInstallFolders::parseVersion(paths::lastComponent(build)),
                            family, false});
                    }
                }
            } else if (!version.empty() || holdsBin(child)) {
                // Builds directly under a product share its name as family, so IDEA-U/233.1 loses
                // to IDEA-U/241.2.
                items.push_back(Item{child, version, productName, false});
            } else {
                // Reached when the child has neither a version nor a bin folder and no folder in
                // it had a bin either, so what lies below qualifies through a version in its name.
                for (const auto& build : grandchildren) {
                    Version buildVersion =
                        LinuxInstallFolders::parseVersion(paths::lastComponent(build));
                    if (!buildVersion.empty() || holdsBin(build)) {
                        items.push_back(Item{build, buildVersion, family, false});
                    }
                }
            }
        }
    }
    if (items.empty()) {
        return out;
    }
    std::string prefix = root + "/";
    for (const auto& item : stale(items, 1)) {
        std::string relative = item.name;
        // Cuts the root off, so root/IDEA-U/233.1 becomes IDEA-U/233.1 and the rule id does not
        // depend on where the home folder is. The search resumes at the same offset because
        // erasing moves the remaining text there.
        for (std::size_t at = relative.find(prefix); at != std::string::npos;
             at = relative.find(prefix, at)) {
            relative.erase(at, prefix.size());
        }
        out.push_back(folderRule(
            "editors.jetbrains-old.toolbox/" + relative, LinuxIDEScanCatalog::kEditorsTool,
            "Old Toolbox IDE Build" + std::string(kDot) + relative,
            "Superseded IDE install managed by JetBrains Toolbox, often 1\u20133 GB. The newest "
            "build per product stays installed and settings are untouched. Reinstall from "
            "JetBrains Toolbox.",
            item.name));
    }
    return out;
}

std::vector<FileScanRule> jetbrainsOrphanedConfigRules(const std::string& home) {
    std::vector<FileScanRule> out;
    std::string root = paths::join(home, ".config/JetBrains");
    if (!isUsableRoot(home, root)) {
        return out;
    }
    std::vector<Item> items;
    for (const auto& folder : listed(root)) {
        std::string name = paths::lastComponent(folder);
        // A name without a number has no version to rank, so it is neither offered nor counted as
        // the newest of a product.
        if (kJetbrainsConfigSkipNames.count(name) != 0 || !holdsNumber(name)) {
            continue;
        }
        items.push_back(
            Item{folder, LinuxInstallFolders::parseVersion(name), productFamily(name), false});
    }
    if (items.size() <= 1) {
        return out;
    }
    for (const auto& item : stale(items, 1)) {
        std::string name = paths::lastComponent(item.name);
        out.push_back(folderRule(
            "editors.jetbrains-old.config/" + name, LinuxIDEScanCatalog::kEditorsTool,
            "Old JetBrains Settings" + std::string(kDot) + name,
            "Orphaned settings folder of an older JetBrains IDE major version. The newest folder "
            "per product stays and the active IDE's settings are never touched.",
            item.name));
    }
    return out;
}

}  // namespace

std::vector<FileScanRule> LinuxIDEScanCatalog::rules(const std::string& home) {
    std::vector<FileScanRule> out = androidSDKComponentRules(home);
    // The braced list holds plain function pointers, so a scanner added here needs the same
    // signature as the others.
    for (auto* family :
         {&androidSystemImageRules, &jetbrainsToolboxOldAppRules, &jetbrainsOrphanedConfigRules}) {
        auto more = family(home);
        out.insert(out.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    }
    // Sorting the joined list hides both the scanner order and the listing order, which keeps
    // repeated calls over an unchanged disk equal.
    std::sort(out.begin(), out.end(),
              [](const FileScanRule& a, const FileScanRule& b) { return a.id < b.id; });
    return out;
}

}  // namespace quorvel
