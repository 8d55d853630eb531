/*
 * Restarts the background services whose settings are on, then copies the final settings to the
 * automation mirror. The steps share one store, the one of the cleaning mode, and a service that
 * throws has its setting switched off there. Failures do not leave the function from these two
 * services: they become the text of the status line. The mirror has to come last because the steps
 * before it can still change settings.
 */
#include "linux/desktop/LinuxLaunchAlignment.hpp"

#include <exception>

#include "core/SettingsKeys.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/desktop/LinuxAutomationMirror.hpp"
#include "linux/desktop/LinuxDesktopSupport.hpp"
#include "linux/desktop/LinuxScheduleSupport.hpp"
#include "linux/desktop/LinuxStatsReporter.hpp"

namespace quorvel {

LinuxLaunchAlignment::Services LinuxLaunchAlignment::Services::live() {
    Services services;
    services.reportLaunch = [] { LinuxStatsReporter::reportLaunch(); };
    services.setSchedule = [](bool enabled, std::int64_t interval, std::int64_t threshold) {
        LinuxScheduleSupport::setEnabled(enabled, interval, threshold);
    };
    services.setSmartTriggers = [](bool enabled) {
        LinuxScheduleSupport::setSmartEnabled(enabled);
    };
    return services;
}

LinuxLaunchAlignment::Aligned LinuxLaunchAlignment::alignBackgroundServices(
    LinuxCleaningMode& mode, const std::string& home, const Services& services) {
    SettingsStore& store = mode.store();
    Aligned out;
    // An empty std::function throws when called, so each service is tested before its call.
    if (services.reportLaunch) {
        services.reportLaunch();
    }
    out.panelNeedsNewSession = LinuxDesktopSupport::panelNeedsNewSession();
    out.panelUpdateNeedsNewSession = LinuxDesktopSupport::panelUpdateNeedsNewSession();
    // A mirror that fails here is written again on the next change of a setting.
    if (const LinuxCleaningMode::Written written = mode.align(); written.panelError) {
        // There is room for one message: a later failure below replaces this one, so the last
        // failure is the one shown.
        out.message = "Could not synchronize the cleaning mode with the top-bar panel: " +
                      *written.panelError;
    }
    auto mirror = [&store, &home] {
        try {
            LinuxAutomationPreferences::syncAutomationPreferences(store, home);
        } catch (const std::exception&) {
            // As above.
        }
    };
    // One timer serves both kinds of automatic cleaning, so either setting alone starts it.
    if (store.value(settings::autoCleanEnabled) || store.value(settings::projectAutoCleanEnabled)) {
        try {
            if (services.setSchedule) {
                services.setSchedule(true, store.value(settings::backgroundScanIntervalMinutes),
                                     store.value(settings::notifyThresholdGB));
            }
            // Reached only when setSchedule did not throw, so a failed start does not mark
            // background scans as on.
            store.set(settings::backgroundScanEnabled, true);
        } catch (const std::exception& error) {
            // Both settings depend on the timer that failed, so both go off, even if just one was
            // on.
            store.set(settings::autoCleanEnabled, false);
            store.set(settings::projectAutoCleanEnabled, false);
            out.message = std::string(
                              "Auto Clean was disabled because its background timer could not "
                              "start: ") +
                          error.what();
        }
    }
    if (store.value(settings::smartTriggersEnabled)) {
        try {
            if (services.setSmartTriggers) {
                services.setSmartTriggers(true);
            }
        } catch (const std::exception& error) {
            store.set(settings::smartTriggersEnabled, false);
            out.message = std::string(
                              "Smart Triggers were disabled because their background watcher could "
                              "not start: ") +
                          error.what();
        }
    }
    // Runs after the blocks above so that the mirror gets the switched-off values too.
    mirror();
    return out;
}

}  // namespace quorvel
