/*
 * Turns the model's grouped project rows into one card: a header whose box stands for all rows, a
 * summary with a share bar, and a lazily made list of projects. projectArtifactsCard takes one
 * shared ProjectGroups from the model and hands each group to projectGroup, which adds a
 * folderLine per row when that project is open. The largest project total travels along as
 * maxBytes, so that the size bars share one scale. The model is only read here; clicks leave
 * through copied actions. The project list refers to the model itself, so the model must outlive
 * the card's nodes.
 */
#include "desktop/main/ProjectCards.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DownloadEstimate.hpp"
#include "core/DownloadSpeedSample.hpp"
#include "core/FileScanRule.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/main/ShownRows.hpp"
#include "desktop/main/ToolCards.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/CleanupRisk.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"
#include "linux/scan/LinuxScanRow.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using ui::Node;

namespace {

// The unfilled part of a size bar, in the same grey as Palette::iconBackground.
constexpr ui::Colour kTrack{0.24, 0.27, 0.28, 1};
// Fills the dependency part of the share bar; its legend is drawn in the lighter Palette::muted.
constexpr ui::Colour kDependencyBar{0.45, 0.48, 0.5, 1};
// Room for both parts of the share bar together. The minimum of 2 for the build part comes on top,
// so the bar can reach 282.
constexpr double kShareWidth = 280;
// The track of a size bar, and so the fill of the largest project.
constexpr double kBarWidth = 88;
// The widest project total in the default font ("999.9 MB").
constexpr double kProjectTotalWidth = 66;
// Wider than either disclosure glyph in the default font: opening a project
// moves nothing beside its button.
constexpr double kDisclosureWidth = 14;

// Both lists of ids made here, one for a project's box and one for the card's, pass through this
// test, so a click never carries the id of a row that cannot be cleaned.
bool selectable(const LinuxScanRow& row) {
    return ScanDashboardModel::isCleanable(row.rule());
}

// What a project's box needs: the ids to hand over on a click and the mark to draw.
struct Selection {
    std::vector<std::string> ids;  // the selectable rows
    LinuxTriState state = LinuxTriState::none;
};

// Counts selectable rows only. With one selected row, one unselected and one protected, the state
// is taken from 1 of 2; protected rows would otherwise keep a box from ever reading as fully
// selected.
Selection selectionOf(const RowRefs& rows) {
    Selection selection;
    std::int64_t selected = 0;
    for (const auto& row : rows) {
        if (selectable(row)) {
            selection.ids.push_back(row.id());
            // Counted inside the test above, so that the count can never exceed the number of ids.
            selected += row.isSelected() ? 1 : 0;
        }
    }
    selection.state = LinuxTriState::of(selected, static_cast<std::int64_t>(selection.ids.size()));
    return selection;
}

// Adds up every row, protected ones included: the total is what the folders hold, not what
// cleaning would free.
std::int64_t sumOf(const RowRefs& rows) {
    std::int64_t total = 0;
    for (const auto& row : rows) {
        total += row.sizeBytes();
    }
    return total;
}

// The small secondary style. It sets no wrapping, so callers add fixedSize to suit their place.
Node muted(std::string content) {
    return ui::text(std::move(content)).font(12).colour(Palette::muted);
}

// One folder of an open project: its box, then path, summary and cost above each other, and the
// sizes at the far end. The cost is a download estimate for a dependency and a build time for
// anything else.
Node folderLine(const ScanDashboardModel& model, const LinuxScanRow& row,
                const ScanDashboardActions& actions) {
    const FileScanRule& rule = row.rule();
    const std::string& id = rule.id;
    const std::string relativePath = model.projectRelativePath(row);
    Node check = ToolCards::rowCheck(row, relativePath, actions);
    // Remains nothing when no estimate can be made, as for a dependency of 0 bytes; the line then
    // goes without a cost.
    Node cost = ui::nothing();
    if (model.projectIsDependency(row)) {
        if (auto estimate = DownloadEstimate::make(row.sizeBytes(), model.state().downloadSpeed)) {
            cost = muted("Download if uncached: " + estimate->durationText() +
                         " \u00B7 rough estimate");
        }
    } else {
        // The captions were read into the state beforehand and are keyed by rule id, so that
        // drawing a line opens no file. A folder without a record gets the general wording.
        auto caption = model.state().buildTimeCaptions.find(id);
        cost = muted(caption != model.state().buildTimeCaptions.end()
                         ? caption->second
                         : std::string("Next build may take longer \u00B7 no timing recorded"));
    }
    // Every line wraps: at the narrowest window and the largest text a path,
    // a summary or a caption may need two.
    Node text = ui::column(
        ui::Alignment::leading, 2,
        {ui::text(relativePath).colour(Palette::white).fixedSize(false, true),
         muted(rule.summary).fixedSize(false, true), std::move(cost).fixedSize(false, true)});
    // A row is selected whole or not at all, so the left number is either 0 or equal to the right
    // one.
    Node sizes =
        ui::column(ui::Alignment::trailing, 1,
                   {ui::text(ScanDashboardModel::format(row.isSelected() ? row.sizeBytes() : 0) +
                             " / " + ScanDashboardModel::format(row.sizeBytes()))
                        .colour(Palette::white)
                        .fixedSize(),
                    muted("selected / all").fixedSize()})
            .fixedSize();
    return ui::row(ui::VerticalAlignment::center, 8,
                   {std::move(check), std::move(text), ui::spacer(), std::move(sizes)})
        .padding(ui::Edges{0, 28, 0, 0});
}

}  // namespace

