/*
 * Builds the sheet shown when a running application holds data selected for cleaning. It reads the
 * model's current conflict, names the application, its processes and the affected caches, and
 * offers to cancel, skip or request a close. The buttons only call the cleanup flow; the sheet
 * changes no state itself and shows the outcome when it is built again from the model.
 */
#include "desktop/main/RunningAppSheet.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/SheetForm.hpp"
#include "desktop/ui/Palette.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using ui::Node;
using ui::Weight;

namespace {

// The processes that hold the caches, each by its id and command line, so
// the user sees what a close request would end.
constexpr std::size_t kShownProcesses = 5;
// The list takes this height whether it holds one line or the longest case, five processes and the
// line counting the rest.
constexpr double kProcessListHeight = 120;

// Shows the first kShownProcesses processes and counts the others in one last line: 7 processes
// give five lines and "and 2 more", exactly 5 give five lines and no count.
Node processLines(const LinuxAppConflict& conflict) {
    std::vector<Node> lines;
    for (std::size_t i = 0; i < conflict.processes.size() && i < kShownProcesses; ++i) {
        const LinuxAppProcess& process = conflict.processes[i];
        std::string line = "pid " + std::to_string(process.pid);
        // A process without a command line shows its pid alone, with no separator left hanging.
        if (!process.commandLine.empty()) {
            line += " \u00B7 " + process.commandLine;
        }
        lines.push_back(sheet::wrapping(sheet::line(line, Palette::muted, 12, Weight::regular))
                            .key(std::to_string(process.pid)));
    }
    // The comparison also guards the subtraction: the sizes are unsigned, so with fewer processes
    // than the limit the difference would wrap to a huge number.
    if (conflict.processes.size() > kShownProcesses) {
        lines.push_back(sheet::line(
            "and " + text::groupedCount(conflict.processes.size() - kShownProcesses) + " more",
            Palette::muted, 12, Weight::regular));
    }
    // Command lines run long: at the largest text size they would take the
    // sheet past its window.
    ui::Frame listFrame{.height = kProcessListHeight,
                        .maxWidth = ui::infinity,
                        .alignment = ui::Alignment::leading};
    return ui::scroll(ui::column(ui::Alignment::leading, 4, std::move(lines))
                          .fillWidth(ui::Alignment::leading))
        .frame(listFrame);
}

}  // namespace

// Each button's handler keeps its own copy of flow, since the handlers run after this call has
// returned.
Node RunningAppSheet::body(const ScanDashboardModel& model, CleanupFlow flow) {
    std::vector<Node> children;
    children.push_back(sheet::title("Application is running"));
    // Stays empty when there is no conflict or its index is past the last one; the sheet then
    // holds only its title.
    Node shown = ui::nothing();
    const cleanup_phase::AppConflict* asking = model.appConflict();
    if (asking != nullptr && asking->index < asking->conflicts.size()) {
        const LinuxAppConflict& conflict = asking->conflicts[asking->index];
        // While a close request is pending every button here is disabled, cancelling included, and
        // the close button's label says what is awaited.
        const bool pending = asking->closePending;
        // Decides two things that must agree: whether the close button is offered, and whether the
        // text below warns about closing or explains why it is not offered.
        const bool closable = conflict.closable();
        std::vector<Node> names;
        for (const auto& name : conflict.categoryNames) {
            names.push_back(
                sheet::wrapping(sheet::line("\u2022 " + name, Palette::muted, 13, Weight::regular))
                    .key(name));
        }
        std::vector<Node> buttons = {
            ui::button("Cancel cleaning", [flow]() mutable { flow.cancelPendingClean(); })
                .disabled(pending),
            // Enter never ends a program: skipping is the default.
            ui::button("Skip this app", [flow]() mutable { flow.skipApp(); })
                .disabled(pending)
                .defaultButton()};
        if (closable) {
            buttons.push_back(ui::button(pending ? "Waiting for app\u2026" : "Ask app to close",
                                         [flow]() mutable { flow.askAppToClose(); })
                                  .disabled(pending));
        }
        // Ends the heading with the place among the conflicts, as in "(3 processes) · 1 of 2".
        const auto [place, count] = CleanupSteps::conflictPosition(*asking);
        shown = ui::group(
            {sheet::line(conflict.processName + " (" +
                             text::groupedCount(conflict.processes.size()) + " processes) \u00B7 " +
                             text::groupedCount(place) + " of " + text::groupedCount(count),
                         Palette::warning, 17, Weight::semibold),
             processLines(conflict), sheet::line("Selected caches affected:", Palette::white),
             ui::group(std::move(names)),
             sheet::wrapping(sheet::line(closable ? kCloseWarning : interpreterNote(conflict),
                                         Palette::muted, 13, Weight::regular)),
             ui::when(!asking->closeError.empty(),
                      sheet::wrapping(sheet::line(asking->closeError, Palette::warning))),
             sheet::decision(std::move(buttons))});
    }
    children.push_back(std::move(shown));
    return sheet::form(14, 480, 290, std::move(children)).textScale(model.fontScale());
}

// Takes the place of kCloseWarning when the conflict is not closable, so the user learns why there
// is no close button and what can be done instead.
std::string RunningAppSheet::interpreterNote(const LinuxAppConflict& conflict) {
    return conflict.processName +
           " runs programs of its own, so Quorvel does not ask it to close: that could end work "
           "that has nothing to do with these caches. Skip them, or quit those programs and "
           "clean again.";
}

}  // namespace quorvel
