/*
 * Connects the settings window's service functions to their Linux implementations. live() returns
 * one object made mostly of small lambdas, so the work behind them runs only when the window calls
 * a member, and a caller can replace single members first. The update functions all go through
 * updateSystem(), which sets the channel they act on.
 */
#include "desktop/settings/SettingsServices.hpp"

#include "core/BuildSettings.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/automation/LinuxClientIdentity.hpp"
#include "linux/automation/LinuxNetworkEstimate.hpp"
#include "linux/desktop/LinuxAutomationMirror.hpp"
#include "linux/desktop/LinuxDesktopSupport.hpp"
#include "linux/desktop/LinuxScheduleSupport.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// Makes a new live system for each call and overwrites its channel, so that checking, downloading,
// installing and restarting follow the channel the caller passes.
LinuxUpdateService::System updateSystem(LinuxDistributionChannel channel) {
    LinuxUpdateService::System system = LinuxUpdateService::System::live();
    system.channel = channel;
    return system;
}

}  // namespace

SettingsServices SettingsServices::live() {
    SettingsServices services;
    services.home = paths::homeFolder();
    // A local copy for the lambdas to capture by value, since they outlive this function. They
    // keep this path even if the home member is given another value later.
    const std::string home = services.home;
    services.setSchedule = [](bool enabled, std::int64_t interval, std::int64_t threshold) {
        LinuxScheduleSupport::setEnabled(enabled, interval, threshold);
    };
    services.setSmartTriggers = [](bool enabled) {
        LinuxScheduleSupport::setSmartEnabled(enabled);
    };
    services.scheduleEnabled = [] { return LinuxScheduleSupport::isEnabled(); };
    services.syncAutomation = [home](const SettingsStore& store) {
        LinuxAutomationPreferences::syncAutomationPreferences(store, home);
    };
    // Fetched right here and not on first use, unlike the lambdas. A window over another store
    // needs a mode of its own, as the test fixture's open() shows.
    services.cleaningMode = LinuxCleaningMode::shared();
    // Returns no result: networkSample below reads the stored sample, for the same home folder.
    services.measureNetwork = [home] { LinuxNetworkEstimate::refresh(home, true); };
    services.checkForUpdates = [](const std::string& version, LinuxDistributionChannel channel) {
        return LinuxUpdateService::check(version, updateSystem(channel));
    };
    services.downloadVerified = [](const LinuxReleaseFeed::Release& release,
                                   const LinuxReleaseFeed::Artifact& artifact,
                                   LinuxDistributionChannel channel) {
        return LinuxUpdateService::downloadVerified(release, artifact, updateSystem(channel));
    };
    services.install = [](const LinuxUpdateService::StagedPackage& package,
                          LinuxDistributionChannel channel) {
        LinuxUpdateService::install(package, updateSystem(channel));
    };
    services.restart = [](LinuxDistributionChannel channel) {
        LinuxUpdateService::restart(updateSystem(channel));
    };
    services.setLaunchAtLogin = [](bool enabled) {
        LinuxDesktopSupport::setLaunchAtLogin(enabled);
    };
    services.launchesAtLogin = [] { return LinuxDesktopSupport::launchesAtLogin(); };
    services.networkSample = [home] { return LinuxNetworkEstimate::sample(home); };
    services.logDirectory = [] { return LinuxDesktopSupport::logDirectory(); };
    services.open = [](const std::string& url) { LinuxDesktopSupport::open(url); };
    services.openMail = [](const std::string& address) { LinuxDesktopSupport::openMail(address); };
    services.channel = [] { return LinuxDistributionChannel::current(); };
    services.installedVersion = [] { return LinuxClientIdentity::version(); };
    // The help link and the mail address both come from the one host constant, so they change
    // together.
    services.documentationURL = std::string("https://") + build::kServiceHost + "/linux/help";
    services.supportMailAddress = std::string("support@") + build::kServiceHost;
    return services;
}

}  // namespace quorvel
