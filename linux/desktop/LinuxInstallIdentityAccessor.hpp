#pragma once

#include <string>

#include "linux/automation/LinuxInstallIdentity.hpp"

namespace quorvel {

class SettingsStore;

namespace LinuxInstallIdentity {

// The desktop program's accessor: current() with the process environment, the
// legacy value of the store and the user's home folder; the result is stored
// back under linuxInstallID when it differs.
std::string installID();
std::string installID(SettingsStore& store);

}  // namespace LinuxInstallIdentity

}  // namespace quorvel
