/*
 * Finds the tool versions that version managers have installed under the home folder and turns the
 * older ones into cleanup rules. rules() walks the known roots, discover() lists the installs of
 * each and attaches the version in use, and versionsToKeep() then looks at all installs together
 * to decide which ids must not be offered. What remains becomes one rule per install, sorted by
 * id. The work is read-only: it lists folders and reads version files and links, and the reinstall
 * commands are just text for the rule's description.
 */
#include "linux/scan/LinuxVersionManagerCatalog.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "linux/scan/LinuxInstallFolders.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

using Version = LinuxInstallFolders::Version;

enum class Kind { nvm, fnm, asdf, mise, pyenv, rbenv, sdkman };

// The name becomes part of the install ids and of the group keys in versionsToKeep(), so it has to
// differ for each kind, and changing one changes the ids of its rules.
const char* managerName(Kind kind) {
    switch (kind) {
        case Kind::nvm:
            return "nvm";
        case Kind::fnm:
            return "fnm";
        case Kind::asdf:
            return "asdf";
        case Kind::mise:
            return "mise";
        case Kind::pyenv:
            return "pyenv";
        case Kind::rbenv:
            return "rbenv";
        case Kind::sdkman:
            return "sdkman";
    }
    return "";
}

struct Root {
    Kind kind;
    std::string path;
};

// What a manager names as the version in use for one tool. For nvm and fnm the
// text may be an alias, followed through the files of aliasFolder.
struct InUse {
    std::string text;  // as compared with version folder names ("v" stripped)
    std::optional<std::string> aliasFolder;
    std::string raw;  // as written, for following an alias

    friend bool operator<(const InUse& a, const InUse& b) {
        // Compares all three fields, so the set in versionsToKeep() merges two entries only when
        // they would resolve in the same way.
        return std::tie(a.text, a.aliasFolder, a.raw) < std::tie(b.text, b.aliasFolder, b.raw);
    }
};

struct Install {
    // Built from manager, tool and version but not from the root, so the same version under two
    // roots of one manager gets the same id.
    std::string id;
    Kind kind;
    std::string tool;
    std::string displayVersion;
    Version version;
    // The folder the rule offers; for fnm it may be the "installation" folder inside the version
    // folder.
    std::string directory;
    // Set on an exact text match only. An alias or a partial version such as "20" leaves it false
    // and is resolved later from inUse.
    bool isCurrent = false;
    // The same value is attached to every install of a tool found in one root, not just to the one
    // it names.
    std::optional<InUse> inUse;
};

std::string stripV(std::string text) {
    text = text::trim(text);
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) {
        // Removes one letter only, so "v18.2.0" becomes "18.2.0". An alias that starts with "v"
        // loses its letter too, which is why InUse also keeps the raw text.
        text.erase(0, 1);
    }
    return text;
}

// The first non-empty line of a file's trimmed text, trimmed; nothing when the
// file cannot be read or holds only white space. Trimming first keeps a line
// of blanks above the version from being taken as the version.
std::optional<std::string> firstLine(const std::string& path) {
    auto contents = LinuxInstallFolders::readText(path);
    if (!contents) {
        return std::nullopt;
    }
    const std::string trimmed = text::trim(*contents);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // The dereference relies on the check above: trimmed text that is not empty has a non-empty
    // line.
    return text::trim(*text::firstNonEmptyLine(trimmed));
}

std::optional<std::string> read(const std::string& path) {
    auto line = firstLine(path);
    if (!line) {
        return std::nullopt;
    }
    return stripV(*line);
}

// fnm keeps an alias as a symbolic link to the version's folder (or to its
// "installation" folder inside); a plain file is read as text.
std::optional<std::string> readFnmAlias(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and hide that the alias is a link.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // readlink adds no terminator and cuts a long target without an error, so a completely
        // filled buffer is treated as a failure rather than as a shortened path.
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        std::string folder = paths::standardize(target);
        // A link to ".../v20.11.0/installation" steps up one folder and gives "20.11.0".
        if (paths::lastComponent(folder) == "installation") {
            folder = paths::parent(folder);
        }
        return stripV(paths::lastComponent(folder));
    }
    return firstLine(path);
}