// Scales both parts by 280 / total: build 3 and dependencies 1 give 210 and 70. A build part under
// 2 is raised to 2 to stay visible, so build 1 and dependencies 999 give 2 instead of 0.28, beside
// 279.72. The sum is made in double, where two very large counts cannot overflow.
ProjectCards::ShareWidths ProjectCards::shareWidths(std::int64_t buildBytes,
                                                    std::int64_t dependencyBytes) {
    const double total = static_cast<double>(buildBytes) + static_cast<double>(dependencyBytes);
    // With nothing measured both widths are 0, which also avoids dividing by zero.
    if (total <= 0) {
        return {};
    }
    return {std::max(2.0, static_cast<double>(buildBytes) * kShareWidth / total),
            std::max(0.0, static_cast<double>(dependencyBytes) * kShareWidth / total)};
}

// 25 of 100 gives 25 * 88 / 100 = 22. A maxBytes below 1 counts as 1 to avoid dividing by zero.
// There is no upper limit, so maxBytes must be at least bytes for the fill to stay inside the
// track.
double ProjectCards::sizeBarFill(std::int64_t bytes, std::int64_t maxBytes) {
    return std::max(4.0, static_cast<double>(bytes) * kBarWidth /
                             static_cast<double>(std::max<std::int64_t>(maxBytes, 1)));
}

// The track is the first child and the fill the second, both starting at the leading edge; the
// tests read the widths by that order.
Node ProjectCards::sizeBar(std::int64_t bytes, std::int64_t maxBytes, const ui::Colour& tint) {
    return ui::layers(ui::Alignment::leading, ui::VerticalAlignment::center,
                      {ui::rectangle(kTrack).size(kBarWidth, 5),
                       ui::rectangle(tint).size(sizeBarFill(bytes, maxBytes), 5)});
}

