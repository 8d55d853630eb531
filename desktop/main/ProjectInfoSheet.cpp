/*
 * Builds the informative sheet that lists one project's rows and ties its opening and closing to
 * the page. The project is looked up by projectInfoID among the model's artifact groups on each
 * build, so nothing about it is kept here between renders. The page reads the model's flag through
 * a binding and builds the content through a callback; the effects of opening, closing and
 * dismissal go to settle, while the Close button goes through actions.closeProjectInfo.
 */
#include "desktop/main/ProjectInfoSheet.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/FileScanRule.hpp"
#include "desktop/main/SheetForm.hpp"
#include "desktop/main/ShownRows.hpp"
#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/scan/LinuxScanRow.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

using ui::Node;

Node ProjectInfoSheet::projectInfoSheet(const ScanDashboardModel& model,
                                        const ScanDashboardActions& actions) {
    std::optional<ScanDashboardModel::ArtifactGroup> shown;
    // Keeps a copy of the first group whose id matches. With no match shown stays empty, and the
    // title, the path line and the list each fall back on that.
    for (const auto& group : model.artifactGroups()) {
        if (group.id == model.state().projectInfoID) {
            shown = group;
            break;
        }
    }
    std::vector<Node> blocks;
    if (shown) {
        // The key is the row's id, not its position, so a row keeps its identity when others
        // before it disappear.
        for (const auto& row : shown->rows) {
            blocks.push_back(
                ui::column(
                    ui::Alignment::leading, 2,
                    {sheet::wrapping(ui::text(model.projectRelativePath(row) + " \u00B7 " +
                                              ScanDashboardModel::format(row.sizeBytes()))
                                         .colour(Palette::white)),
                     sheet::wrapping(ui::text(row.rule().summary).font(12).colour(Palette::muted))})
                    .key(row.id()));
        }
    }
    // The height is fixed, so more rows lengthen the scrolling and not the sheet.
    ui::Frame list{.height = 220, .maxWidth = ui::infinity, .alignment = ui::Alignment::leading};
    // Opens at its minimum width, so a long folder name or path wraps
    // instead of widening the sheet past its window.
    ui::Frame frame{.minWidth = 440,
                    .idealWidth = 440,
                    .minHeight = 300,
                    .alignment = ui::Alignment::leading,
                    .verticalAlignment = ui::VerticalAlignment::top};
    // Without a group this still gives a whole sheet: the title "Project", an empty path line, an
    // empty list and a working Close button.
    return ui::column(
               ui::Alignment::leading, 10,
               {sheet::wrapping(ui::text(shown ? paths::lastComponent(shown->id) : "Project")
                                    .font(20, ui::Weight::semibold)
                                    .colour(Palette::white)),
                sheet::wrapping(ui::text(shown ? shown->id : "").font(12).colour(Palette::muted)),
                ui::scroll(ui::column(ui::Alignment::leading, 8, std::move(blocks))
                               .fillWidth(ui::Alignment::leading))
                    .frame(list),
                ui::button("Close", [actions] { runAction(actions.closeProjectInfo); })})
        .padding(20)
        .frame(frame)
        .background(Palette::background)
        .colourScheme(ui::ColourScheme::dark)
        .textScale(model.fontScale());
}

// The callbacks hold model by reference, so it must outlive the page's sheet; actions and settle
// are copied into them.
void ProjectInfoSheet::attach(ui::Node& page, ScanDashboardModel& model,
                              const ScanDashboardActions& actions,
                              std::function<void(ScanDashboardEffects)> settle) {
    // The setter never writes the flag itself: both directions go through the model's transitions,
    // and true reopens the project whose id the model already holds.
    ui::Binding<bool> shown{[&model] { return model.state().showingProjectInfo; },
                            [&model, settle](const bool& on) {
                                runAction(settle,
                                          on ? model.showProjectInfo(model.state().projectInfoID)
                                             : model.closeProjectInfo());
                            }};
    // The content callback reads the model when it is called, so a rebuilt sheet shows the current
    // rows.
    page.sheet(
        std::move(shown), [&model, actions] { return projectInfoSheet(model, actions); },
        [&model, settle] { runAction(settle, model.projectInfoGone()); });
}

}  // namespace quorvel
