#include "desktop/main/ScanDashboardServices.hpp"

#include "linux/automation/desktop/LinuxDesktopSupport.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

ScanDashboardServices ScanDashboardServices::live() {
    ScanDashboardServices services;
    services.home = paths::homeFolder();
    services.environment = processEnvironment();
    services.now = [] { return Date::now(); };
    services.log = [](const std::string& line) { LinuxDesktopSupport::log(line); };
    services.settings = &SettingsStore::shared();
    return services;
}

}  // namespace quorvel
