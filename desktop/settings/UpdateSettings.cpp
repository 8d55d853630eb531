// The Updates tab and its confirmation sheet: the installed version, the
// check of the signed feed, and the download, installation and restart.
#include <exception>

#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel {

using namespace ui;
using Result = LinuxUpdateService::Result;

namespace {

// Release notes open only from an https link with a host.
bool opensAsReleaseNotes(const Url& url) {
    // The length test comes first, so only five-character schemes reach the lowering loop: "http"
    // has four and is refused here, while "HTTPS" goes on. A link with no scheme, no host or an
    // empty host is refused too.
    if (!url.scheme || url.scheme->size() != 5 || !url.host || url.host->empty()) {
        return false;
    }
    std::string scheme;
    // Only A to Z are shifted, by plain arithmetic, so the locale has no part in the result: 'H'
    // becomes 'h' and anything else is copied as it is.
    for (char c : *url.scheme) {
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme == "https";
}

// Every channel other than appimage gets the package wording. The tab handles apt before it calls
// this, so apt never shows that text.
std::string channelText(LinuxDistributionChannel channel) {
    if (channel == LinuxDistributionChannel::appimage) {
        return "Quorvel checks the signed Linux feed. A newer AppImage is downloaded, verified, "
               "and "
               "used to replace this AppImage. The app then restarts.";
    }
    return "Quorvel checks for Linux beta updates on launch. You can also check here. New "
           "packages are downloaded, verified, installed with your authorization, then the app "
           "restarts.";
}

// One running update task of the window, however the task ends. A restart
// that succeeded leaves installingUpdate set: the process is about to exit.
struct RunningTask {
    // Takes over a count that the caller has already raised; it adds nothing itself. A task
    // started without ++updateTasks beforehand would leave the count one too low.
    explicit RunningTask(int& count) : count(count) {}
    // Runs at each co_return, at the normal end and when an exception leaves the coroutine, so no
    // exit path has to lower the count by hand. It does not touch the checking or installing
    // flags; those are cleared separately.
    ~RunningTask() { --count; }
    // A copy would lower the count a second time for the same task.
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;
    // Refers into the State. The coroutine's own shared_ptr parameter is destroyed after its
    // locals, so the counter still exists when the destructor runs.
    int& count;
};

}  // namespace

// Draws the tab from the values that checking() and installing() write into the State. It starts
// no work itself: the buttons either start a check, open a link or raise the flag for the sheet.
Node CleaningSettings::updateSettings() {
    State& state = *state_;
    const LinuxDistributionChannel channel = state.services.channel();
    std::vector<Node> items;
    items.push_back(row(VerticalAlignment::center, 12,
                        {text("Installed version").colour(Palette::white), spacer(),
                         text("Linux " + state.services.installedVersion()).colour(Palette::muted)})
                        .fillWidth(Alignment::leading));
    items.push_back(divider());
    // The apt tab gets neither a check button nor a review button, so nothing on it can start an
    // update task.
    if (channel == LinuxDistributionChannel::apt) {
        items.push_back(note("Updates via apt.", 14));
    } else {
        // Either flag disables both the check and the review button, so a user cannot start a
        // check during an installation or the reverse.
        const bool checking = state.checkingUpdates.get();
        const bool installing = state.installingUpdate.get();
        const std::optional<std::string>& notesURL = state.updateNotesURL.get();
        items.push_back(note(channelText(channel), 14));
        // The release notes handler holds the shared State and reads the link when pressed, not
        // when drawn. If a new check has cleared the link in between, the press does nothing.
        items.push_back(
            row(VerticalAlignment::center, 10,
                {button(checking ? "Checking…" : "Check for updates", [this] { checkForUpdates(); })
                     .disabled(checking || installing),
                 when(notesURL.has_value(), button("Release notes", [state = state_] {
                          const auto& link = state->updateNotesURL.get();
                          if (link) {
                              state->services.open(*link);
                          }
                      }))}));
        const auto& release = state.updateRelease.get();
        const auto& artifact = state.updateArtifact.get();
        // Both halves are needed: the release supplies the text shown here, and the artifact is
        // what the sheet passes on for download.
        if (release && artifact) {
            items.push_back(column(Alignment::leading, 9,
                                   {text("What's new in " + release->version)
                                        .font(15, Weight::semibold)
                                        .colour(Palette::white),
                                    text(release->notes)
                                        .font(13)
                                        .colour(Palette::muted)
                                        .fixedSize(false, true)
                                        .fillWidth(Alignment::leading)})
                                .fillWidth(Alignment::leading));
            // Pressing this only raises the flag for the confirmation sheet. Nothing is downloaded
            // until the sheet's own button is pressed.
            items.push_back(
                button(installing ? "Updating…" : "Review update " + release->version + "…",
                       [state = state_] { state->showingUpdateConfirmation.set(true); })
                    .disabled(checking || installing));
        }
        // The status is empty until the first check, and then the line is left out altogether. The
        // name lets the tests find the text whatever it says.
        const std::string& status = state.updateStatus.get();
        items.push_back(when(!status.empty(), text(status)
                                                  .font(13)
                                                  .colour(Palette::white)
                                                  .fixedSize(false, true)
                                                  .fillWidth(Alignment::leading)
                                                  .name("update-status")));
    }
    return column(Alignment::leading, 14,
                  {settingsCard("Updates", "↻", column(Alignment::leading, 10, std::move(items)))})
        .fillWidth(Alignment::leading);
}

// Builds the sheet from the same release and artifact as the tab. Confirming is the only way from
// here into installAvailableUpdate().
Node CleaningSettings::updateConfirmation() {
    State& state = *state_;
    const auto& release = state.updateRelease.get();
    const auto& artifact = state.updateArtifact.get();
    Frame frame{.minWidth = 460,
                .idealWidth = 520,
                .maxWidth = 600,
                .minHeight = 280,
                .idealHeight = 360,
                .maxHeight = 520};
    // The notes read from the top leading corner of their scroll area,
    // however short they are.
    Frame notesFrame{
        .width = 500, .alignment = Alignment::leading, .verticalAlignment = VerticalAlignment::top};
    // Stays in place when the offer is incomplete, which leaves the sheet with its padding and
    // size but no text and no install button.
    Node content = nothing();
    if (release && artifact) {
        const bool appImage = state.services.channel() == LinuxDistributionChannel::appimage;
        // The button's handler runs later, when the State's fields may have been cleared by
        // another check. Copies make sure that what gets installed is exactly what the sheet
        // described.
        Release shown = *release;
        Artifact file = *artifact;
        content = column(
            Alignment::leading, 16,
            {text("Install Quorvel " + release->version + "?")
                 .font(22, Weight::semibold)
                 .colour(Palette::white),
             scroll(text(release->notes)
                        .font(14)
                        .colour(Palette::white)
                        .frame(notesFrame)
                        .fixedSize(false, true))
                 .size(520, 190),
             note(appImage
                      ? "The signed AppImage will be downloaded and verified, then it replaces "
                        "this AppImage. Quorvel then restarts."
                      : "The signed Ubuntu package will be downloaded and verified. "
                        "Installation requires your confirmation in the system dialog; "
                        "Quorvel then restarts.",
                  12),
             row(VerticalAlignment::center, 10,
                 {button("Cancel",
                         [state = state_] { state->showingUpdateConfirmation.set(false); }),
                  spacer(),
                  button("Download and install",
                         [this, shown, file] {
                             // The flag is lowered before the update starts, so progress and
                             // errors appear in the tab's status line and not behind an open
                             // sheet.
                             state_->showingUpdateConfirmation.set(false);
                             installAvailableUpdate(shown, file);
                         })})
                 .fillWidth(Alignment::leading)});
    }
    return column(Alignment::leading, 0, {std::move(content)})
        .padding(22)
        .frame(frame)
        .background(Palette::background)
        .colourScheme(ColourScheme::dark)
        .textScale(textScale());
}

// Sets up everything the tab shows during a check and then starts the task. The old offer is
// cleared before the task starts, so a release from an earlier check cannot be confirmed while a
// new answer is pending.
void CleaningSettings::checkForUpdates() {
    State& state = *state_;
    state.checkingUpdates.set(true);
    state.updateNotesURL.set(std::nullopt);
    state.updateRelease.set(std::nullopt);
    state.updateArtifact.set(std::nullopt);
    state.updateStatus.set("Checking the Linux beta feed…");
    // Raised before the task exists and lowered by the RunningTask inside checking(), so the two
    // must stay paired.
    ++state.updateTasks;
    rt::start(checking(state_));
}

// Works only on the State it is given, never on the window object. The shared_ptr is taken by
// value and lives in the coroutine frame, so the State outlasts every await even if the window has
// gone.
rt::Task<void> CleaningSettings::checking(std::shared_ptr<State> state) {
    RunningTask running(state->updateTasks);
    const std::string version = state->services.installedVersion();
    // The callable is copied, so the work off the main thread does not read the State.
    auto channelOf = state->services.channel;
    auto lookup = rt::offMain([channelOf] { return channelOf(); });
    const LinuxDistributionChannel channel = co_await lookup;
    if (channel == LinuxDistributionChannel::apt) {
        state->updateStatus.set("Updates via apt.");
        // RunningTask restores only the count, so this early return has to clear the flag itself
        // or the check button would stay disabled.
        state->checkingUpdates.set(false);
        co_return;
    }
    auto check = state->services.checkForUpdates;
    // The failure travels as a value: no await inside a try block.
    auto request = rt::offMain([check, version, channel] {
        // Either the first half holds a result or the second holds the error text. An empty first
        // half is what marks a failure.
        std::pair<std::optional<Result>, std::string> outcome;
        try {
            outcome.first = check(version, channel);
        } catch (const std::exception& error) {
            outcome.second = error.what();
        }
        return outcome;
    });
    auto checked = co_await request;
    // Both references point into the local pair, which stays in the coroutine frame until the task
    // ends.
    const std::optional<Result>& result = checked.first;
    const std::string& failure = checked.second;
    if (!result) {
        state->updateStatus.set("Could not check for updates: " + failure);
    } else {
        switch (result->kind) {
            case Result::Kind::available:
                if (result->release && result->artifact) {
                    const Release& release = *result->release;
                    state->updateStatus.set("Version " + release.version +
                                            " is available. Review the release notes, then "
                                            "authorize installation.");
                    // A link that fails this test costs only the Release notes button; the release
                    // itself is still offered.
                    if (opensAsReleaseNotes(release.notesURL)) {
                        state->updateNotesURL.set(release.notesURL.text);
                    }
                    // With release and artifact both set, the tab shows the notes and the review
                    // button.
                    state->updateRelease.set(release);
                    state->updateArtifact.set(*result->artifact);
                }
                break;
            case Result::Kind::current:
                state->updateStatus.set(
                    "This is the latest Linux beta available for this architecture.");
                break;
            case Result::Kind::notPublished:
                state->updateStatus.set(
                    "No Linux beta package has been published yet. The installed version remains "
                    "usable.");
                break;
            case Result::Kind::unsupportedArchitecture:
                state->updateStatus.set("Update checks support Ubuntu amd64 and arm64 packages.");
                break;
            case Result::Kind::updatesViaApt:
                state->updateStatus.set("Updates via apt.");
                break;
        }
    }
    // Reached by every result and by a caught failure alike, so the check can be repeated.
    state->checkingUpdates.set(false);
}

// The caller passes copies of the release and artifact. The flag and the count are raised before
// the task starts, so both buttons are disabled from the moment the user confirms.
void CleaningSettings::installAvailableUpdate(Release release, Artifact artifact) {
    state_->installingUpdate.set(true);
    state_->updateStatus.set("Downloading and verifying " + release.version + "…");
    ++state_->updateTasks;
    rt::start(installing(state_, std::move(release), std::move(artifact)));
}

// Downloads and verifies, installs, then restarts, each step only if the one before succeeded. A
// failure clears installingUpdate but leaves the release and artifact in the State, so the same
// update can be tried again.
rt::Task<void> CleaningSettings::installing(std::shared_ptr<State> state, Release release,
                                            Artifact artifact) {
    RunningTask running(state->updateTasks);
    const std::string version = release.version;
    auto download = state->services.downloadVerified;
    auto channelOf = state->services.channel;
    // The closure owns copies of all it uses, since it runs off the main thread. As in checking(),
    // an exception becomes text in the second half of the pair.
    auto downloading = rt::offMain([download, channelOf, release, artifact] {
        std::pair<std::optional<LinuxUpdateService::StagedPackage>, std::string> outcome;
        try {
            outcome.first = download(release, artifact, channelOf());
        } catch (const std::exception& error) {
            outcome.second = error.what();
        }
        return outcome;
    });
    auto downloaded = co_await downloading;
    const std::optional<LinuxUpdateService::StagedPackage>& staged = downloaded.first;
    const std::string& failure = downloaded.second;
    // No package was handed over, so there is nothing to discard on this path.
    if (!staged) {
        state->updateStatus.set("Update stopped: " + failure);
        state->installingUpdate.set(false);
        co_return;
    }
    // Chooses only the wording below; the installation asks for the channel again when it runs.
    const LinuxDistributionChannel channel = channelOf();
    state->updateStatus.set(channel == LinuxDistributionChannel::appimage
                                ? "Package verified. Replacing this AppImage…"
                                : "Package verified. Approve installation in the system dialog…");
    auto install = state->services.install;
    LinuxUpdateService::StagedPackage package = *staged;
    // The staging folder goes whatever the outcome; a failure to remove it is ignored.
    auto installation = rt::offMain([install, package, channelOf] {
        // Stays empty on success. The discard comes after the try block, so it runs both when the
        // installation succeeded and when its exception was caught.
        std::optional<std::string> message;
        try {
            install(package, channelOf());
        } catch (const std::exception& error) {
            message = error.what();
        }
        package.discard();
        return message;
    });
    std::optional<std::string> installFailure = co_await installation;
    if (installFailure) {
        state->updateStatus.set("Update stopped: " + *installFailure);
        state->installingUpdate.set(false);
        co_return;
    }
    // Written before the restart so that it is the last text shown if the process exits. If the
    // restart throws, the handler below replaces it.
    state->updateStatus.set("Installed " + version + ". Restarting Quorvel…");
    // The restart is called directly, with no await, so a try block can be used here.
    try {
        state->services.restart(channelOf());
    } catch (const std::exception&) {
        state->updateStatus.set("Version " + version +
                                " is installed. Close and reopen Quorvel to use it.");
        // The new version is already in place; only the restart failed. The app keeps running, so
        // the buttons are released.
        state->installingUpdate.set(false);
        co_return;
    }
    // Reached only when the restart returned without an exception. An unset hook is skipped and
    // the task simply ends.
    if (state->hooks.exitProcess) {
        state->hooks.exitProcess();
    }
}

}  // namespace quorvel
