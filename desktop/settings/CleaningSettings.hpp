#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/settings/AutomationSwitches.hpp"
#include "desktop/settings/SettingsServices.hpp"
#include "desktop/ui/Field.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Setting.hpp"
#include "desktop/ui/View.hpp"
#include "linux/automation/LinuxReleaseFeed.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// The "settings" window: every stored setting of the desktop program in five
// tabs, and the operations behind the automation switches, autostart, the
// cleaning mode, the download-speed measurement and updates. Changes that
// run the service manager or write the automation files go off the main
// thread one after another, in the order they were made; the controls that
// start them are disabled while one of them waits for the service manager.
class CleaningSettings : public ui::View {
public:
    static inline const std::vector<std::string> tabs = {"General", "Scanning", "Folders",
                                                         "Risk Levels", "Updates"};

    // What the window asks of the window table and the bridge, on the main
    // thread; empty ones do nothing.
    struct Hooks {
        std::function<void(const std::string& windowID)> openWindow;
        // Shows the main window, opening it again when it was closed.
        std::function<void()> openMainWindow;
        // Shows the folder chooser; the completion gets the chosen absolute
        // path later on the main thread, never when the user cancels.
        std::function<void(std::function<void(std::string)>)> chooseFolder;
        // After a successful restart of an installed update.
        std::function<void()> exitProcess;
    };

    // The store outlives every change the window started (the shared store
    // does): a change finishes after the window closed.
    CleaningSettings(rt::Executor& mainExecutor, SettingsStore& store, SettingsServices services,
                     Hooks hooks = {});
    ~CleaningSettings() override = default;
    CleaningSettings(const CleaningSettings&) = delete;
    CleaningSettings& operator=(const CleaningSettings&) = delete;

    ui::Host& host() { return host_; }
    ui::Node body() override;

    // Each time the window is shown or raised: the Updates request, the real
    // state of autostart and of the timer, and the cleaning mode written again.
    void appear();

    static std::string tabIcon(const std::string& tab);
    // The factor of the reader's text size (fontSizePreference), which the
    // page under the tab bar and the sheet's root set.
    double textScale() const;

    // The builders every tab uses.
    ui::Node settingsCard(const std::string& title, const std::string& icon, ui::Node content,
                          std::optional<std::string> footer = std::nullopt) const;
    ui::Node settingsToggle(const std::string& title, const std::string& detail,
                            ui::Setting<bool>& value, std::function<void(bool)> onChange = {},
                            bool disabled = false) const;
    // The same over any Boolean binding.
    ui::Node settingsToggle(const std::string& title, const std::string& detail,
                            ui::Binding<bool> value, bool disabled = false) const;
    ui::Node riskRow(const std::string& glyph, const ui::Colour& tint, const std::string& title,
                     const std::string& detail) const;

    // What the window shows and runs, for its tests.
    const std::string& selectedTab() const { return state_->selectedTab.get(); }
    const std::string& scheduleMessage() const { return state_->scheduleMessage.get(); }
    const std::string& networkStatus() const { return state_->networkStatus.get(); }
    const std::string& launchMessage() const { return state_->launchMessage.get(); }
    const std::string& panelPreferenceMessage() const {
        return state_->panelPreferenceMessage.get();
    }
    const std::string& updateStatus() const { return state_->updateStatus.get(); }
    // Nothing is queued, waiting or measuring.
    bool idle() const;

    // The cleaning mode's lines when it could not be saved; the first two
    // are followed by the reason.
    static constexpr const char* kPanelKeepsTrash =
        "Could not save the cleaning mode for the top-bar panel, so Trash remains selected. ";
    static constexpr const char* kPermanentUnsaved =
        "Could not save the cleaning mode for the top-bar panel, so the panel keeps Trash and "
        "permanent deletion applies here only until Quorvel quits. ";
    static constexpr const char* kModeNotSaved =
        "Could not save the cleaning mode, so it applies only until Quorvel quits.";

    // The status text of a stored speed sample (Part of the Scanning tab).
    static std::string networkStatusText(const std::optional<DownloadSpeedSample>& sample);
    static std::string dateText(const Date& date);

private:
    using Release = LinuxReleaseFeed::Release;
    using Artifact = LinuxReleaseFeed::Artifact;

    // A change for the queue: runs off the main thread, its lines are applied
    // on it (nothing: the line stays as it is).
    struct Outcome {
        AutomationSwitches::Message schedule;
        std::optional<std::string> panel;
        std::optional<std::string> folders;
    };
    struct Job {
        std::function<Outcome()> work;
        bool usesServiceManager = false;
    };

    // Held by the running tasks too, so a change finishes after the window went.
    struct State {
        State(ui::Host& host, SettingsStore& store, SettingsServices services, Hooks hooks);

