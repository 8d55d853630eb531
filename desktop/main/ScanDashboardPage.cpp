/*
 * Puts the dashboard together as a tree of ui nodes computed from the model, with the actions
 * passed on to the parts that have buttons. page places sections in a scroll area between header
 * and footer. Neither method stores anything, so a change in the model shows up only when the tree
 * is built again.
 */
#include "desktop/main/ScanDashboardPage.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/PanelBanners.hpp"
#include "desktop/main/ProjectCards.hpp"
#include "desktop/main/ScanDashboardFooter.hpp"
#include "desktop/main/ScanDashboardHeader.hpp"
#include "desktop/main/StorageLeaders.hpp"
#include "desktop/main/ToolCards.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/projects/LinuxCustomFolderCatalog.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"

namespace quorvel {

using ui::Node;

// Tools are read once from the model, and that one list decides both the ordinary cards and
// whether the custom folder card appears.
Node ScanDashboardPage::sections(const ScanDashboardModel& model,
                                 const ScanDashboardActions& actions) {
    const std::vector<std::string> tools = model.toolNames();
    std::vector<Node> cards;
    for (const auto& tool : tools) {
        // The project card and the user's own folders come after the tools.
        if (tool != LinuxProjectCatalog::kTool && tool != LinuxCustomFolderCatalog::kTool) {
            cards.push_back(ToolCards::card(model, tool, actions).key(tool));
        }
    }
    // Card order must not depend on where this tool stands in the list, so it is skipped above and
    // only looked up here.
    const bool hasCustomFolders =
        std::find(tools.begin(), tools.end(), LinuxCustomFolderCatalog::kTool) != tools.end();
    // A running project scan is enough to show the card, which can then report progress before the
    // first project is found.
    const bool showsProjects =
        model.state().scan.projectsRunning || !model.artifactGroups().empty();
    const bool hasOpportunities = !model.opportunities().empty();
    // The card nodes are built as arguments before ui::when is called, so they must cope with a
    // model that has no matching rows.
    return ui::column(
               ui::Alignment::leading, 16,
               {PanelBanners::bannerStack(model, actions),
                ui::when(hasOpportunities, ui::column(ui::Alignment::leading, 8,
                                                      {StorageLeaders::cleanupOpportunities(model)})
                                               .fillWidth(ui::Alignment::leading)),
                ui::group(std::move(cards)),
                ui::when(showsProjects, ProjectCards::projectArtifactsCard(model, actions)),
                ui::when(
                    hasCustomFolders,
                    ToolCards::card(model, std::string(LinuxCustomFolderCatalog::kTool), actions))})
        .padding(16)
        .fillWidth(ui::Alignment::leading);
}

Node ScanDashboardPage::page(const ScanDashboardModel& model, const ScanDashboardActions& actions) {
    ui::Frame frame{.minWidth = 620,
                    .idealWidth = 740,
                    .maxWidth = ui::infinity,
                    .minHeight = 600,
                    .idealHeight = 900,
                    .maxHeight = ui::infinity};
    // Only the sections scroll; header and footer keep their place. The text scale is set on the
    // outermost node, so it covers all three.
    return ui::column(ui::Alignment::leading, 0,
                      {ScanDashboardHeader::dashboardHeader(model, actions),
                       ui::scroll(sections(model, actions)), ui::divider(),
                       ScanDashboardFooter::dashboardFooter(model, actions)})
        .frame(frame)
        .background(Palette::background)
        .colourScheme(ui::ColourScheme::dark)
        .textScale(model.fontScale());
}

}  // namespace quorvel
