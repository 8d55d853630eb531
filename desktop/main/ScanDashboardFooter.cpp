/*
 * Builds the dashboard's bottom row from the model: the total saved, the free disk space when
 * known, and either the scan's progress or the last clean. Which of two layouts is used depends on
 * whether a last clean record exists. Without one the figures stand on a single row with the scan
 * status at the far end; with one they share the width with the record's text and a button that
 * opens the history window.
 */
#include "desktop/main/ScanDashboardFooter.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CleanupRecordSummary.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"

namespace quorvel {

using ui::Node;

Node ScanDashboardFooter::dashboardFooter(const ScanDashboardModel& model,
                                          const ScanDashboardActions& actions) {
    Node saved = ui::text(LinuxDashboardFooter::totalSavedText(
                              ScanDashboardModel::format(model.state().totalSavedBytes)))
                     .colour(Palette::muted);
    // The text is built even when the free space is unknown, with 0 standing in. hasFreeSpace
    // keeps it out of both layouts then, so a false zero is not shown.
    Node freeSpace = ui::text(LinuxDashboardFooter::freeDiskText(ScanDashboardModel::format(
                                  model.state().freeDiskBytes.value_or(0))))
                         .colour(Palette::muted);
    const bool hasFreeSpace = model.state().freeDiskBytes.has_value();

    if (!model.state().lastCleanRecord) {
        // Stays empty unless a scan is running; the project stage of a scan has a wording of its
        // own. The layout with a last clean does not show this status.
        Node status = ui::nothing();
        if (model.state().scan.running) {
            status = ui::text(model.state().scan.projectsRunning
                                  ? std::string(LinuxProjectSummary::scanning)
                                  : std::string("Scanning\u2026"))
                         .colour(Palette::muted)
                         .fixedSize();
        }
        // The spacer takes the spare width and pushes the status to the trailing edge.
        return ui::row(ui::VerticalAlignment::center, 8,
                       {ui::text("\u2197").colour(Palette::muted).fixedSize(),
                        std::move(saved).fixedSize(),
                        ui::when(hasFreeSpace,
                                 ui::group({ui::text("\u00B7").colour(Palette::muted).fixedSize(),
                                            std::move(freeSpace).fixedSize()})),
                        ui::spacer(), std::move(status)})
            .padding(ui::Edges::symmetric(16, 10));
    }

    // Beside the last clean the two figures keep their row where it fits;
    // where it does not they stand above each other and wrap before the
    // last clean does, which at the narrowest window still reads on one line
    // next to its button, at the trailing edge.
    const CleanupRecordSummary& record = *model.state().lastCleanRecord;
    // The column takes copies of saved and freeSpace and has to be filled before oneRow, which
    // moves the originals away. In the other order it would copy nodes already moved from.
    std::vector<Node> figures;
    figures.push_back(Node(saved).fixedSize(false, true));
    if (hasFreeSpace) {
        figures.push_back(Node(freeSpace).fixedSize(false, true));
    }
    // The texts keep their full width here, so a narrow window makes this row too wide and
    // firstThatFits turns to the column, whose texts may wrap.
    Node oneRow = ui::row(
        ui::VerticalAlignment::center, 8,
        {std::move(saved).fixedSize(),
         ui::when(hasFreeSpace, ui::group({ui::text("\u00B7").colour(Palette::muted).fixedSize(),
                                           std::move(freeSpace).fixedSize()}))});
    // The button copies actions because its click comes after this call; record is a reference
    // into the model and is read only while the row is built.
    return ui::row(ui::VerticalAlignment::center, 8,
                   {ui::text("\u2197").colour(Palette::muted).fixedSize(),
                    // It takes the room a spacer would.
                    ui::firstThatFits({std::move(oneRow),
                                       ui::column(ui::Alignment::leading, 2, std::move(figures))}),
                    ui::text(LinuxDashboardFooter::lastCleanText(
                                 record.mode,
                                 // What the run did, whatever was put back since.
                                 ScanDashboardModel::format(record.processedBytes())))
                        .colour(Palette::accent)
                        .fixedSize(false, true),
                    ui::button(std::string(LinuxDashboardFooter::viewRecordTitle),
                               [actions] { runAction(actions.openWindow, std::string("history")); })
                        .tooltip("Open cleaning history")})
        .padding(ui::Edges::symmetric(16, 10))
        .fillWidth(ui::Alignment::leading);
}

}  // namespace quorvel
