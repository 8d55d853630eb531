// The Scanning tab: rescans and notifications, Auto Clean, Project Auto
// Clean, the download-speed measurement, Smart Triggers and scheduled scans.
#include <cmath>
#include <cstdint>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel {

using namespace ui;
using Switches = AutomationSwitches;

// Builds the six cards from the state as it is at the time of the call. Locals such as autoClean
// serve this layout only; the button handlers run later and so read the state again before they
// step a value on.
Node CleaningSettings::scanningSettings() {
    State& state = *state_;
    // As the last argument of valueRow, true disables the row. Rows whose handlers may apply the
    // schedule again, the notify threshold and the scan interval, are therefore locked while this
    // holds.
    const bool busy = automationBusy();
    const std::int64_t rescan = state.rescanIntervalMinutes.get();
    const bool autoClean = state.autoCleanEnabled.get();
    const bool smart = state.smartTriggersEnabled.get();
    const bool scheduled = state.backgroundScanEnabled.get();

    Node background = settingsCard(
        "Background scanning", "⌕",
        column(
            Alignment::leading, 10,
            {valueRow("Rescan automatically",
                      rescan == 0 ? "Run a scan when you press Rescan."
                                  : "Runs while Quorvel is open. Auto Clean uses scheduled "
                                    "scans separately.",
                      Switches::rescanLabel(rescan),
                      [state = state_] {
                          // Each press moves on to the next choice instead of opening a list: 15
                          // minutes, then an hour, then 0, which means no automatic rescan and
                          // switches the detail text above.
                          state->rescanIntervalMinutes.set(
                              Switches::nextRescanInterval(state->rescanIntervalMinutes.get()));
                      }),
             divider(),
             valueRow(
                 "Notify when safe caches exceed", "Requires a Linux desktop notification service.",
                 Switches::notifyLabel(state.notifyThresholdGB.get()),
                 [this] {
                     state_->notifyThresholdGB.set(
                         Switches::nextNotifyThreshold(state_->notifyThresholdGB.get()));
                     // The threshold is one of the arguments setSchedule takes, so a schedule in
                     // use has to be applied again to learn the new value. With scheduled scans
                     // off, setting the state is enough.
                     if (state_->backgroundScanEnabled.get()) {
                         applyBackgroundSchedule(true);
                     }
                 },
                 busy)}),
        "In-app rescans run only while Quorvel is open. Notifications from the app and scheduled "
        "scans share a 12-hour cooldown.");

    // The switch goes through applyAutoClean() because, as the footer says, turning it on also
    // enables the scan timer. The two value rows stay locked until it is on.
    Node autoCleanCard = settingsCard(
        "Auto Clean", "✦",
        column(Alignment::leading, 10,
               {settingsToggle(
                    "Clean Safe caches automatically",
                    "Runs after scheduled scans even with the main window closed. Files "
                    "always go to Trash; commands, projects, and protected data are "
                    "excluded.",
                    state.autoCleanEnabled, [this](bool on) { applyAutoClean(on); }, busy),
                divider(),
                valueRow(
                    "When Safe caches exceed", std::nullopt,
                    Switches::gigabytesLabel(state.autoCleanThresholdGB.get()),
                    [this] {
                        // syncAutomationSettings() is given no value, so the new threshold must be
                        // in the state before it is called.
                        state_->autoCleanThresholdGB.set(
                            Switches::nextAutoCleanThreshold(state_->autoCleanThresholdGB.get()));
                        syncAutomationSettings();
                    },
                    !autoClean),
                valueRow(
                    "Only items older than", std::nullopt,
                    Switches::ageLabel(state.autoCleanMinAgeDays.get()),
                    [this] {
                        state_->autoCleanMinAgeDays.set(
                            Switches::nextAutoCleanAge(state_->autoCleanMinAgeDays.get()));
                        syncAutomationSettings();
                    },
                    !autoClean)}),
        "Enabling Auto Clean also enables the user-session scan timer. A directory is moved only "
        "if every file inside meets the age limit. Running apps and changed files are rechecked "
        "before cleaning.");

    // Decides whether the path field and its two buttons are shown. Turning it off hides them but
    // keeps the paths, which are back when it is turned on again.
    const bool selectedOnly = state.projectSelectedOnly.get();
    // Unlike the Auto Clean rows, the values in this card can be changed while its switch is off,
    // so the limits can be chosen before cleaning is turned on.
    Node projects = settingsCard(
        "Project Auto Clean", "▰",
        column(Alignment::leading, 10,
               {settingsToggle(
                    "Clean idle project artifacts automatically",
                    "Runs with scheduled scans when free disk space is low. Builds and "
                    "tracked files are rechecked.",
                    state.projectAutoCleanEnabled, [this](bool on) { applyProjectAutoClean(on); },
                    busy),
                valueRow("When free disk space is below", std::nullopt,
                         Switches::gigabytesLabel(state.projectFreeSpaceGB.get()),
                         [this] {
                             state_->projectFreeSpaceGB.set(
                                 Switches::nextProjectFreeSpace(state_->projectFreeSpaceGB.get()));
                             saveAutomationPreferences();
                         }),
                valueRow("No artifact changes for", std::nullopt,
                         Switches::daysLabel(state.projectIdleDays.get()),
                         [this] {
                             // Steps 2 days on to 14, for example; once the press has settled, the
                             // store and the mirrored preferences both hold 14.
                             state_->projectIdleDays.set(
                                 Switches::nextProjectIdleDays(state_->projectIdleDays.get()));
                             saveAutomationPreferences();
                         }),
                settingsToggle("Include downloaded dependencies",
                               "They may need to be downloaded and installed again.",
                               state.projectDependencies,
                               [this](bool) { saveAutomationPreferences(); }),
                settingsToggle(
                    "Only selected projects", "Otherwise all scanned project roots are eligible.",
                    state.projectSelectedOnly, [this](bool) { saveAutomationPreferences(); }),
                when(selectedOnly, textField("Absolute project paths separated by semicolons",
                                             state.projectSelectedPaths.binding())
                                       .fillWidth(Alignment::leading)),
                when(selectedOnly, button("Add project…",
                                          [this] {
                                              // The inner callback captures nothing and works on
                                              // the view it is handed, so it holds no pointer of
                                              // its own to a window that may be gone by the time a
                                              // folder is chosen.
                                              chooseFolder([](CleaningSettings& view,
                                                              const std::string& path) {
                                                  view.addSelectedProject(path);
                                              });
                                          })),
                when(selectedOnly,
                     button("Save selected projects", [this] { saveAutomationPreferences(); }))}),
        "Off by default. Uses the configured Trash preference. Moving to Trash does not reclaim "
        "disk space until Trash is emptied. Dependencies are excluded by default.");

    // An empty status leaves its line out of the card. measureNetworkSpeed() and measuring() fill
    // it, first with the progress text and then with the result.
    const std::string& network = state.networkStatus.get();
    // The Measure now button does not look at the switch above it, which concerns scheduled scans
    // only: it measures even when that switch is off.
    Node downloads = settingsCard(
        "Download estimates", "↧",
        column(
            Alignment::leading, 10,
            {settingsToggle("Measure speed during scheduled scans",
                            "Downloads up to 2 MB. Metered NetworkManager connections are "
                            "skipped. Offline scans retain the last measurement; without one, "
                            "estimates use 20 Mbps.",
                            state.networkSpeedTests, [this](bool) { saveAutomationPreferences(); }),
             button("Measure now", [this] { measureNetworkSpeed(); }),
             when(!network.empty(), text(network).colour(Palette::muted))}),
        "Approximate download time only; excludes installation and compilation. Previously "
        "recorded build times are shown when a supported timing report exists.");

    Node smartCard = settingsCard(
        "Smart Triggers", "⏻",
        column(Alignment::leading, 10,
               {settingsToggle(
                    "Clean Safe caches after a dev app quits",
                    "A lightweight user-session watcher detects when a supported app "
                    "has fully closed. Only that app's Safe caches are eligible, even "
                    "with the main window closed.",
                    state.smartTriggersEnabled, [this](bool on) { applySmartTriggers(on); }, busy),
                divider(),
                valueRow(
                    "Only items older than", std::nullopt,
                    Switches::smartTriggerAgeLabel(state.smartTriggerMinAgeDays.get()),
                    [this] {
                        // The age limit here is separate from Auto Clean's, with its own state,
                        // labels and steps, so changing one leaves the other alone.
                        state_->smartTriggerMinAgeDays.set(
                            Switches::nextSmartTriggerAge(state_->smartTriggerMinAgeDays.get()));
                        syncAutomationSettings();
                    },
                    !smart)}),
        "Supported running apps include Codex, Cursor, VS Code, JetBrains, Android Studio and "
        "other catalogued desktop tools. App data, commands and protected categories are never "
        "included. Files go to Trash.");

    // While this is empty the note is left out and the card ends with its fixed note. The name
    // given to the note lets tests find it whatever its text.
    const std::string& schedule = state.scheduleMessage.get();
    Node scheduledCard = settingsCard(
        "Scheduled scans", "↻",
        column(Alignment::leading, 10,
               {settingsToggle(
                    "Scan when the window is closed",
                    "Uses a systemd user timer in your desktop session. Requires Quorvel "
                    "installed with cmake --install.",
                    state.backgroundScanEnabled, [this](bool on) { applyBackgroundSchedule(on); },
                    busy),
                divider(),
                valueRow(
                    "Scan interval", std::nullopt,
                    Switches::scanIntervalLabel(state.backgroundScanIntervalMinutes.get()),
                    [this] {
                        state_->backgroundScanIntervalMinutes.set(
                            Switches::nextBackgroundScanInterval(
                                state_->backgroundScanIntervalMinutes.get()));
                        // The row is disabled if scans were off when it was built, but the flag
                        // may have changed since, so it is read again here. Without the check, a
                        // press could turn the schedule on.
                        if (state_->backgroundScanEnabled.get()) {
                            applyBackgroundSchedule(true);
                        }
                    },
                    !scheduled || busy),
                when(!schedule.empty(), note(schedule, 12).name("schedule-message")),
                note("A scan may run soon after enabling the timer or logging in; later scans use "
                     "the chosen interval. It remains read-only unless Auto Clean is explicitly "
                     "enabled. Smart Triggers use a separate watcher.",
                     14)}));

    // The order of this list is the order on the page. The cards are moved into it, so the locals
    // must not be used afterwards.
    return column(Alignment::leading, 14,
                  {std::move(background), std::move(autoCleanCard), std::move(projects),
                   std::move(downloads), std::move(smartCard), std::move(scheduledCard)})
        .fillWidth(Alignment::leading);
}

