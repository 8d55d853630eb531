#include "desktop/main/ScanDashboardFooter.hpp"

#include <string>

#include "desktop/ui/Palette.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"

namespace quorvel {

using ui::Node;

Node ScanDashboardFooter::dashboardFooter(const ScanDashboardModel& model,
                                          const ScanDashboardActions& actions) {
    Node freeSpace = ui::when(
        model.freeDiskBytes.has_value(),
        ui::group({ui::text("\u00B7").colour(Palette::muted).fixedSize(),
                   ui::text(LinuxDashboardFooter::freeDiskText(
                                ScanDashboardModel::format(model.freeDiskBytes.value_or(0))))
                       .colour(Palette::muted)
                       .fixedSize()}));
    // The last-clean line wraps where the window is too narrow for the
    // whole band, rather than widening the window.
    Node lastClean = ui::nothing();
    if (model.lastCleanRecord) {
        const CleanupRecord& record = *model.lastCleanRecord;
        lastClean =
            ui::group({ui::text(LinuxDashboardFooter::lastCleanText(
                                    record.mode == CleanupRecord::Mode::trash,
                                    ScanDashboardModel::format(record.freedBytes())))
                           .colour(Palette::accent)
                           .fixedSize(false, true),
                       ui::button(std::string(LinuxDashboardFooter::viewRecordTitle), [actions] {
                           runAction(actions.openWindow, std::string("history"));
                       }).tooltip("Open cleaning history")});
    } else if (model.scanning) {
        lastClean = ui::text(model.scanningProjects ? std::string(LinuxProjectSummary::scanning)
                                                    : std::string("Scanning\u2026"))
                        .colour(Palette::muted)
                        .fixedSize();
    }
    return ui::row(ui::VerticalAlignment::center, 8,
                   {ui::text("\u2197").colour(Palette::muted).fixedSize(),
                    ui::text(LinuxDashboardFooter::totalSavedText(
                                 ScanDashboardModel::format(model.totalSavedBytes)))
                        .colour(Palette::muted)
                        .fixedSize(),
                    std::move(freeSpace), ui::spacer(), std::move(lastClean)})
        .padding(ui::Edges::symmetric(16, 10));
}

}  // namespace quorvel
