/*
 * Builds one full-width column from the model's present state, in the order the entries stand in
 * the list. Each entry is built on every call and ui::when decides whether it shows, except the
 * empty state, which is chosen beforehand and starts as nothing. The model is only read, nothing
 * is kept between calls, and the one button made here reports through the actions.
 */
#include "desktop/main/PanelBanners.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/ShownRows.hpp"
#include "desktop/main/StorageLeaders.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel {

using ui::Node;

namespace {

// A wrapped message as wide as the column.
Node messageBanner(std::string message, const ui::Colour& background) {
    // The height is fixed to the text and the width is left free, so a long message wraps onto
    // further lines instead of widening the column.
    return ui::text(std::move(message))
        .font(14)
        .colour(Palette::white)
        .fixedSize(false, true)
        .padding(12)
        .fillWidth(ui::Alignment::leading)
        .background(background)
        .cornerRadius(8);
}

}  // namespace

Node PanelBanners::bannerStack(const ScanDashboardModel& model,
                               const ScanDashboardActions& actions) {
    // Stays nothing while rows exist or projects are being discovered; the project card has its
    // own scanning line for that time. With neither, a running scan gives the two progress lines
    // and a finished one gives the hint to rescan.
    Node empty = ui::nothing();
    if (model.state().snapshots.empty() && !model.state().scan.projectsRunning) {
        empty = model.state().scan.running
                    ? ui::column(
                          ui::Alignment::leading, 8,
                          {ui::text("Scanning caches\u2026"), ui::text("Scanning packages\u2026")})
                          .colour(Palette::muted)
                          .padding(24)
                    : ui::text(
                          "No matching data found. Use a supported developer tool, then "
                          "rescan.")
                          .colour(Palette::muted)
                          .padding(24);
    }
    // The update row depends on the URL but prints only the version. The button copies the
    // actions, because it is clicked long after this call and its references have ended. The
    // storage leaders need both the setting and at least one largest tool.
    return ui::column(
               ui::Alignment::leading, 8,
               {ui::when(model.state().panelNeedsNewSession,
                         messageBanner("GNOME needs a new session to load the installed Quorvel "
                                       "top-bar panel. Sign out and back in or restart Ubuntu. "
                                       "The app and temporary panel indicator work in this "
                                       "session; no commands are needed.",
                                       Palette::iconBackground)),
                ui::when(model.state().panelUpdateNeedsNewSession,
                         messageBanner("A newer Quorvel top-bar panel is installed, but GNOME is "
                                       "still running its previous code. Sign out and back in to "
                                       "load the update. Quorvel remains usable in this session.",
                                       Palette::iconBackground)),
                ui::when(model.state().availableUpdateURL.has_value(),
                         ui::row(ui::VerticalAlignment::center, 10,
                                 {ui::text("Quorvel " + model.state().availableUpdateVersion +
                                           " is available for Linux.")
                                      .colour(Palette::white),
                                  ui::spacer(),
                                  ui::button("Update\u2026",
                                             [actions] { runAction(actions.showUpdates); })})
                             .padding(12)
                             .fillWidth(ui::Alignment::leading)
                             .background(Palette::card)
                             .cornerRadius(8)),
                ui::when(!model.state().cleanupMessage.empty(),
                         messageBanner(model.state().cleanupMessage, Palette::card)),
                std::move(empty),
                ui::when(model.state().showHallOfShame && !model.largestTools().empty(),
                         StorageLeaders::storageLeaders(model))})
        .fillWidth(ui::Alignment::leading);
}

}  // namespace quorvel