        SettingsStore& store;
        SettingsServices services;
        Hooks hooks;

        ui::Setting<bool> confirmBeforeCleaning, moveToTrash;
        ui::Setting<std::string> projectRootPathsText, customFoldersText, excludedPathsText;
        ui::Setting<std::int64_t> rescanIntervalMinutes, notifyThresholdGB;
        ui::Setting<bool> autoCleanEnabled;
        ui::Setting<std::int64_t> autoCleanThresholdGB, autoCleanMinAgeDays;
        ui::Setting<bool> projectAutoCleanEnabled;
        ui::Setting<std::int64_t> projectFreeSpaceGB, projectIdleDays;
        ui::Setting<bool> projectDependencies, projectSelectedOnly;
        ui::Setting<std::string> projectSelectedPaths;
        ui::Setting<bool> networkSpeedTests, smartTriggersEnabled;
        ui::Setting<std::int64_t> smartTriggerMinAgeDays;
        ui::Setting<bool> backgroundScanEnabled;
        ui::Setting<std::int64_t> backgroundScanIntervalMinutes;
        ui::Setting<bool> launchAtLogin, showHallOfShame;
        ui::Setting<std::string> fontSizePreference;
        ui::Setting<bool> verboseLogging, shareAnonymousStats;

        ui::Field<std::string> networkStatus, launchMessage, panelPreferenceMessage,
            scheduleMessage, selectedTab, updateStatus;
        // The failure of "Save project folders", shown under it; "" after a success.
        ui::Field<std::string> folderSaveMessage;
        ui::Field<std::optional<std::string>> updateNotesURL;
        ui::Field<bool> checkingUpdates, installingUpdate;
        ui::Field<std::optional<Release>> updateRelease;
        ui::Field<std::optional<Artifact>> updateArtifact;
        ui::Field<bool> showingUpdateConfirmation;

        // The change queue: at most one change runs; serviceManagerJobs
        // counts the queued and running ones that run systemctl.
        std::deque<Job> queue;
        bool draining = false;
        ui::Field<int> serviceManagerJobs;
        int measurements = 0;
        int updateTasks = 0;  // update checks and installations still running
    };

    static void enqueue(const std::shared_ptr<State>& state, Job job);
    using SwitchChange = AutomationSwitches::Message (*)(SettingsStore&, const SettingsServices&,
                                                         bool enabled);
    void enqueueSwitch(SwitchChange change, bool enabled, bool usesServiceManager);
    static rt::Task<void> drain(std::shared_ptr<State> state);
    bool automationBusy() const { return state_->serviceManagerJobs.get() > 0; }

    // Operations of the tabs (main thread).
    void saveAutomationPreferences();
    void saveProjectFolders();
    void syncAutomationSettings();
    void applyBackgroundSchedule(bool enabled);
    void applyAutoClean(bool enabled);
    void applyProjectAutoClean(bool enabled);
    void applySmartTriggers(bool enabled);
    void synchronizePanelCleaningPreference(CleanupMode chosen);
    ui::Binding<bool> cleaningModeBinding();
    void setLaunchAtLogin(bool enabled);
    void cycleTextSize();
    void measureNetworkSpeed();
    void addSelectedProject(const std::string& path);
    void addProjectRoot(const std::string& path);
    void clearCustomPaths();
    void chooseFolder(std::function<void(CleaningSettings&, const std::string&)> chosen);
    void openWindow(const std::string& id) const;
    void checkForUpdates();
    void installAvailableUpdate(Release release, Artifact artifact);
    static rt::Task<void> measuring(std::shared_ptr<State> state);
    static rt::Task<void> checking(std::shared_ptr<State> state);
    static rt::Task<void> installing(std::shared_ptr<State> state, Release release,
                                     Artifact artifact);

    // The tabs.
    ui::Node generalSettings();
    ui::Node scanningSettings();
    ui::Node folderSettings();
    ui::Node riskSettings() const;
    ui::Node updateSettings();
    ui::Node updateConfirmation();
    ui::Node tabBar();
    // Title over detail, and a row of such texts with a control at its end.
    ui::Node titleAndDetail(const std::string& title, const std::string& detail,
                            double spacing) const;
    static ui::Node controlRow(ui::Node texts, ui::Node control);
    ui::Node valueRow(const std::string& title, std::optional<std::string> detail,
                      const std::string& label, std::function<void()> action,
                      bool disabled = false) const;
    ui::Node buttonRow(const std::string& title, const std::string& detail,
                       const std::string& label, std::function<void()> action) const;
    ui::Node note(const std::string& content, double baseSize) const;

    ui::Host host_;
    std::shared_ptr<State> state_;
    // The window's own callbacks (folder chooser) check this before acting.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quorvel
