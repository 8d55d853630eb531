/*
 * Finds or creates the identifier of this installation and keeps it in a file below the user's
 * configuration folder. The current function gathers the inputs from the environment and the file,
 * lets adopt choose between them without touching the disk, and writes only when adopt asks for
 * it. The home folder must be settled first, because the configuration folder falls back to a path
 * below it. HOME and XDG_CONFIG_HOME pass the same test, which turns down relative paths and paths
 * inside the AppImage mount.
 */
#include "linux/automation/LinuxInstallIdentity.hpp"

#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

namespace {

// A variable that is set but empty comes back as an empty string, not as nothing; usable and
// isInsideAppImage test for that case themselves.
std::optional<std::string> lookup(const Environment& environment, const char* name) {
    auto it = environment.find(name);
    if (it == environment.end()) {
        return std::nullopt;
    }
    return it->second;
}

// An AppImage mount is read-only and lasts only while the program runs, so no identifier could be
// kept there. The emptiness test must come before the look at the first character.
bool usable(const std::optional<std::string>& path, const std::optional<std::string>& appDir) {
    return path && !path->empty() && (*path)[0] == '/' &&
           !LinuxInstallIdentity::isInsideAppImage(*path, appDir);
}

}  // namespace

std::string LinuxInstallIdentity::current(const Environment& environment,
                                          const std::optional<std::string>& legacyDefaults,
                                          const std::string& fallbackHome) {
    std::optional<std::string> appDir = lookup(environment, "APPDIR");
    std::string home = homeDirectory(environment, appDir, fallbackHome);
    std::string file = installIDFile(home, lookup(environment, "XDG_CONFIG_HOME"), appDir);
    std::optional<std::string> contents = privatefiles::read(file, 4096);
    // A file that isn't UTF-8 is treated like a missing one, so adopt moves on to the legacy value
    // or the new identifier and the file gets replaced.
    if (contents && !text::isValidUtf8(*contents)) {
        contents.reset();
    }
    // The random identifier is made on each call, even if it is then dropped, which keeps adopt a
    // plain function of its arguments.
    auto [id, mustWrite] = adopt(contents, legacyDefaults, Uuid::random().string());
    if (mustWrite) {
        write(id, file);
    }
    return id;
}

std::string LinuxInstallIdentity::homeDirectory(const Environment& environment,
                                                const std::optional<std::string>& appDir,
                                                const std::string& fallbackHome) {
    std::optional<std::string> home = lookup(environment, "HOME");
    return usable(home, appDir) ? *home : fallbackHome;
}

std::string LinuxInstallIdentity::installIDFile(const std::string& home,
                                                const std::optional<std::string>& xdgConfigHome,
                                                const std::optional<std::string>& appDir) {
    std::string configHome =
        usable(xdgConfigHome, appDir) ? *xdgConfigHome : paths::join(home, ".config");
    return paths::join(configHome, "quorvel/install-id");
}

bool LinuxInstallIdentity::isInsideAppImage(const std::string& path,
                                            const std::optional<std::string>& appDir) {
    if (!appDir || appDir->empty() || (*appDir)[0] != '/') {
        return false;
    }
    std::string mount = *appDir;
    // "/tmp/.mount_q/" becomes "/tmp/.mount_q", while a lone "/" is left whole, since removing it
    // would leave an empty path.
    if (mount.size() > 1 && mount.back() == '/') {
        mount.pop_back();
    }
    return paths::isInsideOrEqual(path, mount);
}

bool LinuxInstallIdentity::isValid(const std::string& text) {
    return Uuid::parse(text::trim(text)).has_value();
}

std::pair<std::string, bool> LinuxInstallIdentity::adopt(
    const std::optional<std::string>& fileContents,
    const std::optional<std::string>& legacyDefaults, const std::string& newID) {
    if (fileContents && isValid(*fileContents)) {
        // The result is trimmed but the file isn't rewritten, so a line end in it stays there.
        return {text::trim(*fileContents), false};
    }
    if (legacyDefaults && isValid(*legacyDefaults)) {
        // The legacy value keeps its letter case; it is trimmed, not converted to the upper-case
        // form of new identifiers.
        return {text::trim(*legacyDefaults), true};
    }
    return {newID, true};
}

bool LinuxInstallIdentity::write(const std::string& id, const std::string& path) {
    try {
        privatefiles::writeAtomically(path, id);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quorvel