// group.id is the project's root path. It gives the folder name, is shown in full, is looked up in
// expandedProjects, and is what the toggle and info actions receive, so these uses must stay in
// step.
Node ProjectCards::projectGroup(const ScanDashboardModel& model,
                                const ScanDashboardModel::ArtifactGroup& group,
                                std::int64_t maxBytes, const ScanDashboardActions& actions) {
    Selection selection = selectionOf(group.rows);
    const bool open = model.state().expandedProjects.count(group.id) > 0;
    const std::string folderName = paths::lastComponent(group.id);
    // The first row not graded safe supplies the tooltip of the caution sign and ends the search.
    // Reasons of later rows can be read in the folder lines once the project is open.
    const LinuxScanRow* warning = nullptr;
    for (const auto& row : group.rows) {
        if (LinuxCatalog::risk(row.rule()) != CleanupRisk::safe) {
            warning = &row;
            break;
        }
    }
    const std::int64_t total = sumOf(group.rows);
    // Only the ids are moved from; the state is a separate member, so the order in which the
    // arguments are evaluated does not matter.
    Node check = ToolCards::groupCheck(folderName, selection.state, std::move(selection.ids),
                                       ScanDashboardModel::protectedReason(group.rows), actions);

    // A minimum of 0 lets the names shrink and wrap in a narrow window instead of pushing the rest
    // of the line out.
    ui::Frame names{.minWidth = 0, .maxWidth = ui::infinity, .alignment = ui::Alignment::leading};
    // Whole, however long: two projects whose paths differ in the middle
    // read apart.
    Node identity = ui::column(ui::Alignment::leading, 1,
                               {ui::text(folderName).colour(Palette::white).fixedSize(false, true),
                                muted(group.id).fixedSize(false, true)})
                        .frame(names);
    Node pill = ui::text(text::groupedCount(group.rows.size()))
                    .font(12)
                    .colour(Palette::muted)
                    .fixedSize()
                    .padding(ui::Edges::symmetric(6, 1))
                    .background(Palette::iconBackground)
                    .cornerRadius(8);
    // The text is built even when there is no warning, because it is an argument of ui::when;
    // hence the second null check before the summary is read.
    Node caution = ui::when(warning != nullptr,
                            ui::text("\u26A0")
                                .colour(Palette::warning)
                                .fixedSize()
                                .tooltip(warning != nullptr ? warning->rule().summary : ""));
    // The buttons run after this call has returned, so they capture their own copy of the path,
    // not the group.
    const std::string root = group.id;
    Node disclosure = ui::button(std::string(LinuxDisclosure::symbol(open)),
                                 [actions, root] { runAction(actions.toggleProject, root); })
                          .tooltip(std::string(LinuxDisclosure::label(open)))
                          .frame(ui::Frame{.width = kDisclosureWidth});
    Node info = ui::button("\u24D8", [actions, root] {
                    runAction(actions.showProjectInfo, root);
                    runAction(actions.scheduleDisclosureNames);
                }).tooltip("About these folders");
    // The names take all the free room and the total a steady width, so the
    // pills, bars and totals of the projects line up under each other (an
    // expanding gap beside the names would share the room by name length).
    ui::Frame totalFrame{.minWidth = kProjectTotalWidth, .alignment = ui::Alignment::trailing};
    // The bar's warning tint is also how the tests pick size bars out of the other layered nodes.
    Node line = ui::row(ui::VerticalAlignment::center, 8,
                        {std::move(check), std::move(identity), std::move(pill), std::move(caution),
                         std::move(disclosure),
                         sizeBar(total, maxBytes, Palette::warning).padding(ui::Edges{0, 12, 0, 0}),
                         ui::text(ScanDashboardModel::format(total))
                             .colour(Palette::white)
                             .fixedSize()
                             .frame(totalFrame),
                         std::move(info)})
                    .fillWidth(ui::Alignment::leading);
    // Stays empty for a closed project, which then costs no folder nodes. Each line is keyed by
    // its row id and not by its position in the list.
    std::vector<Node> folders;
    if (open) {
        for (const auto& row : group.rows) {
            folders.push_back(folderLine(model, row, actions).key(row.id()));
        }
    }
    return ui::column(ui::Alignment::leading, 4,
                      {std::move(line), ui::group(std::move(folders)), ui::divider()})
        .fillWidth(ui::Alignment::leading);
}

