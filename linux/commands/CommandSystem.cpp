/*
 * Fills in the locations that scanning and cleaning work with, from fixed paths, a build setting,
 * the environment and the running program's own path. The result is a plain value, so later
 * environment changes don't reach it.
 */
#include "linux/commands/CommandSystem.hpp"

#include <cstdlib>

#include "core/BuildSettings.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/base/RunningProgram.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

LinuxCommandCatalog::System LinuxCommandCatalog::System::live() {
    System system;
    system.executable = [](std::string_view name) { return LinuxProcess::executable(name); };
    system.aptArchives = "/var/cache/apt/archives";
    system.aptGet = "/usr/bin/apt-get";
    system.pkexec = "/usr/bin/pkexec";
    system.snap = "/usr/bin/snap";
    system.snapStore = "/var/lib/snapd/snaps/";
    system.flatpak = "/usr/bin/flatpak";
    system.installFolder = build::kInstallFolder;
    // A variable that is set but empty still counts as an override, because only a null pointer
    // means unset.
    if (const char* helper = std::getenv("QUORVEL_FLATPAK_HELPER")) {
        system.flatpakHelperOverride = helper;
    }
    if (std::string self = RunningProgram::executablePath(); !self.empty()) {
        system.programFolder = paths::parent(self);
    }
    return system;
}

}  // namespace quorvel