// Maps a tool name to the version its manager names as the default. The keys must equal the tool
// names that discover() looks up, such as "node", "python" or a tool folder's name.
std::map<std::string, InUse> currentVersions(const Root& root, const std::string& home) {
    std::map<std::string, InUse> out;
    switch (root.kind) {
        case Kind::nvm: {
            if (auto raw = firstLine(paths::join(home, ".nvm/alias/default"))) {
                out["node"] = InUse{stripV(*raw), paths::join(home, ".nvm/alias"), *raw};
            }
            break;
        }
        case Kind::fnm: {
            // The alias folder is looked for beside the root's version folder first, so
            // ~/.fnm/node-versions uses ~/.fnm/aliases. If that has no default, the one under
            // ~/.local/share/fnm is tried, and aliases then points to the folder that answered, so
            // later hops are read from the same place.
            std::string aliases = paths::join(paths::parent(root.path), "aliases");
            auto raw = readFnmAlias(paths::join(aliases, "default"));
            if (!raw) {
                aliases = paths::join(home, ".local/share/fnm/aliases");
                raw = readFnmAlias(paths::join(aliases, "default"));
            }
            if (raw) {
                out["node"] = InUse{stripV(*raw), aliases, *raw};
            }
            break;
        }
        case Kind::asdf:
        case Kind::mise: {
            auto raw = LinuxInstallFolders::readText(paths::join(home, ".tool-versions"));
            // A file that cannot be read counts as empty and names no version. The returned map
            // owns its strings, so it does not matter that the temporary text is gone when the
            // loop runs.
            for (auto& [tool, version] :
                 LinuxVersionManagerCatalog::parseToolVersions(raw.value_or(""))) {
                out[tool] = InUse{version, std::nullopt, version};
            }
            break;
        }
        case Kind::pyenv:
            if (auto value = read(paths::join(home, ".pyenv/version"))) {
                out["python"] = InUse{*value, std::nullopt, *value};
            }
            break;
        case Kind::rbenv:
            if (auto value = read(paths::join(home, ".rbenv/version"))) {
                out["ruby"] = InUse{*value, std::nullopt, *value};
            }
            break;
        // sdkman records its choice inside each tool folder, so discover() asks sdkmanCurrent()
        // for every tool instead.
        case Kind::sdkman:
            break;
    }
    return out;
}