// Adds to the text already there: choosing /a and then /b gives "/a; /b". It saves at once, so a
// folder picked this way does not need the Save selected projects button.
void CleaningSettings::addSelectedProject(const std::string& path) {
    state_->projectSelectedPaths.set(
        settings::appendingPath(state_->projectSelectedPaths.get(), path));
    saveAutomationPreferences();
}

// Returns without waiting for the result. The counter goes up here and down at the end of
// measuring(), so two presses in a row count as two measurements under way.
void CleaningSettings::measureNetworkSpeed() {
    state_->networkStatus.set("Measuring…");
    ++state_->measurements;
    // Passing the shared pointer lets the task keep the state alive by itself.
    rt::start(measuring(state_));
}

// The state is taken by value, so the coroutine holds its own reference while suspended. It uses
// nothing else of the view, which may therefore be closed before the measurement ends.
rt::Task<void> CleaningSettings::measuring(std::shared_ptr<State> state) {
    // Copied out so that the function run on the other thread captures only this callable and not
    // the state.
    auto measure = state->services.measureNetwork;
    auto measurement = rt::offMain([measure] {
        // Calling an empty std::function throws, so a missing service is skipped and only the
        // stored sample is shown.
        if (measure) {
            measure();
        }
        return 0;
    });
    // The awaited value is not used: measureNetwork stores its result and networkSample reads it
    // back. The read below must therefore come after this wait, or it would find the sample from
    // before.
    co_await measurement;
    std::optional<DownloadSpeedSample> sample;
    if (state->services.networkSample) {
        sample = state->services.networkSample();
    }
    state->networkStatus.set(networkStatusText(sample));
    // Lowered last, so that whoever waits for the count to drop finds the final text already in
    // place.
    --state->measurements;
}

