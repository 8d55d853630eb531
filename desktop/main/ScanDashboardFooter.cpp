#include "desktop/main/ScanDashboardFooter.hpp"

#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/Palette.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"

namespace quorvel {

using ui::Node;

Node ScanDashboardFooter::dashboardFooter(const ScanDashboardModel& model,
                                          const ScanDashboardActions& actions) {
    Node saved = ui::text(LinuxDashboardFooter::totalSavedText(
                              ScanDashboardModel::format(model.totalSavedBytes)))
                     .colour(Palette::muted);
    Node freeSpace = ui::text(LinuxDashboardFooter::freeDiskText(
                                  ScanDashboardModel::format(model.freeDiskBytes.value_or(0))))
                         .colour(Palette::muted);
    const bool hasFreeSpace = model.freeDiskBytes.has_value();

    if (!model.lastCleanRecord) {
        Node status = ui::nothing();
        if (model.scan.running) {
            status =
                ui::text(model.scan.projectsRunning ? std::string(LinuxProjectSummary::scanning)
                                                    : std::string("Scanning\u2026"))
                    .colour(Palette::muted)
                    .fixedSize();
        }
        return ui::row(ui::VerticalAlignment::center, 8,
                       {ui::text("\u2197").colour(Palette::muted).fixedSize(),
                        std::move(saved).fixedSize(),
                        ui::when(hasFreeSpace,
                                 ui::group({ui::text("\u00B7").colour(Palette::muted).fixedSize(),
                                            std::move(freeSpace).fixedSize()})),
                        ui::spacer(), std::move(status)})
            .padding(ui::Edges::symmetric(16, 10));
    }

    // With the last clean beside them the two figures stand above each
    // other, and wrap before that line does: at the narrowest window it
    // still reads on one line next to its button, at the trailing edge.
    const CleanupRecordSummary& record = *model.lastCleanRecord;
    std::vector<Node> figures;
    figures.push_back(std::move(saved).fixedSize(false, true));
    if (hasFreeSpace) {
        figures.push_back(std::move(freeSpace).fixedSize(false, true));
    }
    return ui::row(ui::VerticalAlignment::center, 8,
                   {ui::text("\u2197").colour(Palette::muted).fixedSize(),
                    ui::column(ui::Alignment::leading, 2, std::move(figures)), ui::spacer(),
                    ui::text(LinuxDashboardFooter::lastCleanText(
                                 record.mode == CleanupRecord::Mode::trash,
                                 // What the run did, whatever was put back since.
                                 ScanDashboardModel::format(record.processedBytes())))
                        .colour(Palette::accent)
                        .fixedSize(false, true),
                    ui::button(std::string(LinuxDashboardFooter::viewRecordTitle),
                               [actions] { runAction(actions.openWindow, std::string("history")); })
                        .tooltip("Open cleaning history")})
        .padding(ui::Edges::symmetric(16, 10));
}

}  // namespace quorvel