// Reads the tool's "current" entry either as a link, where the last part of the target is the
// version, or as a text file holding the version. A link to ".../java/21.0.2-tem" gives
// "21.0.2-tem".
std::optional<std::string> sdkmanCurrent(const std::string& toolFolder) {
    std::string current = paths::join(toolFolder, "current");
    struct stat st {};
    if (::lstat(current.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        return stripV(paths::lastComponent(target));
    }
    auto contents = LinuxInstallFolders::readText(current);
    if (!contents) {
        return std::nullopt;
    }
    std::string trimmed = text::trim(*contents);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return stripV(trimmed);
}

std::vector<std::string> listed(const std::string& folder) {
    // A folder that cannot be listed counts as empty, so one unreadable tool does not stop the
    // others.
    return LinuxInstallFolders::listDirectories(folder).value_or(std::vector<std::string>{});
}

std::vector<Install> discover(const Root& root, const std::string& home) {
    std::vector<Install> out;
    // A root that is outside the home folder or fails the real-folder check yields no installs,
    // and therefore no rules.
    if (!LinuxInstallFolders::isInsideHome(home, root.path) ||
        !LinuxInstallFolders::isRealFolder(root.path)) {
        return out;
    }
    std::map<std::string, InUse> current = currentVersions(root, home);
    std::string manager = managerName(root.kind);

    auto addVersions = [&](const std::string& tool, const std::string& folder,
                           const std::optional<InUse>& inUse) {
        for (const auto& versionFolder : listed(folder)) {
            std::string name = paths::lastComponent(versionFolder);
            // These entries sit among the version folders but are not versions; without the skip
            // they would be offered as old installs.
            if ((root.kind == Kind::sdkman && name == "current") ||
                (root.kind == Kind::pyenv && (name == "shims" || name == "plugins"))) {
                continue;
            }
            std::string directory = versionFolder;
            if (root.kind == Kind::fnm) {
                // The version name still comes from the outer folder; only the folder to offer
                // moves inward, and only if the inner one exists.
                std::string installation = paths::join(versionFolder, "installation");
                if (LinuxInstallFolders::isRealFolder(installation)) {
                    directory = installation;
                }
            }
            std::string displayVersion = stripV(name);
            // A folder named just "v" has no version left and is skipped.
            if (displayVersion.empty()) {
                continue;
            }
            Install install;
            install.id = "versions.stale." + manager + "." + tool + "." + displayVersion;
            install.kind = root.kind;
            install.tool = tool;
            install.version = LinuxInstallFolders::parseVersion(displayVersion);
            install.directory = directory;
            install.isCurrent = inUse && inUse->text == displayVersion;
            install.inUse = inUse;
            // Moved last, because the id, the parsed version and the isCurrent comparison above
            // still read it.
            install.displayVersion = std::move(displayVersion);
            out.push_back(std::move(install));
        }
    };
    auto inUseOf = [&](const std::string& tool) -> std::optional<InUse> {
        auto found = current.find(tool);
        return found == current.end() ? std::nullopt : std::optional<InUse>(found->second);
    };

    // The first three kinds keep version folders directly in the root, so the tool name is fixed
    // here. The others have a tool level in between, as in ~/.nvm/versions/node/v18.2.0, and take
    // the tool from that folder's name.
    switch (root.kind) {
        case Kind::fnm:
            addVersions("node", root.path, inUseOf("node"));
            break;
        case Kind::pyenv:
            addVersions("python", root.path, inUseOf("python"));
            break;
        case Kind::rbenv:
            addVersions("ruby", root.path, inUseOf("ruby"));
            break;
        case Kind::nvm:
        case Kind::asdf:
        case Kind::mise:
        case Kind::sdkman:
            for (const auto& toolFolder : listed(root.path)) {
                std::string tool = paths::lastComponent(toolFolder);
                std::optional<InUse> inUse = inUseOf(tool);
                if (root.kind == Kind::sdkman) {
                    if (auto answer = sdkmanCurrent(toolFolder)) {
                        inUse = InUse{*answer, std::nullopt, *answer};
                    }
                }
                addVersions(tool, toolFolder, inUse);
            }
            break;
    }
    return out;
}

bool isNumericSelector(const std::string& text) {
    // Accepts "20" and "20.11" but not "20.", ".5", "1..2" or "lts/iron", so each part between
    // dots has at least one digit.
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// An alias name that stays inside its alias folder ("default", "lts/iron", "lts/*").
bool isAliasName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        std::string_view part = std::string_view(name).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        // Refusing "." and ".." as well as empty parts keeps a name such as "lts/../../x" from
        // leading to a file outside the alias folder.
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

bool isNewer(const Install& a, const Install& b) {
    int order = LinuxInstallFolders::compare(a.version, b.version);
    // Equal versions are ordered by id, so the winner does not depend on the order in which
    // folders were listed.
    return order != 0 ? order > 0 : a.id > b.id;
}

const Install* newest(const std::vector<const Install*>& installs) {
    // Stays null only for an empty list; the callers pass lists with at least one install and
    // dereference or store the result without a check.
    const Install* best = nullptr;
    for (const Install* install : installs) {
        if (best == nullptr || isNewer(*install, *best)) {
            best = install;
        }
    }
    return best;
}

// The installs that the version in use of a group may be, when its text does
// not name one install exactly.
std::vector<const Install*> inUseInstalls(const InUse& inUse, Kind kind,
                                          const std::vector<const Install*>& group) {
    if (!inUse.aliasFolder) {
        return {};  // the other managers name their version exactly
    }
    std::string text = inUse.raw;
    // Aliases can point at each other in a circle, so the chain is cut after eight steps. A usual
    // chain is short: "lts/iron" is not an install, its alias file holds "v20.11.0", and the next
    // step matches the install "20.11.0".
    for (int hop = 0; hop < 8; ++hop) {
        std::string version = stripV(text);
        for (const Install* install : group) {
            if (install->displayVersion == version) {
                return {install};
            }
        }
        if (isNumericSelector(version)) {
            Version prefix = LinuxInstallFolders::parseVersion(version);
            std::vector<const Install*> matching;
            for (const Install* install : group) {
                // Compares whole version parts, not characters: "20" matches 20.9.0 and 20.11.0
                // and picks the latter, while "2" matches neither.
                if (install->version.size() >= prefix.size() &&
                    std::equal(prefix.begin(), prefix.end(), install->version.begin())) {
                    matching.push_back(install);
                }
            }
            if (!matching.empty()) {
                return {newest(matching)};
            }
            // A numeric selector without a matching install is not tried as an alias file; it goes
            // straight to the cautious fallback below.
            break;
        }
        // Checks the raw text rather than the stripped version, since the alias file carries the
        // name as written.
        if (!isAliasName(text)) {
            break;
        }
        std::string aliasFile = paths::join(*inUse.aliasFolder, text);
        auto next = kind == Kind::fnm ? readFnmAlias(aliasFile) : firstLine(aliasFile);
        if (!next || next->empty()) {
            break;
        }
        text = *next;
    }
    // Unknown which version is meant: keep the newest of every major line.
    std::map<std::optional<std::int64_t>, std::vector<const Install*>> lines;
    // With 18.19.0, 18.20.1 and 20.11.0 installed, this keeps 18.20.1 and 20.11.0. Installs
    // without a parsed version share the nullopt line, so one of them is kept as well.
    for (const Install* install : group) {
        lines[install->version.empty() ? std::nullopt
                                       : std::optional<std::int64_t>(install->version[0])]
            .push_back(install);
    }
    std::vector<const Install*> out;
    for (const auto& [major, line] : lines) {
        out.push_back(newest(line));
    }
    return out;
}

// Collects the ids that must not be offered: exact matches of the version in use, the newest
// install of each manager and tool, and whatever an alias or partial version may mean. The groups
// hold pointers into installs, so the vector must not change while this runs; the result holds
// copies of the ids.
std::set<std::string> versionsToKeep(const std::vector<Install>& installs) {
    std::set<std::string> keep;
    std::map<std::string, std::vector<const Install*>> groups;
    for (const auto& install : installs) {
        if (install.isCurrent) {
            keep.insert(install.id);
        }
        // The key leaves out the root, so installs from both fnm folders compete in one group and
        // only one of them is its newest.
        groups[std::string(managerName(install.kind)) + "|" + install.tool].push_back(&install);
    }
    for (const auto& [key, group] : groups) {
        // A group exists only once an install was added, so newest() is not null here. A tool with
        // a single install is therefore never offered.
        keep.insert(newest(group)->id);
        std::set<InUse> seen;
        for (const Install* install : group) {
            // Installs of one root share their InUse, so each distinct value is resolved once,
            // which avoids reading the same alias files again for every version.
            if (!install->inUse || !seen.insert(*install->inUse).second) {
                continue;
            }
            for (const Install* kept : inUseInstalls(*install->inUse, install->kind, group)) {
                keep.insert(kept->id);
            }
        }
    }
    return keep;
}

// Uses the version without its leading "v", and names the tool only for managers that handle
// several tools.
std::string reinstallCommand(const Install& install) {
    const std::string& dv = install.displayVersion;
    switch (install.kind) {
        case Kind::nvm:
            return "nvm install " + dv;
        case Kind::fnm:
            return "fnm install " + dv;
        case Kind::asdf:
            return "asdf install " + install.tool + " " + dv;
        case Kind::mise:
            return "mise install " + install.tool + "@" + dv;
        case Kind::pyenv:
            return "pyenv install " + dv;
        case Kind::rbenv:
            return "rbenv install " + dv;
        case Kind::sdkman:
            return "sdk install " + install.tool + " " + dv;
    }
    return {};
}

FileScanRule rule(const Install& install) {
    std::string manager = managerName(install.kind);
    return FileScanRule(install.id, LinuxVersionManagerCatalog::kTool,
                        manager + " " + install.tool + " " + install.displayVersion,
                        "Older " + install.tool + " install under " + manager +
                            "; reinstall with " + reinstallCommand(install) +
                            ". The newest and current versions are never offered.",
                        {install.directory}, false);
}

// The order matters where a manager has two roots: rules() keeps the first install of an id, so
// ~/.fnm wins over ~/.local/share/fnm for the same version.
std::vector<Root> candidateRoots(const std::string& home) {
    return {
        {Kind::nvm, paths::join(home, ".nvm/versions")},
        {Kind::fnm, paths::join(home, ".fnm/node-versions")},
        {Kind::fnm, paths::join(home, ".local/share/fnm/node-versions")},
        {Kind::asdf, paths::join(home, ".asdf/installs")},
        {Kind::mise, paths::join(home, ".local/share/mise/installs")},
        {Kind::mise, paths::join(home, ".mise/installs")},
        {Kind::pyenv, paths::join(home, ".pyenv/versions")},
        {Kind::rbenv, paths::join(home, ".rbenv/versions")},
        {Kind::sdkman, paths::join(home, ".sdkman/candidates")},
    };
}

}  // namespace

std::map<std::string, std::string> LinuxVersionManagerCatalog::parseToolVersions(
    std::string_view raw) {
    std::map<std::string, std::string> out;
    while (!raw.empty()) {
        std::size_t end = raw.find('\n');
        auto fields = text::whiteSpaceFields(raw.substr(0, end));
        if (fields.size() >= 2) {
            // Only the first version on a line counts, so "python 3.12.1 3.11.7" gives 3.12.1. A
            // later line for the same tool replaces an earlier one, and lines with fewer than two
            // fields are ignored.
            out[std::string(fields[0])] = stripV(std::string(fields[1]));
        }
        if (end == std::string_view::npos) {
            break;
        }
        raw.remove_prefix(end + 1);
    }
    return out;
}

std::vector<FileScanRule> LinuxVersionManagerCatalog::rules(const std::string& home) {
    std::vector<Install> installs;
    std::set<std::string> ids;
    for (const auto& root : candidateRoots(home)) {
        struct stat st {};
        if (::lstat(root.path.c_str(), &st) != 0) {
            continue;
        }
        for (auto& install : discover(root, home)) {
            // The first root that holds an id wins; a second copy of the same version elsewhere
            // gets no rule of its own.
            if (ids.insert(install.id).second) {
                installs.push_back(std::move(install));
            }
        }
    }
    // Must run after all roots are read. Judged root by root, the newest install of each root
    // would be kept even when another root of the same manager has a newer one.
    std::set<std::string> keep = versionsToKeep(installs);
    std::vector<FileScanRule> out;
    for (const auto& install : installs) {
        if (keep.count(install.id) == 0 && !install.isCurrent) {
            out.push_back(rule(install));
        }
    }
    // Sorting by id makes the result independent of root and folder order. It is a text order, so
    // under the same tool "10.0.0" comes before "9.0.0".
    std::sort(out.begin(), out.end(),
              [](const FileScanRule& a, const FileScanRule& b) { return a.id < b.id; });
    return out;
}

}  // namespace quorvel
