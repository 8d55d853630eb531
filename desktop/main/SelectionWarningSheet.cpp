/*
 * Builds the sheet that asks for a second confirmation before categories needing extra care become
 * selected. One pass over the model's snapshots turns the request into a count of rows still to
 * select, a shared list of the risky ones and a flag for tool commands. The sheet's texts, list
 * and button labels are composed from that result. Nothing is selected while it is built: only the
 * buttons act, through their own copies of the flow.
 */
#include "desktop/main/SelectionWarningSheet.hpp"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/FileScanRule.hpp"
#include "desktop/main/SheetForm.hpp"
#include "desktop/main/ShownRows.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/scan/CleanupRisk.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using ui::Node;
using ui::Weight;

// Without a request the result is zero rows, no command and an empty list, not a null one, so
// body() can read the list unchecked.
SelectionWarningSheet::Requested SelectionWarningSheet::requested(const ScanDashboardModel& model) {
    Requested out;
    auto risky = std::make_shared<std::vector<LinuxScanRow>>();
    if (model.state().selectionWarning) {
        // Duplicate ids collapse in the set, and an id without a snapshot matches no row, so
        // neither inflates the counts.
        const std::unordered_set<std::string> ids(model.state().selectionWarning->begin(),
                                                  model.state().selectionWarning->end());
        for (const auto& row : model.state().snapshots) {
            // Counts only what a confirmation would add: of five requested rows, one already
            // selected and one not cleanable, three are pending.
            if (row.isSelected() || ids.count(row.id()) == 0 ||
                !ScanDashboardModel::isCleanable(row.rule())) {
                continue;
            }
            ++out.pending;
            // A safe row stays pending but is not listed. With three pending and one of them safe,
            // the sheet lists two and the button offers three.
            if (LinuxCatalog::risk(row.rule()) != CleanupRisk::safe) {
                out.anyCommand = out.anyCommand || LinuxCommandCatalog::isCommand(row.id());
                risky->push_back(row);
            }
        }
    }
    out.risky = std::move(risky);
    return out;
}

Node SelectionWarningSheet::body(const ScanDashboardModel& model, CleanupFlow flow) {
    const Requested request = requested(model);
    const std::size_t pending = request.pending;
    const std::size_t riskyCount = request.risky->size();
    // Grouped for display only; the choice of singular or plural tests the raw count, so zero
    // takes the plural.
    const std::string n = text::groupedCount(riskyCount);

    std::vector<Node> children;
    children.push_back(sheet::title("Review selection"));
    children.push_back(sheet::wrapping(sheet::line(
        riskyCount == 1
            ? n + " selected category needs extra care. Nothing has been selected yet."
            : n + " selected categories need extra care. Nothing has been selected yet.",
        Palette::warning)));
    // A request can name thousands of rows (every project of a home): the
    // list makes the blocks in sight of its scroll area only.
    ui::Frame listFrame{
        .height = 200, .maxWidth = ui::infinity, .alignment = ui::Alignment::leading};
    // The list is given the shared pointer, not a reference into the local request, because its
    // blocks are made as they scroll into sight and must still find their rows then.
    children.push_back(
        ui::scroll(
            ui::lazyForEach(
                request.risky, [](const LinuxScanRow& row) { return row.id(); },
                [](const LinuxScanRow& row) {
                    return ui::column(
                               ui::Alignment::leading, 3,
                               {sheet::wrapping(sheet::line(
                                    "\u26A0  " + row.rule().tool + " \u00B7 " + row.rule().name +
                                        " \u00B7 " + ScanDashboardModel::format(row.sizeBytes()),
                                    Palette::white, 15, Weight::semibold)),
                                sheet::wrapping(sheet::line(row.rule().summary, Palette::muted, 13,
                                                            Weight::regular))})
                        .fillWidth(ui::Alignment::leading);
                },
                10)
                .fillWidth(ui::Alignment::leading))
            .frame(listFrame));
    children.push_back(
        ui::when(request.anyCommand,
                 sheet::wrapping(sheet::line(
                     "Package-manager and container actions cannot be restored from Trash. "
                     "Some require administrator authorization or remove a rollback option.",
                     Palette::warning))));
    children.push_back(sheet::wrapping(sheet::line(
        "You will review the full cleanup again before anything is removed.", Palette::muted)));
    const std::string m = text::groupedCount(pending);
    // The order matters: decision() puts the flexible space after the first button, which sets
    // Cancel apart from the confirming one.
    children.push_back(sheet::decision(
        {ui::button("Cancel", [flow]() mutable { flow.cancelSelectionWarning(); }),
         ui::button(pending == 1 ? "Select " + m + " category" : "Select " + m + " categories",
                    [flow]() mutable { flow.confirmSelectionWarning(); })}));
    return sheet::form(12, 470, 320, std::move(children)).textScale(model.fontScale());
}

}  // namespace quorvel
