/*
 * Builds the settings window as a tree of nodes and carries out the changes made in it. body()
 * draws the selected tab from the settings and fields in State, and a control's callback stores
 * its value and may queue a job. drain() runs one job at a time off the main thread, then writes
 * the resulting lines back into State, where the next render reads them. The queue, its flag and
 * its counter have no lock, so they may be touched on the main thread only. State is shared with
 * the running tasks, so a job can finish after the window is gone.
 */
#include "desktop/settings/CleaningSettings.hpp"

#include <exception>
#include <utility>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"

namespace quorvel {

using namespace ui;

// Members are initialised in the order the header declares them, whatever the order here. Inside
// this list, store means the parameter, which hides the member of the same name. The message
// fields start empty, and selectedTab must start with a name from tabs.
CleaningSettings::State::State(Host& host, SettingsStore& store, SettingsServices services,
                               Hooks hooks)
    : store(store),
      services(std::move(services)),
      hooks(std::move(hooks)),
      confirmBeforeCleaning(host, store, settings::confirmBeforeCleaning),
      moveToTrash(host, store, settings::moveToTrash),
      projectRootPathsText(host, store, settings::linuxProjectRootPathsText),
      customFoldersText(host, store, settings::linuxCustomFoldersText),
      excludedPathsText(host, store, settings::linuxExcludedPathsText),
      rescanIntervalMinutes(host, store, settings::rescanIntervalMinutes),
      notifyThresholdGB(host, store, settings::notifyThresholdGB),
      autoCleanEnabled(host, store, settings::autoCleanEnabled),
      autoCleanThresholdGB(host, store, settings::autoCleanThresholdGB),
      autoCleanMinAgeDays(host, store, settings::autoCleanMinAgeDays),
      projectAutoCleanEnabled(host, store, settings::projectAutoCleanEnabled),
      projectFreeSpaceGB(host, store, settings::projectAutoCleanFreeSpaceGB),
      projectIdleDays(host, store, settings::projectAutoCleanIdleDays),
      projectDependencies(host, store, settings::projectAutoCleanDependencies),
      projectSelectedOnly(host, store, settings::projectAutoCleanSelectedOnly),
      projectSelectedPaths(host, store, settings::projectAutoCleanPathsText),
      networkSpeedTests(host, store, settings::networkSpeedTestEnabled),
      smartTriggersEnabled(host, store, settings::smartTriggersEnabled),
      smartTriggerMinAgeDays(host, store, settings::smartTriggerMinAgeDays),
      backgroundScanEnabled(host, store, settings::backgroundScanEnabled),
      backgroundScanIntervalMinutes(host, store, settings::backgroundScanIntervalMinutes),
      launchAtLogin(host, store, settings::launchAtLogin),
      showHallOfShame(host, store, settings::showHallOfShame),
      fontSizePreference(host, store, settings::fontSizePreference),
      verboseLogging(host, store, settings::debugLogsEnabled),
      shareAnonymousStats(host, store, settings::shareAnonymousStats),
      networkStatus(host, ""),
      launchMessage(host, ""),
      panelPreferenceMessage(host, ""),
      scheduleMessage(host, ""),
      selectedTab(host, "General"),
      updateStatus(host, ""),
      folderSaveMessage(host, ""),
      updateNotesURL(host, std::nullopt),
      checkingUpdates(host, false),
      installingUpdate(host, false),
      updateRelease(host, std::nullopt),
      updateArtifact(host, std::nullopt),
      showingUpdateConfirmation(host, false),
      serviceManagerJobs(host, 0) {}

// host_ has to be declared before state_, because State passes the host to its settings and
// fields. The render callback reaches state_ through body(), so it must not run before this
// constructor has finished.
CleaningSettings::CleaningSettings(rt::Executor& mainExecutor, SettingsStore& store,
                                   SettingsServices services, Hooks hooks)
    : host_(mainExecutor, [this] { return body(); }),
      state_(std::make_shared<State>(host_, store, std::move(services), std::move(hooks))) {}

// An empty queue is not enough, since drain() takes a job out before running it; draining covers
// that one. A pending render counts too, because a finished change may have set a line that is not
// drawn yet.
bool CleaningSettings::idle() const {
    return state_->queue.empty() && !state_->draining && state_->measurements == 0 &&
           state_->updateTasks == 0 && !host_.renderPending();
}

std::string CleaningSettings::tabIcon(const std::string& tab) {
    if (tab == "General") {
        return "⚙";
    }
    if (tab == "Scanning") {
        return "⌕";
    }
    if (tab == "Folders") {
        return "▰";
    }
    if (tab == "Risk Levels") {
        return "⚠";
    }
    // Serves "Updates" and also any name not matched above, so a new tab without its own branch
    // gets this icon.
    return "↻";
}

double CleaningSettings::textScale() const {
    return settings::textScale(state_->fontSizePreference.get());
}

// The glyph has a fixed width of 22, so titles line up from card to card whatever the width of the
// icon.
Node CleaningSettings::settingsCard(const std::string& title, const std::string& icon, Node content,
                                    std::optional<std::string> footer) const {
    Frame glyphFrame{.width = 22};
    Node header =
        row(VerticalAlignment::center, 9,
            {text(icon).font(17, Weight::semibold).colour(Palette::accent).frame(glyphFrame),
             text(title).font(16, Weight::semibold).colour(Palette::white)});
    // The footer's text node is built before when() can drop it, so value_or supplies an empty
    // string for a card without a footer. Calling value() here would throw for such a card.
    return column(Alignment::leading, 12,
                  {std::move(header), std::move(content).fillWidth(Alignment::leading),
                   when(footer.has_value(), text(footer.value_or(""))
                                                .font(12)
                                                .colour(Palette::muted)
                                                .fixedSize(false, true)
                                                .fillWidth(Alignment::leading))})
        .padding(16)
        .fillWidth(Alignment::leading)
        .background(Palette::card)
        .cornerRadius(10);
}

// Joins a stored setting and an optional follow-up action into one binding. The binding outlives
// this call, so value must be a setting that lives on with the window, such as a member of State,
// and not a local.
Node CleaningSettings::settingsToggle(const std::string& title, const std::string& detail,
                                      Setting<bool>& value, std::function<void(bool)> onChange,
                                      bool disabled) const {
    Setting<bool>* setting = &value;
    Binding<bool> binding{[setting] { return setting->get(); },
                          [setting, onChange](const bool& on) {
                              // The value is stored before onChange runs, so a job queued by
                              // onChange finds the new value in the store and not the old one.
                              setting->set(on);
                              if (onChange) {
                                  onChange(on);
                              }
                          }};
    return settingsToggle(title, detail, std::move(binding), disabled);
}

Node CleaningSettings::settingsToggle(const std::string& title, const std::string& detail,
                                      Binding<bool> value, bool disabled) const {
    // The toggle's own label is empty because the title already stands beside it. The name carries
    // the title instead, so the control can still be told apart from the others.
    return controlRow(titleAndDetail(title, detail, 3),
                      toggle("", std::move(value)).name(title).disabled(disabled));
}

Node CleaningSettings::riskRow(const std::string& glyph, const Colour& tint,
                               const std::string& title, const std::string& detail) const {
    // The same width as the glyph in a card's header, so the rows line up with the title above
    // them.
    Frame glyphFrame{.width = 22};
    return row(VerticalAlignment::top, 11,
               {text(glyph).font(17, Weight::bold).colour(tint).frame(glyphFrame),
                column(Alignment::leading, 3,
                       {text(title).font(13, Weight::semibold).colour(tint),
                        text(detail)
                            .font(12)
                            .colour(Palette::muted)
                            .fixedSize(false, true)
                            .fillWidth(Alignment::leading)})
                    .fillWidth(Alignment::leading)})
        .padding(Edges{2, 0, 2, 0})
        .fillWidth(Alignment::leading);
}

Node CleaningSettings::titleAndDetail(const std::string& title, const std::string& detail,
                                      double spacing) const {
    return column(Alignment::leading, spacing,
                  {text(title).colour(Palette::white), note(detail, 12)});
}

Node CleaningSettings::controlRow(Node texts, Node control) {
    // The texts take the room a spacer would (the gap stays above 8 points),
    // so a long detail wraps at the control rather than halfway.
    return row(VerticalAlignment::center, 12,
               {std::move(texts).fillWidth(Alignment::leading), std::move(control)})
        .fillWidth(Alignment::leading);
}

// For settings changed by pressing a button that shows the current value: label is the value now,
// and action moves it on, for example from "5 GB" to "10 GB". Without a detail the title stands
// alone, with no empty line below it.
Node CleaningSettings::valueRow(const std::string& title, std::optional<std::string> detail,
                                const std::string& label, std::function<void()> action,
                                bool disabled) const {
    return controlRow(
        detail ? titleAndDetail(title, *detail, 4) : text(title).colour(Palette::white),
        button(label, std::move(action)).disabled(disabled));
}

// Unlike valueRow, the label names an action, the detail is required and the button cannot be
// disabled.
Node CleaningSettings::buttonRow(const std::string& title, const std::string& detail,
                                 const std::string& label, std::function<void()> action) const {
    return controlRow(titleAndDetail(title, detail, 3), button(label, std::move(action)));
}

Node CleaningSettings::note(const std::string& content, double baseSize) const {
    return text(content)
        .font(baseSize)
        .colour(Palette::muted)
        .fixedSize(false, true)
        .fillWidth(Alignment::leading);
}

Node CleaningSettings::tabBar() {
    std::vector<Node> buttons;
    for (const std::string& tab : tabs) {
        std::string mark = tab == state_->selectedTab.get() ? "●" : "○";
        // The callback runs long after the loop has ended, so it keeps its own copy of the tab's
        // name.
        buttons.push_back(button(mark + "  " + tabIcon(tab) + "  " + tab,
                                 [this, tab] { state_->selectedTab.set(tab); })
                              .colour(Palette::white)
                              // Compact, so the five fit the window's minimum
                              // width.
                              .font(12)
                              .padding(Edges::symmetric(3, 4)));
    }
    return row(VerticalAlignment::center, 5, std::move(buttons));
}

Node CleaningSettings::body() {
    const std::string& tab = state_->selectedTab.get();
    // The last arm takes "Updates" and any unknown name, so a tab added to the list without a
    // branch here would show the update page.
    Node content = tab == "General"       ? generalSettings()
                   : tab == "Scanning"    ? scanningSettings()
                   : tab == "Folders"     ? folderSettings()
                   : tab == "Risk Levels" ? riskSettings()
                                          : updateSettings();
    Node page = column(Alignment::leading, 16,
                       {text(tab).font(22, Weight::semibold).colour(Palette::white),
                        std::move(content).key(tab)})
                    .fillWidth(Alignment::leading)
                    .padding(Edges{0, 0, 6, 0})
                    // The tab bar above keeps its compact size.
                    .textScale(textScale());
    Frame fill{.maxWidth = infinity, .maxHeight = infinity};
    Frame window{.minWidth = 540,
                 .idealWidth = 580,
                 .maxWidth = infinity,
                 .minHeight = 480,
                 .idealHeight = 520,
                 .maxHeight = infinity};
    // The sheet is driven by a field in State: setting it to true opens the sheet, and a dismissal
    // writes false back, so both sides agree on whether it is open.
    Binding<bool> sheetShown{
        [state = state_] { return state->showingUpdateConfirmation.get(); },
        [state = state_](const bool& shown) { state->showingUpdateConfirmation.set(shown); }};
    return column(Alignment::leading, 16,
                  {tabBar(), divider(), scroll(std::move(page)).frame(fill)})
        .padding(20)
        .frame(window)
        .background(Palette::background)
        .colourScheme(ColourScheme::dark)
        .sheet(std::move(sheetShown), [this] { return updateConfirmation(); });
}

void CleaningSettings::appear() {
    State& state = *state_;
    // A request to open on the Updates tab is left in the store and used once. Without the
    // removal, each later showing of the window would jump back to that tab.
    if (state.store.boolean(settings::linuxShowUpdatesTab)) {
        state.selectedTab.set("Updates");
        state.store.remove(settings::linuxShowUpdatesTab);
    }
    state.launchAtLogin.set(state.services.launchesAtLogin());
    // The timer's state, its rewrite and the cleaning mode go in this order,
    // behind any change still running.
    enqueue(state_, {[state = state_] {
                         SettingsStore& store = state->store;
                         const SettingsServices& services = state->services;
                         bool enabled = services.scheduleEnabled();
                         store.set(settings::backgroundScanEnabled, enabled);
                         Outcome outcome;
                         if (enabled) {
                             outcome.schedule =
                                 AutomationSwitches::applyBackgroundSchedule(store, services, true);
                         }
                         return outcome;
                     },
                     true});
    synchronizePanelCleaningPreference(state.services.cleaningMode->mode());
}

// Takes the shared pointer and not the window, because the task it starts may outlive the window.
// Call it on the main thread only.
void CleaningSettings::enqueue(const std::shared_ptr<State>& state, Job job) {
    // Counted when queued, not when started, so the controls are disabled during the wait behind
    // other jobs as well.
    if (job.usesServiceManager) {
        state->serviceManagerJobs.set(state->serviceManagerJobs.get() + 1);
    }
    state->queue.push_back(std::move(job));
    if (!state->draining) {
        // Set before the task starts. Later calls then only add to the queue, whereas a second
        // task would run two changes side by side and lose their order.
        state->draining = true;
        rt::start(drain(state));
    }
}

// The pointer is taken by value so that the coroutine's frame owns a share of State across the
// await; a reference could dangle there. The queue must not be empty on entry, which both places
// that start this task ensure.
rt::Task<void> CleaningSettings::drain(std::shared_ptr<State> state) {
    // One change per run of this task; the next one starts it again (a loop
    // around the await is what g++ 12 gets wrong).
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    // Only the work is moved out. The job stays in the frame because its usesServiceManager flag
    // is needed again after the await.
    std::function<Outcome()> work = std::move(job.work);
    auto running = rt::offMain([work] {
        // An exception becomes the text of the schedule line. If it escaped through the await, the
        // code below would be skipped: draining would stay true, no later job would start, and the
        // controls would remain disabled.
        try {
            return work();
        } catch (const std::exception& error) {
            return Outcome{std::string(error.what()), std::nullopt, std::nullopt};
        }
    });
    Outcome outcome = co_await running;
    // An absent line and an empty one differ: nullopt leaves the text on screen, while "" clears
    // it. The same holds for the two lines below.
    if (outcome.schedule) {
        state->scheduleMessage.set(*outcome.schedule);
    }
    if (outcome.panel) {
        state->panelPreferenceMessage.set(*outcome.panel);
    }
    if (outcome.folders) {
        state->folderSaveMessage.set(*outcome.folders);
    }
    // Undoes the one increment made by enqueue(). With two such jobs queued the count goes 2, 1,
    // 0, and the controls come back only at 0, not after the first job.
    if (job.usesServiceManager) {
        state->serviceManagerJobs.set(state->serviceManagerJobs.get() - 1);
    }
    // When more jobs wait, draining stays true through the handover, so a change queued in between
    // joins the queue and does not start a second task.
    if (state->queue.empty()) {
        state->draining = false;
    } else {
        rt::start(drain(state));
    }
}

// Passes false because the job writes the preferences without running the service manager, so the
// switches stay usable meanwhile. It still waits its turn, which keeps an older save from
// overwriting a newer one.
void CleaningSettings::saveAutomationPreferences() {
    enqueue(state_, {[state = state_] {
                         return Outcome{AutomationSwitches::saveAutomationPreferences(
                                            state->store, state->services),
                                        std::nullopt, std::nullopt};
                     },
                     false});
}

void CleaningSettings::saveProjectFolders() {
    enqueue(state_, {[state = state_] {
                         Outcome outcome;
                         outcome.schedule = AutomationSwitches::saveAutomationPreferences(
                             state->store, state->services);
                         // A success gives no message, and value_or turns that into "", which
                         // clears a failure left by an earlier attempt. A failure appears both
                         // here and in the schedule line.
                         outcome.folders = outcome.schedule.value_or("");
                         return outcome;
                     },
                     false});
}

// Queued like a save, so it sees the settings as they are when its turn comes, after the changes
// made before it.
void CleaningSettings::syncAutomationSettings() {
    enqueue(state_, {[state = state_] {
                         return Outcome{AutomationSwitches::syncAutomationSettings(state->store,
                                                                                   state->services),
                                        std::nullopt, std::nullopt};
                     },
                     false});
}

// Wraps one of the static switch functions as a job. The wanted state is fixed at the time of the
// click, while the function reads the other settings from the store only when it runs.
void CleaningSettings::enqueueSwitch(SwitchChange change, bool enabled, bool usesServiceManager) {
    enqueue(state_, {[state = state_, change, enabled] {
                         return Outcome{change(state->store, state->services, enabled),
                                        std::nullopt, std::nullopt};
                     },
                     usesServiceManager});
}

void CleaningSettings::applyBackgroundSchedule(bool enabled) {
    // Always marked as using the service manager, since both directions change the timer.
    enqueueSwitch(&AutomationSwitches::applyBackgroundSchedule, enabled, true);
}

// Switching Auto Clean or project auto clean off leaves the timer alone.
void CleaningSettings::applyAutoClean(bool enabled) {
    // enabled is passed twice, first as the wanted state and then as the service manager flag.
    // Switching on may have to start the timer and so disables the controls; switching off leaves
    // the counter at 0 and the controls usable.
    enqueueSwitch(&AutomationSwitches::applyAutoClean, enabled, enabled);
}

void CleaningSettings::applyProjectAutoClean(bool enabled) {
    enqueueSwitch(&AutomationSwitches::applyProjectAutoClean, enabled, enabled);
}

void CleaningSettings::applySmartTriggers(bool enabled) {
    // Marked in both directions, unlike the two cleans, because Smart Triggers have their own
    // service unit that is set up and removed with the switch.
    enqueueSwitch(&AutomationSwitches::applySmartTriggers, enabled, true);
}

void CleaningSettings::openWindow(const std::string& id) const {
    // Hooks may be left empty, and calling an empty std::function would throw.
    if (state_->hooks.openWindow) {
        state_->hooks.openWindow(id);
    }
}

// chosen receives the window as an argument and should not capture it, because the answer can come
// after the window has been destroyed.
void CleaningSettings::chooseFolder(
    std::function<void(CleaningSettings&, const std::string&)> chosen) {
    if (!state_->hooks.chooseFolder) {
        return;
    }
    // The weak pointer expires together with the window's alive_. The captured this is used only
    // after that check, so a late answer is dropped. The check holds because the answer arrives on
    // the main thread.
    std::weak_ptr<int> alive = alive_;
    state_->hooks.chooseFolder([this, alive, chosen](std::string path) {
        if (!alive.expired()) {
            chosen(*this, path);
        }
    });
}

}  // namespace quorvel