// Builds the parts from top to bottom and joins them at the end. Without any rows, the summary,
// project list and footnote drop out, leaving the header and, during discovery, the scanning line.
Node ProjectCards::projectArtifactsCard(const ScanDashboardModel& model,
                                        const ScanDashboardActions& actions) {
    const double s = model.fontScale();
    const std::string tool(LinuxProjectCatalog::kTool);
    // Grouped and summed once per change of the rows: a home can hold
    // thousands of projects, and the card is built at every render.
    const std::shared_ptr<const ScanDashboardModel::ProjectGroups> kept = model.projectGroups();
    // These references point into the shared groups and hold as long as kept does. The closures
    // below outlive this call, so they must take kept itself or copies, not these names.
    const RowRefs& rows = kept->rows;
    const std::vector<ScanDashboardModel::ArtifactGroup>& groups = kept->groups;
    const std::int64_t buildBytes = kept->buildBytes;
    const std::int64_t dependencyBytes = kept->dependencyBytes;
    const bool anyProtected = kept->anyProtected;
    const std::int64_t maxBytes = kept->largestBytes;
    // The ids are gathered when the box is clicked, not at every render.
    Node check = ToolCards::groupCheck(
        tool, LinuxTriState::of(kept->selected, kept->selectable), kept->selectable,
        [kept] {
            // The captured pointer keeps the groups alive, so a click walks the same rows the box
            // was drawn from, even if the model has regrouped since.
            std::vector<std::string> ids;
            for (const auto& row : kept->rows) {
                if (selectable(row)) {
                    ids.push_back(row.id());
                }
            }
            return ids;
        },
        std::string(LinuxRowCheckbox::protectedHelp), actions);
    // Having rows, not the projectsRunning flag, decides between the sizes and the scanning text.
    Node header =
        ui::row(ui::VerticalAlignment::center, 10,
                {std::move(check), ToolCards::toolIcon(tool, model.services.environment, s),
                 ui::text(tool).font(16, ui::Weight::semibold).colour(Palette::white).fixedSize(),
                 ui::spacer(),
                 ui::column(ui::Alignment::trailing, 1,
                            {ui::text(rows.empty() ? "Scanning\u2026" : model.toolSizes(tool))
                                 .font(15, ui::Weight::semibold)
                                 .colour(Palette::white)
                                 .fixedSize(),
                             muted("selected / all").fixedSize()})
                     .fixedSize()});

    std::vector<Node> summary;
    if (!groups.empty()) {
        summary.push_back(
            ui::text(LinuxProjectSummary::headline(static_cast<std::int64_t>(groups.size())))
                .font(14, ui::Weight::semibold)
                .colour(Palette::white)
                .fixedSize());
        summary.push_back(
            muted(std::string(LinuxProjectSummary::explanation)).fixedSize(false, true));
        // Without a measured speed the text receives nullopt and names an estimated speed instead.
        summary.push_back(
            muted(LinuxNetworkStatus::statusText(
                      model.state().downloadSpeed
                          ? std::optional<double>(model.state().downloadSpeed->bytesPerSecond)
                          : std::nullopt))
                .fixedSize(false, true));
        // Projects that all measure 0 bytes keep the headline but get no bar or legend, as there
        // is nothing to divide.
        if (buildBytes + dependencyBytes > 0) {
            const ShareWidths widths = shareWidths(buildBytes, dependencyBytes);
            // The tests find the bar by this name and expect the build part first, then the
            // dependencies.
            summary.push_back(
                ui::row(ui::VerticalAlignment::center, 0,
                        {ui::rectangle(Palette::accent).size(widths.build, 6),
                         ui::rectangle(kDependencyBar).size(widths.dependencies, 6), ui::spacer()})
                    .name("project share bar"));
            summary.push_back(ui::row(
                ui::VerticalAlignment::center, 8,
                {ui::text("\u25CF").font(12).colour(Palette::accent),
                 ui::text(LinuxProjectSummary::buildLabel(ScanDashboardModel::format(buildBytes)))
                     .font(12)
                     .colour(Palette::accent),
                 ui::text("\u25CF").font(12).colour(Palette::muted),
                 ui::text(LinuxProjectSummary::dependencyLabel(
                              ScanDashboardModel::format(dependencyBytes)))
                     .font(12)
                     .colour(Palette::muted)}));
        }
        if (anyProtected) {
            summary.push_back(
                muted(std::string(LinuxProjectSummary::protectedNote)).fixedSize(false, true));
        }
    }
    // Thousands of projects are ordinary: the card makes those in sight.
    const bool anyProject = !groups.empty();
    // The pointer handed over aims at the groups vector but shares ownership of all of kept, so
    // the list stays alive without being copied. Projects may be made after this call returns,
    // which is why maxBytes and the actions are captured by value.
    Node projects = ui::when(
        anyProject,
        ui::lazyForEach(
            std::shared_ptr<const std::vector<ScanDashboardModel::ArtifactGroup>>(kept,
                                                                                  &kept->groups),
            [](const ScanDashboardModel::ArtifactGroup& group) { return group.id; },
            [&model, maxBytes, actions](const ScanDashboardModel::ArtifactGroup& group) {
                return projectGroup(model, group, maxBytes, actions);
            },
            8,
            // A closed project's row reads its group alone (and the
            // largest total, of the same groups); an open one reads
            // the model's timings and display data too.
            [&model](
                const ScanDashboardModel::ArtifactGroup& group) -> std::optional<std::uint64_t> {
                // The constant 0 stands for a line that depends on nothing beyond its group and
                // the largest total. If a closed project's line ever reads more of the model, this
                // result must change with it.
                if (model.state().expandedProjects.count(group.id) > 0) {
                    return std::nullopt;
                }
                return 0;
            }));
    // Tied to rows and not to sizes, so projects of 0 bytes still show it.
    Node footnote = ui::when(
        !rows.empty(),
        muted("Download estimates assume uncached compressed downloads at 15\u201360% of installed "
              "size. Build times are historical measurements; a clean build may take longer. "
              "In-use or tracked files are protected.")
            .fixedSize(false, true));
    return ui::column(ui::Alignment::leading, 8,
                      {std::move(header),
                       ui::when(model.state().scan.projectsRunning,
                                ui::text(std::string(LinuxProjectSummary::scanning))
                                    .font(13)
                                    .colour(Palette::muted)),
                       ui::group(std::move(summary)), std::move(projects), std::move(footnote)})
        .padding(12)
        .fillWidth(ui::Alignment::leading)
        .background(Palette::card)
        .cornerRadius(10);
}

}  // namespace quorvel
