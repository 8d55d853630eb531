// The Folders tab: custom folders, the project archives window and the
// project roots with their exclusions.
#include "core/SettingsKeys.hpp"
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel {

using namespace ui;

// Builds the tab's three cards from the current state. The text fields are bound to state values,
// so typing reaches the store without a button, while automation.json changes when "Save project
// folders" is pressed. Picking and clearing paths edit the same bound texts and therefore also
// wait for that button.
Node CleaningSettings::folderSettings() {
    State& state = *state_;
    // This list has no button of its own: its binding stores the text as typed, and "Clear custom
    // paths" leaves it alone.
    Node custom = settingsCard(
        "Custom folders", "▧",
        column(Alignment::leading, 10,
               {text("Folders you explicitly want to review and clean.").colour(Palette::white),
                textField("/home/you/generated-files; /home/you/downloads/cache",
                          state.customFoldersText.binding())
                    .fillWidth(Alignment::leading),
                note("Each folder is shown as its own unchecked category. Only folders under your "
                     "home directory are accepted; review the exact paths before cleaning.",
                     12)}));

    // The button just asks for the window named "archives"; no archiving starts from this card.
    Node archives = settingsCard(
        "Project archives", "▣",
        column(Alignment::leading, 10,
               {text("Hibernate a project as a verified full archive and restore it later. "
                     "Archiving is a separate action with explicit confirmation.")
                    .fixedSize(false, true)
                    .fillWidth(Alignment::leading),
                button("Open project archives…", [this] { openWindow("archives"); })
                    .font(14)
                    .colour(Palette::muted)}));

    // Read anew whenever the tab is built. An empty message hides the warning line under the save
    // button.
    const std::string& saveFailure = state.folderSaveMessage.get();
    Node roots = settingsCard(
        "Project roots", "▰",
        column(
            Alignment::leading, 10,
            {text("Additional project folders").colour(Palette::white),
             textField("/home/you/code; /home/you/client-work",
                       state.projectRootPathsText.binding())
                 .fillWidth(Alignment::leading),
             button("Add project folder…",
                    [this] {
                        // The callback captures nothing and works on the view it is handed. A
                        // cancelled choice leaves the list as it was.
                        chooseFolder([](CleaningSettings& view, const std::string& path) {
                            view.addProjectRoot(path);
                        });
                    }),
             text("Excluded folders").colour(Palette::white),
             textField("/home/you/code/private; /home/you/archive",
                       state.excludedPathsText.binding())
                 .fillWidth(Alignment::leading),
             row(VerticalAlignment::center, 12,
                 {note("Default roots: Projects, Projekty, Developer, src, work", 12),
                  button("Clear custom paths", [this] { clearCustomPaths(); })})
                 .fillWidth(Alignment::leading),
             button("Save project folders", [this] { saveProjectFolders(); }),
             // A failed save shows here as well as on the Scanning tab.
             when(!saveFailure.empty(), text(saveFailure)
                                            .font(12)
                                            .colour(Palette::warning)
                                            .fixedSize(false, true)
                                            .fillWidth(Alignment::leading)),
             note("Separate multiple absolute paths with semicolons. A folder you add can be "
                  "outside your home directory, including a shared or network drive. Symbolic "
                  "links and system folders such as /usr, /etc, /proc, /sys and /dev are refused. "
                  "Exclusions conservatively hide any matching cache category or project "
                  "artifact that overlaps an excluded path. Results start unselected; rescan "
                  "after changing paths.",
                  12)}));

    return column(Alignment::leading, 14,
                  {std::move(custom), std::move(archives), std::move(roots)})
        .fillWidth(Alignment::leading);
}

// Adds the path to the end of the text in the field, so "/a; /b" with "/srv/work" becomes "/a; /b;
// /srv/work". Going through the bound value updates the field and the store together, but the
// automation file still needs a save.
void CleaningSettings::addProjectRoot(const std::string& path) {
    state_->projectRootPathsText.set(
        settings::appendingPath(state_->projectRootPathsText.get(), path));
}

// Empties the project roots and the exclusions, though not the custom folders of the first card.
// Like typing, this changes the stored texts; the lists last saved to automation.json stay there
// until the next save.
void CleaningSettings::clearCustomPaths() {
    state_->projectRootPathsText.set("");
    state_->excludedPathsText.set("");
}

}  // namespace quorvel
