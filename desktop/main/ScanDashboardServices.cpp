/*
 * Binds the window's and model's library calls to this machine. live() starts from a default-made
 * value, so the session reads and estimates keep the defaults from their declarations, and it
 * replaces just what needs the real process, desktop or network. The callables capture nothing
 * from live(), so the returned value can be copied and called after it ends.
 */
#include "desktop/main/ScanDashboardServices.hpp"

#include <exception>

#include "core/FileScanSnapshot.hpp"
#include "linux/automation/LinuxClientIdentity.hpp"
#include "linux/automation/LinuxDistributionChannel.hpp"
#include "linux/automation/LinuxReleaseFeed.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/desktop/LinuxDesktopSupport.hpp"
#include "linux/desktop/LinuxLaunchAlignment.hpp"
#include "linux/desktop/LinuxUpdateService.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

ScanDashboardServices ScanDashboardServices::live() {
    ScanDashboardServices services;
    services.home = paths::homeFolder();
    services.environment = processEnvironment();
    services.now = [] { return Date::now(); };
    services.log = [](const std::string& line) { LinuxDesktopSupport::log(line); };
    // Borrowed, not owned: copies of the services point at the same store.
    services.settings = &SettingsStore::shared();
    services.cleaningMode = LinuxCleaningMode::shared();

    // Sets this one collector, which a default-made value lacks; the others stay the library's.
    services.collectors.commands = [](const Selection& selection) {
        return LinuxCommandCatalog::scan(selection);
    };
    const LinuxLaunchAlignment::Services launch = LinuxLaunchAlignment::Services::live();
    services.reportLaunch = launch.reportLaunch;
    services.setSchedule = launch.setSchedule;
    services.setSmartTriggers = launch.setSmartTriggers;
    // Blocks during the request, so it is called off the main thread. An empty result doesn't tell
    // the caller why there is no offer.
    services.checkForUpdate = [](const Environment& environment,
                                 const std::string& executablePath) -> std::optional<UpdateOffer> {
        // Packages from the repository are updated by apt: no request at all.
        if (LinuxDistributionChannel::current(environment, executablePath) ==
            LinuxDistributionChannel::apt) {
            return std::nullopt;
        }
        try {
            LinuxUpdateService::Result result =
                LinuxUpdateService::check(LinuxClientIdentity::version());
            // Both tests are needed: an available result without a release must not be
            // dereferenced and falls through to no offer.
            if (result.kind == LinuxUpdateService::Result::Kind::available && result.release) {
                return UpdateOffer{result.release->version, result.release->notesURL};
            }
        } catch (const std::exception&) {
            // A failed check shows nothing; the next launch asks again.
        }
        return std::nullopt;
    };
    services.notify = [](const std::string& title, const std::string& body) {
        return LinuxDesktopSupport::notify(title, body);
    };
    return services;
}

}  // namespace quorvel
