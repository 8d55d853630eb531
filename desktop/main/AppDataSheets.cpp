/*
 * Builds the two sheets as trees of nodes out of what the model holds at the moment of the call.
 * Nothing is stored or changed here: buttons and the text field carry their own copy of the flow
 * and pass the action on to AppDataLeftovers, and a later drawing shows what came of it. Both
 * sheets end in one shared form that sets width, padding, colours and text size. The review reads
 * its phase, its product and its plan separately, and copes with each of them being absent.
 */
#include "desktop/main/AppDataSheets.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/CleanupReviewSheet.hpp"
#include "desktop/main/SheetForm.hpp"
#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using ui::Node;
using ui::Weight;

namespace {

// A fixed width, content at the leading edge.
ui::Frame leadingWidth(double width) {
    // The height is left unset, unlike in scrollFrame, so only the width is pinned.
    return ui::Frame{.width = width,
                     .alignment = ui::Alignment::leading,
                     .verticalAlignment = ui::VerticalAlignment::top};
}

// The sheets' content, padded 20 inside a frame that with the sheet's
// border of a point each side is no wider than the main window at its
// narrowest (620): a wider sheet would stick out past it.
constexpr double kContentWidth = 576;
// The padding of 20 on each side makes 576 into 616, and the border of a point each side makes
// 618, which stays under 620. Raising the content width by more than 2 breaks that limit.
constexpr double kSheetWidth = kContentWidth + 40;
// Texts inside the scrolling list, clear of its scroll bar.
constexpr double kPathWidth = kContentWidth - 30;

// The content in its frame, at the reader's text size.
Node appDataForm(const ScanDashboardModel& model, std::vector<Node> children) {
    // The inner frame holds the children at 576 whatever their own widths, so that short and long
    // texts start at the same edge.
    Node content = ui::column(ui::Alignment::leading, 12, std::move(children))
                       .frame(leadingWidth(kContentWidth));
    // The padding comes before the outer frame, so its 40 points are counted inside the 616. The
    // text scale is set last, on the outermost node, to cover everything in the sheet.
    return ui::column(ui::Alignment::leading, 0, {std::move(content)})
        .padding(20)
        .frame(leadingWidth(kSheetWidth))
        .background(Palette::background)
        .colourScheme(ui::ColourScheme::dark)
        .textScale(model.fontScale());
}

// For texts that stand directly in the form. Those inside a scrolling list need the narrower
// kPathWidth instead.
Node wide(Node text) {
    return sheet::wrapping(std::move(text)
                               .frame(leadingWidth(kContentWidth))
                               .multilineAlignment(ui::Alignment::leading));
}

// Like wide, but 546 across instead of 576, and with the font set here because the callers pass a
// bare string.
Node pathLines(const std::string& content, const ui::Colour& colour) {
    return sheet::wrapping(ui::text(content)
                               .font(12, Weight::regular)
                               .colour(colour)
                               .frame(leadingWidth(kPathWidth))
                               .multilineAlignment(ui::Alignment::leading));
}

// Both sides are fixed, so a long list scrolls inside its frame rather than pushing the buttons
// below it down.
ui::Frame scrollFrame(double height) {
    return ui::Frame{.width = kContentWidth,
                     .height = height,
                     .alignment = ui::Alignment::leading,
                     .verticalAlignment = ui::VerticalAlignment::top};
}

}  // namespace

// The two names are compared exactly: tool "A" with name "B" gives "A · B", while "A" with "A"
// gives just "A".
std::string AppDataSheets::productLabel(const LinuxAppDataProduct& product) {
    return product.tool == product.name ? product.name : product.tool + " \u00B7 " + product.name;
}

// Rows come from the fixed list of supported products and not from a search of the disk, so a
// product is offered whether or not it has left any data.
Node AppDataSheets::picker(const ScanDashboardModel& model, CleanupFlow flow) {
    // Asked once for the whole sheet: the rows are enabled or disabled together, and stay listed
    // either way.
    const bool available = AppDataLeftovers::canPrepare(model);
    Node rows = ui::forEach(
        LinuxAppDataProduct::supported(),
        [](const LinuxAppDataProduct& product) { return product.id; },
        [flow, available](const LinuxAppDataProduct& product) {
            // The click handler keeps copies of the flow and the product, since it runs long after
            // this builder has returned. Every button reads the same, so its accessible name
            // carries the product's name to tell the rows apart.
            return ui::row(
                       ui::VerticalAlignment::center, 10,
                       {sheet::line(productLabel(product), Palette::white).fixedSize(true, false),
                        ui::spacer(),
                        ui::button("Clean\u2026",
                                   [flow, product] { AppDataLeftovers::choose(flow, product); })
                            .disabled(!available)
                            .accessibleName(AppDataLeftovers::removalTitle(product.name))})
                .padding(7)
                .fillWidth(ui::Alignment::leading)
                .background(Palette::card)
                .cornerRadius(7);
        });
    // Only the list of products scrolls; the title, the notes and Close stay outside it and remain
    // in view.
    return appDataForm(
        model,
        {wide(sheet::title("Remove leftover app data")),
         wide(sheet::line("Choose one product. Quorvel will show exact user-owned folders before "
                          "anything is moved to Trash. This works even after the application "
                          "itself has been uninstalled.",
                          Palette::muted)),
         ui::scroll(ui::column(ui::Alignment::leading, 7, {std::move(rows)})
                        .fillWidth(ui::Alignment::leading))
             .frame(scrollFrame(360)),
         wide(sheet::line("System packages, project folders and Docker/Podman daemon storage "
                          "are not included.",
                          Palette::muted, 11, Weight::regular)),
         ui::button("Close", [flow] { AppDataLeftovers::pickerClosed(flow); })});
}