// Needs no window, which lets the tests call it with made-up samples. A missing sample and an
// unusable one, such as NaN, 0, -5 or 1e300, give the same text.
std::string CleaningSettings::networkStatusText(const std::optional<DownloadSpeedSample>& sample) {
    // A speed no measurement can give counts as none.
    if (!sample || !sample->isUsable()) {
        // The Download estimates card names the same figure, so the two texts have to change
        // together.
        return "Unavailable · estimates use 20 Mbps";
    }
    // Bytes to megabits, cut off and not rounded: 2,500,000 * 8 / 1,000,000 is 20, while 2,490,000
    // gives 19.92 and shows 19. The isUsable() check has to come first, because converting NaN or
    // a number beyond the integer's range is undefined.
    auto megabits = static_cast<std::int64_t>(std::trunc(sample->bytesPerSecond * 8 / 1'000'000));
    return std::to_string(megabits) + " Mbps · " + dateText(sample->measuredAt);
}

// Uses ICU's default locale and time zone, so the text differs between machines; compare it with
// another call of this function and not with a fixed string.
std::string CleaningSettings::dateText(const Date& date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    // ICU returns null when it cannot create the format. The speed is then shown without a date.
    if (!format) {
        return {};
    }
    icu::UnicodeString text;
    // ICU counts in milliseconds and unixTime() in seconds: 1,700,000,000 becomes
    // 1,700,000,000,000.
    format->format(date.unixTime() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace quorvel
