// The Risk Levels tab: what the four risk labels of the scan view mean.
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel {

using namespace ui;

// Built from constants alone: no state is read, so the method can be const and the page is the
// same whatever the settings are. The texts describe the cleaning rules but enforce nothing, so a
// change to those rules has to be carried into them by hand.
Node CleaningSettings::riskSettings() const {
    // Dividers stand between rows only, three for four rows. The tab's test counts them, so a
    // fifth row needs its divider and a new count there.
    Node rows = column(
        Alignment::leading, 10,
        {riskRow("✓", Palette::accent, "SAFE",
                 "Reconstructible caches. Selected by default when the data is safe to rebuild."),
         divider(),
         riskRow("⚠", Palette::warning, "WARNING",
                 "May require an app restart or re-download. Never selected by default."),
         divider(),
         riskRow("!", Palette::danger, "DANGER",
                 "Could remove useful or hard-to-recreate data. Not selected by default and never "
                 "part of Quick Clean. Orca and Conductor workspaces can be cleaned after review. "
                 "Other Danger items stay disabled until a dedicated review flow exists."),
         divider(),
         riskRow("⬡", Palette::muted, "PROTECTED",
                 "Shown for information only. Never counted as cleanable space.")});
    return column(Alignment::leading, 14,
                  {settingsCard("Risk levels", "⚠", std::move(rows),
                                "Each result is labeled in the scan view. Quick Clean includes "
                                "Safe items only.")})
        .fillWidth(Alignment::leading);
}

}  // namespace quorvel
