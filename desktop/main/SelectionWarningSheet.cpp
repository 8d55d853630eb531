#include "desktop/main/SelectionWarningSheet.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "desktop/main/SheetForm.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using ui::Node;
using ui::Weight;

std::vector<LinuxScanRow> SelectionWarningSheet::pendingRows(const ScanDashboardModel& model) {
    const std::vector<std::string> pending =
        model.selectionWarning.value_or(std::vector<std::string>{});
    const std::set<std::string> requested(pending.begin(), pending.end());
    std::vector<LinuxScanRow> rows;
    for (const auto& row : model.snapshots) {
        if (requested.count(row.id()) != 0 && !row.isSelected() &&
            ScanDashboardModel::isCleanable(row.rule())) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<LinuxScanRow> SelectionWarningSheet::riskyRows(const ScanDashboardModel& model) {
    std::vector<LinuxScanRow> rows;
    for (auto& row : pendingRows(model)) {
        if (LinuxCatalog::risk(row.rule()) != CleanupRisk::safe) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

Node SelectionWarningSheet::body(const ScanDashboardModel& model, CleanupFlow flow) {
    const std::size_t pending = pendingRows(model).size();
    const std::vector<LinuxScanRow> risky = riskyRows(model);
    const std::string n = text::groupedCount(risky.size());
    const bool anyCommand = std::any_of(risky.begin(), risky.end(), [](const LinuxScanRow& row) {
        return LinuxCommandCatalog::isCommand(row.id());
    });

    std::vector<Node> children;
    children.push_back(sheet::title("Review selection"));
    children.push_back(sheet::wrapping(sheet::line(
        risky.size() == 1
            ? n + " selected category needs extra care. Nothing has been selected yet."
            : n + " selected categories need extra care. Nothing has been selected yet.",
        Palette::warning)));
    ui::Frame listFrame{
        .height = 200, .maxWidth = ui::infinity, .alignment = ui::Alignment::leading};
    children.push_back(
        ui::scroll(
            ui::column(
                ui::Alignment::leading, 10,
                {ui::forEach(
                    risky, [](const LinuxScanRow& row) { return row.id(); },
                    [](const LinuxScanRow& row) {
                        return ui::column(
                            ui::Alignment::leading, 3,
                            {sheet::wrapping(sheet::line(
                                 "\u26A0  " + row.rule().tool + " \u00B7 " + row.rule().name +
                                     " \u00B7 " + ScanDashboardModel::format(row.sizeBytes()),
                                 Palette::white, 15, Weight::semibold)),
                             sheet::wrapping(sheet::line(row.rule().summary, Palette::muted, 13,
                                                         Weight::regular))});
                    })})
                .fillWidth(ui::Alignment::leading))
            .frame(listFrame));
    children.push_back(ui::when(
        anyCommand, sheet::wrapping(sheet::line(
                        "Package-manager and container actions cannot be restored from Trash. "
                        "Some require administrator authorization or remove a rollback option.",
                        Palette::warning))));
    children.push_back(sheet::wrapping(sheet::line(
        "You will review the full cleanup again before anything is removed.", Palette::muted)));
    const std::string m = text::groupedCount(pending);
    children.push_back(sheet::decision(
        {ui::button("Cancel", [flow]() mutable { flow.cancelSelectionWarning(); }),
         ui::button(pending == 1 ? "Select " + m + " category" : "Select " + m + " categories",
                    [flow]() mutable { flow.confirmSelectionWarning(); })}));
    return sheet::form(12, 470, 320, std::move(children)).textScale(model.fontScale());
}

}  // namespace quorvel
