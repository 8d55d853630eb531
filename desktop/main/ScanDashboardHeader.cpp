#include "desktop/main/ScanDashboardHeader.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/main/ShownRows.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/models/LinuxScanTotals.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"
#include "platform/Dates.hpp"

namespace quorvel {

using ui::Node;

namespace {

constexpr ui::Colour kHeaderBackground{0.1, 0.16, 0.14, 1};
constexpr ui::Colour kSeparator{1, 1, 1, 0.28};
// The clean button's least width: its title with the widest byte text at
// 14 points, plus its chrome. "Cleaning…" is narrower; without a floor the
// toolbar above the button would move while a cleanup runs.
constexpr double kCleanTextWidth = 140;
constexpr double kCleanChromeWidth = 40;
// Its least height: a line of the title, whichever font draws it (the bin
// glyph's is taller than that of "Cleaning…"), plus its chrome.
constexpr double kCleanLineHeight = 1.25;
constexpr double kCleanChromeHeight = 20;

Node separator() {
    return ui::rectangle(kSeparator).size(1, 22).padding(ui::Edges{0, 2, 0, 2});
}

// A glyph over its word; a screen reader says the word alone.
Node toolButton(std::string_view label, std::function<void()> action) {
    const std::size_t lineEnd = label.find('\n');
    std::string word(lineEnd == std::string_view::npos ? label : label.substr(lineEnd + 1));
    return ui::button(std::string(label), std::move(action))
        .font(11, ui::Weight::medium)
        .accessibleName(std::move(word));
}

Node noteLine(std::string note) {
    return ui::text(std::move(note)).font(12).colour(Palette::muted).fixedSize(false, true);
}

// The lines of the review note with that byte text, kept but never shown.
Node noteRoom(const std::string& bytes) {
    return noteLine(ScanDashboardModel::reviewNote(bytes)).hidden();
}

}  // namespace

bool ScanDashboardHeader::cleanEnabled(const ScanDashboardModel& model) {
    if (!model.state().scan.launched || model.state().scan.running || model.cleaning() ||
        model.state().estimate.running || model.state().scan.stale) {
        return false;
    }
    return model.totals().selectedBytes > 0 || model.hasSelectedModel();
}

Node ScanDashboardHeader::dashboardHeader(const ScanDashboardModel& model,
                                          const ScanDashboardActions& actions) {
    const double s = model.fontScale();
    const LinuxScanTotals totals = model.totals();
    const std::string selectedText = ScanDashboardModel::format(totals.selectedBytes);
    const bool hasRows = !model.state().snapshots.empty();
    const Date now = model.services.now ? model.services.now() : Date::now();
    const std::optional<std::string> banner =
        model.cleanStopping() ? std::optional<std::string>(LinuxDashboardStatus::stoppingNote)
                              : LinuxDashboardStatus::banner(model.state().scan.running,
                                                             model.state().displayedScanAt, now);

    // "Unselect All" and the review note keep their room when they have
    // nothing to say, so that the page under the pointer never moves with a
    // click. The headline keeps its natural width: the toolbar and the clean
    // button stand above each other beside it, which leaves it room at the
    // narrowest window and the largest text.
    const bool needsReview = model.showsReviewNote();
    Node figures = ui::column(
        ui::Alignment::leading, 4,
        {ui::text(std::string(LinuxDashboardStatus::headerTitle))
             .font(12, ui::Weight::semibold)
             .colour(Palette::muted)
             .fixedSize(),
         ui::text(
             LinuxDashboardStatus::primaryText(model.state().scan.running, hasRows, selectedText))
             .font(34, ui::Weight::bold)
             .colour(Palette::accent)
             .fixedSize(),
         ui::when(banner.has_value(),
                  ui::text(banner.value_or("")).font(13).colour(Palette::warning)),
         ui::text(LinuxDashboardStatus::onDiskLine(model.state().scan.running, hasRows,
                                                   ScanDashboardModel::format(totals.totalBytes)))
             .font(13)
             .colour(Palette::muted)
             .lineLimit(1),
         ui::button("Unselect All",
                    [actions] {
                        runAction(actions.selectAll, false);
                        runAction(actions.scheduleDisclosureNames);
                    })
             .font(12)
             .colour(Palette::muted)
             .tooltip("Clear all selected categories")
             .hidden(totals.selectedBytes <= 0)});

    const bool busy = model.state().scan.running || model.cleaning();
    Node toolbar =
        ui::row(
            ui::VerticalAlignment::center, 0,
            {toolButton("\u21BB\nRescan", [actions] { runAction(actions.startScan); })
                 .disabled(busy)
                 .tooltip(model.state().scan.running ? "Scan in progress" : "Scan all tools again"),
             separator(),
             toolButton(LinuxToolbar::historyLabel,
                        [actions] { runAction(actions.openWindow, std::string("history")); })
                 .tooltip("Cleaning history and statistics"),
             separator(),
             toolButton(LinuxToolbar::settingsLabel,
                        [actions] { runAction(actions.openWindow, std::string("settings")); })
                 .tooltip("Open Settings")})
            .padding(4)
            .background(Palette::card)
            .cornerRadius(12);

    // The button keeps one line whatever it says; a running cleanup counts
    // its items on the line below it, whose room is always kept, so that
    // neither the button nor the toolbar above it moves. Toolbar, button
    // and count stand close enough to end no lower than the texts beside
    // them: the kept room adds nothing to the header's height.
    const double cleanWidth = kCleanChromeWidth + kCleanTextWidth * s;
    Node clean =
        ui::button(LinuxDashboardStatus::cleanTitle(
                       model.state().scan.running, model.cleaning(),
                       model.state().estimate.running && !model.state().scan.stale, selectedText),
                   [actions] { runAction(actions.prepareClean); })
            .font(14, ui::Weight::semibold)
            .frame(ui::Frame{.minWidth = cleanWidth,
                             .minHeight = kCleanChromeHeight + kCleanLineHeight * 14 * s})
            .disabled(!cleanEnabled(model))
            .tooltip("Clean the selected items");
    const std::string progress = model.cleaning() ? model.cleanProgressText() : std::string();
    Node count = ui::text(progress.empty() ? std::string("0 of 0") : progress)
                     .font(11)
                     .colour(Palette::muted)
                     .lineLimit(1)
                     .frame(ui::Frame{.width = cleanWidth})
                     .hidden(progress.empty());

    // Under the whole band, wrapped at its width and never shortened: the
    // part cut off would be what tells the user what is safe. While the page
    // has rows a selection may bring it, so its room is held then, that of
    // the widest note a byte text makes, and a click moves nothing below.
    Node review = ui::when(
        hasRows,
        ui::layers(ui::Alignment::leading, ui::VerticalAlignment::top,
                   {noteRoom(ScanDashboardModel::format(999'900'000)),
                    noteRoom(ScanDashboardModel::format(999)),
                    noteLine(ScanDashboardModel::reviewNote(model.state().unavailableSelectedBytes))
                        .hidden(!needsReview)})
            .fillWidth(ui::Alignment::leading));
    return ui::column(ui::Alignment::leading, 6,
                      {ui::row(ui::VerticalAlignment::top, 12,
                               {std::move(figures).fillWidth(ui::Alignment::leading),
                                ui::column(ui::Alignment::trailing, 3,
                                           {std::move(toolbar),
                                            ui::column(ui::Alignment::center, 0,
                                                       {std::move(clean), std::move(count)})})
                                    .fixedSize()})
                           .fillWidth(ui::Alignment::leading),
                       std::move(review)})
        .padding(16)
        .fillWidth(ui::Alignment::center)
        .background(kHeaderBackground);
}

}  // namespace quorvel
