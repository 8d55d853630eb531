/*
 * Builds two display sections of the scan dashboard from a const model: a ranked card of tools
 * with bars, and a list of categories with the bytes ready to free. Both functions are static,
 * attach no handlers and keep nothing between calls, so a change in the model shows when they are
 * called again. Neither sorts: the order of largestTools and opportunities is the order on screen,
 * and the first tool sets the scale that leaderFill applies to the bars. Icons come from ToolCards
 * and risk badges from RiskBadge, so they match the ones on the tool cards.
 */
#include "desktop/main/StorageLeaders.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/FileScanRule.hpp"
#include "desktop/main/RiskBadge.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/main/ToolCards.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/scan/LinuxScanRow.hpp"

namespace quorvel {

using ui::Node;

namespace {

constexpr ui::Colour kTrack{0.24, 0.27, 0.28, 1};
constexpr double kBarWidth = 150;

}  // namespace

// Scales total against leader over the 150 of the track: 10 GB against a leader of 40 GB gives 150
// * 10 / 40 = 37.5. A leader of 0 counts as 1, which avoids a division by zero. There is no upper
// limit here, so the fill stays inside the track as long as total is no larger than leader.
double StorageLeaders::leaderFill(std::int64_t total, std::int64_t leader) {
    const double scale = static_cast<double>(std::max<std::int64_t>(leader, 1));
    return std::max(5.0, kBarWidth * static_cast<double>(total) / scale);
}

Node StorageLeaders::storageLeaders(const ScanDashboardModel& model) {
    // Handed on to toolIcon, which needs the scale itself to fit a glyph in its tile; the texts
    // below state their plain sizes.
    const double s = model.fontScale();
    const std::vector<std::string> leaders = model.largestTools();
    // front() may not be called on an empty vector, hence the test. With no leaders the value goes
    // unused, as the loop does not run and the card holds its title over three empty columns.
    const std::int64_t leader = leaders.empty() ? 1 : model.toolTotal(leaders.front());
    // Icons and names, bars and totals each stand in a column of rows of one
    // height, so the bars line up even when a name is wider than its 140. The
    // 140 is held by a box around the name, not by the name itself: a text's
    // own frame is its exact size, and a longer name would run into its bar.
    ui::Frame cell{.height = 26, .alignment = ui::Alignment::leading};
    // Copied from cell so that the height of 26 stays shared; a different height here would shift
    // the names against their bars.
    ui::Frame nameCell = cell;
    nameCell.minWidth = 140;
    std::vector<Node> names, bars, totals;
    // One pass fills all three vectors, so the same position in each belongs to the same tool.
    // Skipping a tool in one of them would pair the later names with the wrong bars and totals.
    for (const auto& tool : leaders) {
        const std::int64_t total = model.toolTotal(tool);
        names.push_back(ui::row(ui::VerticalAlignment::center, 10,
                                {ToolCards::toolIcon(tool, model.services.environment, s),
                                 ui::row(ui::VerticalAlignment::center, 0,
                                         {ui::text(tool)
                                              .font(16, ui::Weight::semibold)
                                              .colour(Palette::white)
                                              .fixedSize()})
                                     .frame(nameCell)})
                            .key(tool));
        // Track and fill share the leading edge, so the fill grows from the left. The frame gives
        // the 6 high bar the same 26 high cell as the name beside it.
        bars.push_back(
            ui::layers(ui::Alignment::leading, ui::VerticalAlignment::center,
                       {ui::rectangle(kTrack).size(kBarWidth, 6),
                        ui::rectangle(Palette::accent).size(leaderFill(total, leader), 6)})
                .frame(cell)
                .key(tool));
        totals.push_back(ui::text(ScanDashboardModel::format(total))
                             .font(16, ui::Weight::semibold)
                             .colour(Palette::white)
                             .fixedSize()
                             .frame(cell)
                             .key(tool));
    }
    // The three columns use the same spacing of 8, so with cells of 26 each row starts 34 below
    // the one before it in all of them. Change the spacing in one and it must change in the
    // others. The spacer takes up the width left over on the right.
    return ui::column(
               ui::Alignment::leading, 8,
               {ui::text("\U0001F3C6  STORAGE HALL OF SHAME")
                    .font(16, ui::Weight::semibold)
                    .colour(Palette::muted),
                ui::row(ui::VerticalAlignment::top, 10,
                        {ui::column(ui::Alignment::leading, 8, std::move(names)),
                         ui::column(ui::Alignment::leading, 8, std::move(bars)),
                         ui::column(ui::Alignment::leading, 8, std::move(totals)), ui::spacer()})})
        .padding(16)
        .fillWidth(ui::Alignment::leading)
        .background(Palette::card)
        .cornerRadius(10);
}

Node StorageLeaders::cleanupOpportunities(const ScanDashboardModel& model) {
    std::vector<Node> rows;
    for (const auto& row : model.opportunities()) {
        const FileScanRule& rule = row.rule();
        // The figure shown is what Quick Clean has ready for the category, which can be less than
        // the row's size. A category without an entry shows 0 bytes.
        auto ready = model.state().quickReadyByCategory.find(rule.id);
        const std::int64_t bytes =
            ready != model.state().quickReadyByCategory.end() ? ready->second : 0;
        // The name and summary may wrap but keep their full height, while the byte figure is fixed
        // in both directions and stays on one line at the far side of the spacer.
        rows.push_back(ui::row(ui::VerticalAlignment::center, 10,
                               {RiskBadge::of(rule),
                                ui::column(ui::Alignment::leading, 1,
                                           // Whole at the narrowest window and the largest
                                           // text: a shortened name reads like another's.
                                           {ui::text(rule.tool + " \u00B7 " + rule.name)
                                                .font(16, ui::Weight::semibold)
                                                .colour(Palette::white)
                                                .fixedSize(false, true),
                                            ui::text(rule.summary)
                                                .font(12)
                                                .colour(Palette::muted)
                                                .fixedSize(false, true)}),
                                ui::spacer(),
                                ui::text(ScanDashboardModel::format(bytes))
                                    .font(16, ui::Weight::semibold)
                                    .colour(Palette::accent)
                                    .fixedSize()})
                           .key(rule.id));
    }
    // Returned as a group of title and card, without a stack of its own. The title and the caption
    // are built even when there are no opportunities.
    return ui::group({ui::text("\u2726  Best cleanup opportunities")
                          .font(16, ui::Weight::semibold)
                          .colour(Palette::white),
                      ui::column(ui::Alignment::leading, 8,
                                 {ui::text("Largest Safe caches available to Quick Clean now")
                                      .font(12)
                                      .colour(Palette::muted),
                                  ui::group(std::move(rows))})
                          .padding(12)
                          .fillWidth(ui::Alignment::leading)
                          .background(Palette::card)
                          .cornerRadius(10)});
}

}  // namespace quorvel
