#include "linux/desktop/LinuxInstallIdentityAccessor.hpp"

#include "core/SettingsKeys.hpp"
#include "platform/Paths.hpp"
#include "platform/SettingsStore.hpp"

// The desktop program's accessor of the install identity: the settings store
// keeps a copy, so an identity that could not be written to its file is still
// the same on the next call.

namespace quorvel {

std::string LinuxInstallIdentity::installID(SettingsStore& store) {
    std::optional<std::string> legacy = store.text(settings::linuxInstallID);
    std::string id = current(processEnvironment(), legacy, paths::homeFolder());
    if (legacy != id) {
        store.setText(settings::linuxInstallID, id);
    }
    return id;
}

std::string LinuxInstallIdentity::installID() {
    return installID(SettingsStore::shared());
}

}  // namespace quorvel
