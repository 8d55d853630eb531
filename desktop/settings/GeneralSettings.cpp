// The General tab: autostart, the dashboard's look, the other windows, the
// cleaning mode, privacy, diagnostics and support.
#include <exception>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "platform/Url.hpp"

namespace quorvel {

using namespace ui;

namespace {

std::string fileLink(const std::string& path) {
    return "file://" + Url::percentEncoded(path, "/");
}

}  // namespace

// Builds the tab's cards from the state as it is now; labels and messages are read here, at build
// time. Callbacks that need just the services or the store hold their own copy of state_, while
// those that call methods of the view capture this.
Node CleaningSettings::generalSettings() {
    State& state = *state_;
    const std::string& size = state.fontSizePreference.get();
    // Any value other than the two exact names reads as "Default", so a stored "Large" with a
    // capital does too. This matches the text scaling, which treats such a value as medium.
    std::string sizeLabel = size == "large"        ? "Large"
                            : size == "extraLarge" ? "Extra Large"
                                                   : "Default";
    const std::string& launchMessage = state.launchMessage.get();
    const std::string& panelMessage = state.panelPreferenceMessage.get();
    // Used for the label alone. The buttons below ask for the folder again when pressed.
    const std::string logs = state.services.logDirectory();

    Node app = settingsCard(
        "App & desktop", "▣",
        column(Alignment::leading, 10,
               {settingsToggle("Launch at login",
                               "Starts Quorvel when your Linux desktop session begins.",
                               state.launchAtLogin, [this](bool on) { setLaunchAtLogin(on); }),
                divider(),
                settingsToggle("Show Storage Hall of Shame",
                               "Show the three largest tool groups on the dashboard.",
                               state.showHallOfShame),
                buttonRow("Text size", "Scales labels across the dashboard and settings.",
                          sizeLabel, [this] { cycleTextSize(); }),
                when(!launchMessage.empty(), note(launchMessage, 12))}),
        "Autostart uses your desktop session's standard XDG entry.");

    Node tools = settingsCard(
        "Tools", "⚙",
        column(Alignment::leading, 10,
               {button("Messages…", [this] { openWindow("messages"); }), divider(),
                button("Project archives…", [this] { openWindow("archives"); }), divider(),
                button("Container volumes…", [this] { openWindow("volumes"); }), divider(),
                button("Remove leftover app data…",
                       [state = state_] {
                           // The main window shows the picker when it sees the
                           // request, also as it opens again.
                           state->store.set(settings::linuxShowAppDataPicker, true);
                           // The hook may be unset. The request is already in the store by then,
                           // so it is not lost.
                           if (state->hooks.openMainWindow) {
                               state->hooks.openMainWindow();
                           }
                       })}),
        "Messages, archives, volumes, and leftover app data open from here.");

    // The Trash switch uses its own binding instead of a stored value, because the mode in use can
    // differ from the store: after a failed panel write, permanent deletion may hold here while
    // the store still says Trash.
    Node cleaning = settingsCard(
        "Cleaning", "✦",
        column(Alignment::leading, 10,
               {settingsToggle("Always confirm before cleaning",
                               "Review the selected items before each cleanup.",
                               state.confirmBeforeCleaning),
                divider(),
                settingsToggle("Move to Trash instead of deleting permanently",
                               "Applies to files and folders. Tool cleanup commands use their "
                               "own cleanup mode.",
                               cleaningModeBinding()),
                when(!panelMessage.empty(), text(panelMessage)
                                                .font(12)
                                                .colour(Palette::warning)
                                                .fixedSize(false, true)
                                                .fillWidth(Alignment::leading))}));

    Node safety = settingsCard(
        "Safety", "⬡",
        note("Non-safe categories require confirmation when selected. The first manual cleanup "
             "also asks for confirmation. High-risk categories stay disabled; tool cleanup "
             "commands always show a separate review.",
             14));

    Node privacy = settingsCard(
        "Privacy", "♧",
        column(Alignment::leading, 10,
               {settingsToggle("Share basic usage statistics",
                               std::string("Sends a random install ID, Linux version, app version "
                                           "and aggregate cleaning size.") +
                                   " " + "No file names, paths or code. Turn this off any time.",
                               state.shareAnonymousStats),
                note("Scan results and cleaning history stay on this device.", 14)}));

    Node diagnostics = settingsCard(
        "Diagnostics", "▤",
        column(Alignment::leading, 10,
               {buttonRow("Log folder", logs, "Open",
                          [state = state_] {
                              // Only an absolute folder is handed to the opener.
                              std::string folder = state->services.logDirectory();
                              // The empty check must come first, since front() on an empty string
                              // is undefined. With an empty or relative folder the press does
                              // nothing.
                              if (!folder.empty() && folder.front() == '/') {
                                  state->services.open(fileLink(folder));
                              }
                          }),
                divider(),
                settingsToggle("Verbose logging",
                               "Adds category sizes and risk levels to scan logs. File paths are "
                               "not recorded.",
                               state.verboseLogging),
                button("Open current log",
                       [state = state_] {
                           std::string folder = state->services.logDirectory();
                           // The folder is tested before the file name is added; an empty folder
                           // would otherwise turn into "/quorvel.log" and pass as absolute.
                           // Whether the log exists is not checked, so the link is handed over
                           // even before the first log line is written.
                           if (!folder.empty() && folder.front() == '/') {
                               state->services.open(fileLink(folder + "/quorvel.log"));
                           }
                       })}),
        "The current log rotates at 2 MB and one backup is retained. Scan totals, cleanup "
        "counts, and errors are recorded; user file paths are omitted.");

    // The documentation link and the mail address are read from the services at the moment of the
    // press.
    Node support = settingsCard(
        "Support", "♡",
        column(
            Alignment::leading, 10,
            {button("Show welcome guide again", [this] { openWindow("onboarding"); }), divider(),
             button("Documentation",
                    [state = state_] { state->services.open(state->services.documentationURL); }),
             button("Email support",
                    [state = state_] {
                        state->services.openMail(state->services.supportMailAddress);
                    }),
             divider(), note("For help or feedback, use the support links above.", 12)}));

    return column(Alignment::leading, 14,
                  {std::move(app), std::move(tools), std::move(cleaning), std::move(safety),
                   std::move(privacy), std::move(diagnostics), std::move(support)})
        .fillWidth(Alignment::leading);
}

// Steps from medium to large to extraLarge and back to medium. An unknown value goes to "medium"
// first: a stored "Large" shows as "Default", and one press leaves that label unchanged while
// repairing the stored value.
void CleaningSettings::cycleTextSize() {
    const std::string current = state_->fontSizePreference.get();
    state_->fontSizePreference.set(current == "medium"  ? "large"
                                   : current == "large" ? "extraLarge"
                                                        : "medium");
}

// Runs as the action of the "Launch at login" switch. The service reports failure by throwing, so
// the success message is set after the call and appears only if the call returned.
void CleaningSettings::setLaunchAtLogin(bool enabled) {
    State& state = *state_;
    try {
        state.services.setLaunchAtLogin(enabled);
        state.launchMessage.set(enabled ? "Autostart enabled for this user."
                                        : "Autostart disabled.");
    } catch (const std::exception& error) {
        // The switch may already show the requested position, so it is set back to what the system
        // reports. If enabling fails with no autostart entry in place, it returns to off and the
        // message gives the reason.
        state.launchAtLogin.set(state.services.launchesAtLogin());
        state.launchMessage.set(std::string("Could not update autostart: ") + error.what());
    }
}

// Connects the switch to the cleaning mode: on means Trash, off means permanent deletion.
ui::Binding<bool> CleaningSettings::cleaningModeBinding() {
    // The mode this program cleans with, which a choice that could not be
    // saved overrides until the program quits. The switch shows the choice
    // at once; its writes follow behind any change still running.
    return {[state = state_] { return state->services.cleaningMode->mode() == CleanupMode::trash; },
            [this](const bool& on) {
                const CleanupMode chosen = on ? CleanupMode::trash : CleanupMode::permanent;
                // The choice is selected before the redraw is requested, so the getter already
                // returns the new mode when the switch is drawn. The mode lives in the service and
                // not in a state value, hence the explicit markDirty(). The file writes come last
                // and do not hold up the switch.
                state_->services.cleaningMode->select(chosen);
                host_.markDirty();
                synchronizePanelCleaningPreference(chosen);
            }};
}

// Queues the writes for one choice and turns their result into messages for the window. The work
// captures the state and the chosen mode by value, so a later flip of the switch does not alter
// what this entry writes.
void CleaningSettings::synchronizePanelCleaningPreference(CleanupMode chosen) {
    enqueue(state_,
            {[state = state_, chosen] {
                 // On a failure of the panel's file the panel keeps the mode it
                 // last read, and so do the store and automation.json, which
                 // follow the Trash the store is given (a plain store: the
                 // switch's action does not run again). A choice of permanent
                 // deletion still holds for this program until it quits.
                 const LinuxCleaningMode::Written written = state->services.cleaningMode->choose(
                     chosen, LinuxCleaningMode::Unkept::holdUntilQuit);
                 // Worded once here because it can end up in either message: joined to the panel's
                 // line if the panel failed too, or alone as the schedule message.
                 const std::optional<std::string> mirrored =
                     written.mirrorError
                         ? std::optional<std::string>("Could not save automation preferences: " +
                                                      *written.mirrorError)
                         : std::nullopt;
                 Outcome outcome;
                 // A panel failure decides the outcome by itself: the function returns before it
                 // looks at written.stored, and the schedule message is left unset.
                 if (written.panelError) {
                     // The opening depends on the choice: after Trash it says what the panel
                     // keeps, after permanent deletion that the choice is unsaved. The error text
                     // follows directly, so these constants must end in a way that reads on.
                     std::string line =
                         chosen == CleanupMode::trash ? kPanelKeepsTrash : kPermanentUnsaved;
                     line += *written.panelError;
                     // With both files failing, one line carries both reasons, the panel's first
                     // and the mirror's after a space.
                     if (mirrored) {
                         line += " " + *mirrored;
                     }
                     outcome.panel = std::move(line);
                     return outcome;
                 }
                 // The store keeps a write that did not reach the disk in
                 // memory: the mode holds until the program quits.
                 outcome.panel = written.stored ? "" : kModeNotSaved;
                 // Holds no value when the mirror was written, and the save failure otherwise. The
                 // mode itself stands in both cases.
                 outcome.schedule = mirrored;
                 return outcome;
             },
             false});
}

}  // namespace quorvel
