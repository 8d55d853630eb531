#include "desktop/main/RunningAppSheet.hpp"

#include <string>
#include <utility>
#include <vector>

#include "desktop/main/SheetForm.hpp"

namespace quorvel {

using ui::Node;
using ui::Weight;

Node RunningAppSheet::body(const ScanDashboardModel& model, CleanupFlow flow) {
    const double scale = model.fontScale();
    std::vector<Node> children;
    children.push_back(sheet::title("Application is running", scale));
    Node shown = ui::nothing();
    if (model.appConflictIndex < model.appConflicts.size()) {
        const LinuxAppConflict& conflict = model.appConflicts[model.appConflictIndex];
        const bool pending = model.appClosePending;
        std::vector<Node> names;
        for (const auto& name : conflict.categoryNames) {
            names.push_back(sheet::wrapping(sheet::line("\u2022 " + name, Palette::muted,
                                                        13 * scale, Weight::regular))
                                .key(name));
        }
        shown = ui::group(
            {sheet::line(conflict.processName + " (" + std::to_string(conflict.processes.size()) +
                             " processes) \u00B7 " + std::to_string(model.appConflictIndex + 1) +
                             " of " + std::to_string(model.appConflicts.size()),
                         Palette::warning, 17 * scale, Weight::semibold),
             sheet::line("Selected caches affected:", Palette::white), ui::group(std::move(names)),
             sheet::wrapping(sheet::line(
                 "Closing this app may discard unsaved work. Quorvel only requests a normal "
                 "shutdown and will skip its caches if it stays open. Other selected categories "
                 "can still be cleaned.",
                 Palette::muted, 13 * scale, Weight::regular)),
             ui::when(!model.appCloseError.empty(),
                      sheet::wrapping(sheet::line(model.appCloseError, Palette::warning))),
             sheet::decision(
                 {ui::button("Cancel cleaning", [flow]() mutable { flow.cancelPendingClean(); })
                      .disabled(pending),
                  ui::button("Skip this app", [flow]() mutable { flow.skipApp(); })
                      .disabled(pending),
                  ui::button(pending ? "Waiting for app\u2026" : "Ask app to close",
                             [flow]() mutable { flow.askAppToClose(); })
                      .disabled(pending)})});
    }
    children.push_back(std::move(shown));
    return sheet::form(14, 480, 290, std::move(children));
}

}  // namespace quorvel