Node AppDataSheets::review(const ScanDashboardModel& model, CleanupFlow flow) {
    // Also drawn as the sheet closes, after the phase has moved on.
    const LinuxAppDataProduct* product = model.appDataProduct();
    // Null once the phase is no longer the review. The typed text then falls back to empty and the
    // running program to none, and the removal button below is disabled, so a sheet drawn while it
    // closes cannot start anything.
    const app_data_phase::Reviewing* reviewing = model.appDataReview();
    const std::string typed = reviewing != nullptr ? reviewing->typed : std::string();
    // The last look's, made off the main thread; the button asks again.
    const std::optional<std::string> running =
        reviewing != nullptr ? reviewing->running : std::nullopt;
    // The order of the pushes is the order on screen, from top to bottom.
    std::vector<Node> children;
    // The product's name can be long: the title wraps at the largest text.
    children.push_back(wide(sheet::title(
        AppDataLeftovers::removalTitle(product ? product->name : std::string("app")))));
    children.push_back(wide(sheet::line("UNINSTALL-STYLE CLEANUP \u00B7 NOT CACHE CLEANING",
                                        Palette::warning, 12, Weight::bold)));
    children.push_back(
        wide(sheet::line("The selected tool may lose conversations, sign-in, settings, databases "
                         "or downloaded components in the folders below.",
                         Palette::warning)));
    children.push_back(
        wide(sheet::line("Review every path. Files move to Trash and can be restored from "
                         "Cleaning History until Trash is emptied.",
                         Palette::muted)));
    // Both arguments are evaluated before the call, so the text is built even when it is not
    // shown. That is why the product and the running name have fallbacks here although the
    // condition already tests them.
    children.push_back(ui::when(
        product && running,
        wide(sheet::line((product ? product->name : std::string()) + " is running (" +
                             running.value_or("") +
                             "). Quit it before continuing. No data will be removed while it is "
                             "running.",
                         Palette::danger))));
    // Without a plan this part stays empty, and the rest of the sheet is drawn all the same.
    Node planPart = ui::nothing();
    if (const LinuxCleanupPlan* plan = model.appDataRemovalPlan()) {
        std::vector<Node> listed;
        for (const auto& entry : plan->entries) {
            listed.push_back(
                ui::column(
                    ui::Alignment::leading, 2,
                    {sheet::wrapping(sheet::line(entry.categoryName + " \u00B7 " +
                                                     ScanDashboardModel::format(entry.sizeBytes),
                                                 Palette::white, 12, Weight::semibold)
                                         .frame(leadingWidth(kPathWidth))),
                     pathLines(CleanupReviewSheet::wrappedReviewPath(entry.url), Palette::muted)})
                    .key(entry.id()));
        }
        // Skipped paths follow the entries in the same list. Their key is the position behind a
        // word of its own, so a path that occurs twice still gets two different keys.
        for (std::size_t i = 0; i < plan->skippedPaths.size(); ++i) {
            listed.push_back(pathLines("Skipped: " + CleanupReviewSheet::wrappedReviewPath(
                                                         plan->skippedPaths[i]),
                                       Palette::warning)
                                 .key("skipped " + std::to_string(i)));
        }
        // The count and the size cover the entries alone: 3 entries and 2 skipped paths are
        // announced as 3 data folders, with 5 items in the list.
        planPart =
            ui::group({wide(sheet::line(text::groupedCount(plan->entries.size()) +
                                            " data folders \u00B7 about " +
                                            ScanDashboardModel::format(plan->estimatedBytes()),
                                        Palette::white)),
                       ui::scroll(ui::column(ui::Alignment::leading, 6, std::move(listed))
                                      .fillWidth(ui::Alignment::leading))
                           .frame(scrollFrame(160))});
    }
    children.push_back(std::move(planPart));
    // The phrase is spelled out here while the check below compares with kConfirmation, so the two
    // have to change together.
    children.push_back(wide(sheet::line("To confirm this uninstall cleanup, type REMOVE DATA",
                                        Palette::white, 12, Weight::semibold)));
    children.push_back(ui::textField(AppDataLeftovers::kConfirmation,
                                     ui::Binding<std::string>{
                                         [flow] {
                                             // Reads the model anew at each call instead of
                                             // capturing the text above, which would be the one
                                             // from when the sheet was drawn. The phase may have
                                             // moved on by then, hence the null check.
                                             const auto* shown = flow.model().appDataReview();
                                             return shown != nullptr ? shown->typed : std::string();
                                         },
                                         [flow](const std::string& text) {
                                             // The text is kept by the review phase and not by the
                                             // field; the getter above reads it back from there.
                                             AppDataLeftovers::typeConfirmation(flow, text);
                                         }})
                           .fillWidth(ui::Alignment::leading));
    // Not held back by a running program: pressed once it has quit, the
    // look is made again and the removal runs.
    const bool ready = reviewing != nullptr && typed == AppDataLeftovers::kConfirmation &&
                       !reviewing->plan.entries.empty();
    // The button needs all three: a review in progress, text equal to the phrase character for
    // character, and at least one entry. With nothing but skipped paths it stays disabled even
    // when the phrase is right. Cancel is open at any time.
    children.push_back(
        sheet::decision({ui::button("Cancel", [flow] { AppDataLeftovers::removalDismissed(flow); }),
                         ui::button("Move listed data to Trash", [flow] {
                             AppDataLeftovers::confirmAppDataRemoval(flow);
                         }).disabled(!ready)}));
    return appDataForm(model, std::move(children));
}

}  // namespace quorvel
