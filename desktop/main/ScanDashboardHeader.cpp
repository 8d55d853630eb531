#include "desktop/main/ScanDashboardHeader.hpp"

#include <string>
#include <utility>

#include "desktop/ui/Palette.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"

namespace quorvel {

using ui::Node;

namespace {

constexpr ui::Colour kHeaderBackground{0.1, 0.16, 0.14, 1};
constexpr ui::Colour kSeparator{1, 1, 1, 0.28};
// The clean button's least width: its title with the widest byte text at
// 14 points, plus its chrome. "Cleaning…" is narrower; without a floor the
// toolbar beside the button would move while a cleanup runs.
constexpr double kCleanTextWidth = 140;
constexpr double kCleanChromeWidth = 40;

Node separator() {
    return ui::rectangle(kSeparator).size(1, 22).padding(ui::Edges{0, 2, 0, 2});
}

Node toolButton(std::string label, std::function<void()> action, double scale) {
    return ui::button(std::move(label), std::move(action)).font(11 * scale, ui::Weight::medium);
}

}  // namespace

bool ScanDashboardHeader::cleanEnabled(const ScanDashboardModel& model) {
    if (model.scanning || model.cleaning || model.estimating || model.resultsAreStale) {
        return false;
    }
    return model.totals().selectedBytes > 0 || model.hasSelectedModel();
}

Node ScanDashboardHeader::dashboardHeader(const ScanDashboardModel& model,
                                          const ScanDashboardActions& actions) {
    const double s = model.fontScale();
    const LinuxScanTotals totals = model.totals();
    const std::string selectedText = ScanDashboardModel::format(totals.selectedBytes);
    const bool hasRows = !model.snapshots.empty();
    const Date now = model.services.now ? model.services.now() : Date::now();
    const std::optional<std::string> banner =
        LinuxDashboardStatus::banner(model.scanning, model.displayedScanAt, now);

    // The figures give way first when the window is at its narrowest: a
    // large total beside the toolbar and the clean button would otherwise
    // push the window past its minimum width.
    Node figures = ui::column(
        ui::Alignment::leading, 4,
        {ui::text(std::string(LinuxDashboardStatus::headerTitle))
             .font(12 * s, ui::Weight::semibold)
             .colour(Palette::muted)
             .fixedSize(),
         ui::text(LinuxDashboardStatus::primaryText(model.scanning, hasRows, selectedText))
             .font(34 * s, ui::Weight::bold)
             .colour(Palette::accent)
             .lineLimit(1),
         ui::when(banner.has_value(),
                  ui::text(banner.value_or("")).font(13 * s).colour(Palette::warning)),
         ui::text(LinuxDashboardStatus::onDiskLine(model.scanning, hasRows,
                                                   ScanDashboardModel::format(totals.totalBytes)))
             .font(13 * s)
             .colour(Palette::muted)
             .lineLimit(1),
         ui::when(model.unavailableSelectedBytes > 0 && !model.estimating,
                  ui::text(ScanDashboardModel::format(model.unavailableSelectedBytes) +
                           " needs review. You can close or skip running apps; changed or "
                           "protected files stay untouched.")
                      .font(12 * s)
                      .colour(Palette::muted)
                      .fixedSize(false, true)),
         ui::when(totals.selectedBytes > 0, ui::button("Unselect All",
                                                       [actions] {
                                                           runAction(actions.selectAll, false);
                                                           runAction(
                                                               actions.scheduleDisclosureNames);
                                                       })
                                                .font(12 * s)
                                                .colour(Palette::muted)
                                                .tooltip("Clear all selected categories"))});

    const bool busy = model.scanning || model.cleaning;
    Node toolbar =
        ui::row(ui::VerticalAlignment::center, 0,
                {toolButton(
                     "\u21BB\nRescan", [actions] { runAction(actions.startScan); }, s)
                     .disabled(busy)
                     .tooltip(model.scanning ? "Scan in progress" : "Scan all tools again"),
                 separator(),
                 toolButton(
                     std::string(LinuxToolbar::historyLabel),
                     [actions] { runAction(actions.openWindow, std::string("history")); }, s)
                     .tooltip("Cleaning history and statistics"),
                 separator(),
                 toolButton(
                     std::string(LinuxToolbar::settingsLabel),
                     [actions] { runAction(actions.openWindow, std::string("settings")); }, s)
                     .tooltip("Open Settings")})
            .padding(4)
            .background(Palette::card)
            .cornerRadius(12);

    ui::Frame cleanFrame;
    cleanFrame.minWidth = kCleanChromeWidth + kCleanTextWidth * s;
    Node clean =
        ui::button(LinuxDashboardStatus::cleanTitle(model.scanning, model.cleaning, selectedText),
                   [actions] { runAction(actions.prepareClean); })
            .font(14 * s, ui::Weight::semibold)
            .frame(cleanFrame)
            .disabled(!cleanEnabled(model))
            .tooltip("Clean the selected items");

    return ui::row(ui::VerticalAlignment::center, 12,
                   {std::move(figures).fillWidth(ui::Alignment::leading), std::move(toolbar),
                    std::move(clean)})
        .padding(16)
        .fillWidth(ui::Alignment::center)
        .background(kHeaderBackground);
}

}  // namespace quorvel
