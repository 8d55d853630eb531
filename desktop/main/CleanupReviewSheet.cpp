/*
 * Draws the sheet that asks for confirmation before a run, and holds a helper that breaks a path
 * into lines. body reads the Review phase, whose request is the very run that confirming would
 * start, and turns its mode, risks, commands, skips and paths into lines. The lists are capped,
 * but the figures beside them are taken from the whole request, so a long plan is still stated in
 * full. Cancel and confirm only call the flow, which moves the phase on.
 */
#include "desktop/main/CleanupReviewSheet.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/ByteCount.hpp"
#include "core/CleanupMode.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/SheetForm.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/models/LinuxModelCleanupPlan.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using ui::Node;
using ui::Weight;

namespace {

// One path, whole, so that two entries differing anywhere read apart. It
// wraps where the toolkit breaks a path (after its slashes and hyphens): the
// sheet is narrower than the review rule's lines, and lines of that rule
// wrapped again cut names in the middle of a word.
Node pathLine(const std::string& path) {
    return sheet::wrapping(sheet::line(path, Palette::muted, 12, Weight::regular)).tooltip(path);
}

}  // namespace

Node CleanupReviewSheet::body(const ScanDashboardModel& model, CleanupFlow flow) {
    // Drawn while the review is going, and after, as the sheet closes.
    static const cleanup_phase::Review kClosed;
    // After the phase has ended, the empty review stands in. It has no risk flags and no commands,
    // so those lines drop out of the sheet as it closes.
    const cleanup_phase::Review& review = model.review() ? *model.review() : kClosed;
    const LinuxCleanRun::Request& run = review.request;
    const bool trash = run.mode == CleanupMode::trash;
    std::vector<Node> children;
    children.push_back(sheet::title("Review cleaning"));
    // The sheet opens at its minimum width: every line wraps inside it.
    children.push_back(sheet::wrapping(
        trash ? sheet::line("Move to Trash \u00B7 empty Trash later to reclaim space",
                            Palette::warning)
              : sheet::line("Delete permanently \u00B7 cannot be undone", Palette::danger)));
    children.push_back(
        ui::when(review.hasWarning,
                 sheet::wrapping(sheet::line(
                     "Warning category selected. Close the affected app before continuing.",
                     Palette::warning))));
    children.push_back(ui::when(
        review.hasDanger, sheet::wrapping(sheet::line(
                              "Danger category selected. Close the affected app before continuing.",
                              Palette::danger))));

    // Built on each draw but shown only when there are commands. The notice goes in first so that
    // it is read before the commands it speaks of.
    std::vector<Node> commandLines;
    commandLines.push_back(sheet::wrapping(sheet::line(
        "Tool cleanup commands are permanent; Trash setting does not apply to them. Selected APT "
        "and Snap actions share one administrator authorization for this cleanup. System Flatpak "
        "may authorize separately.",
        Palette::warning)));
    commandLines.push_back(ui::forEach(
        run.commands, [](const FileScanSnapshot& row) { return row.id(); },
        [](const FileScanSnapshot& row) {
            return sheet::wrapping(sheet::line(row.rule().tool + " \u00B7 " + row.rule().name +
                                                   " \u00B7 about " +
                                                   ScanDashboardModel::format(row.sizeBytes()),
                                               Palette::white, 12, Weight::regular));
        }));
    children.push_back(ui::when(!run.commands.empty(), ui::group(std::move(commandLines))));

    Node planPart = ui::nothing();
    if (model.review()) {
        const LinuxCleanupPlan* plan = &run.plan;
        const auto& modelPlan = run.modelPlan;
        // Plan entries, model files and commands all count as actions: 30 entries and 45 model
        // files make 75.
        const std::size_t count = LinuxCleanRun::itemCount(run);
        std::int64_t bytes =
            addBytes(plan->estimatedBytes(), modelPlan ? modelPlan->estimatedBytes : 0);
        for (const auto& row : run.commands) {
            bytes = addBytes(bytes, row.sizeBytes());
        }
        std::vector<Node> part;
        part.push_back(
            sheet::wrapping(sheet::line(text::groupedCount(count) + " actions \u00B7 about " +
                                            ScanDashboardModel::format(bytes) + " estimated",
                                        Palette::white, 16, Weight::semibold)));

        // The lines of skipped applications go before the refused paths, so the cap on shown lines
        // drops refused paths first. With s1, s2 and then p1, p2, p3, the heading says 5 and p3 is
        // the one left out.
        std::vector<std::string> skips = run.skipped;
        skips.insert(skips.end(), plan->skippedPaths.begin(), plan->skippedPaths.end());
        std::vector<Node> skipPart;
        skipPart.push_back(sheet::wrapping(sheet::line(
            text::groupedCount(skips.size()) + " items will be skipped:", Palette::warning)));
        std::vector<Node> shown;
        for (std::size_t i = 0; i < skips.size() && i < kShownSkips; ++i) {
            // Keyed by the text; a repeated line keeps a key of its own.
            std::string key = skips[i];
            // Siblings need distinct keys. Two equal lines at positions 0 and 1 get the keys "a"
            // and "a#1". The search stays short because i is below kShownSkips.
            for (std::size_t j = 0; j < i; ++j) {
                if (skips[j] == skips[i]) {
                    key += '#';
                    key += std::to_string(i);
                    break;
                }
            }
            shown.push_back(
                sheet::wrapping(sheet::line(skips[i], Palette::warning, 12, Weight::regular))
                    .key(key));
        }
        skipPart.push_back(ui::group(std::move(shown)));
        part.push_back(ui::when(!skips.empty(), ui::group(std::move(skipPart))));

        std::vector<Node> items;
        for (std::size_t i = 0; i < plan->entries.size() && i < kListedPaths; ++i) {
            items.push_back(pathLine(plan->entries[i].url).key(plan->entries[i].id()));
        }
        // Exactly 30 entries need no such line; 31 give "1 more" and 6,006 give "5,976 more".
        if (plan->entries.size() > kListedPaths) {
            items.push_back(
                sheet::line("\u2026and " + text::groupedCount(plan->entries.size() - kListedPaths) +
                                " more",
                            Palette::muted, 12, Weight::regular)
                    .key("more"));
        }
        if (modelPlan) {
            // Model files have a cap of their own, so the list holds at most 61 lines: 30 entries,
            // the count of the rest and 30 model files.
            for (std::size_t i = 0; i < modelPlan->files.size() && i < kListedPaths; ++i) {
                // Entries and model files share one column; the prefix marks the keys of the model
                // files.
                items.push_back(pathLine(modelPlan->files[i]).key("model " + modelPlan->files[i]));
            }
        }
        ui::Frame listFrame{
            .height = 180, .maxWidth = ui::infinity, .alignment = ui::Alignment::leading};
        part.push_back(ui::scroll(ui::column(ui::Alignment::leading, 4, std::move(items))
                                      .fillWidth(ui::Alignment::leading))
                           .frame(listFrame));
        planPart = ui::group(std::move(part));
    }
    children.push_back(std::move(planPart));

    children.push_back(
        // A deletion that cannot be undone is never what Enter does.
        sheet::decision(
            {ui::button("Cancel", [flow]() mutable { flow.cancelReview(); }).defaultButton(!trash),
             ui::button(trash ? "Move to Trash" : "Delete Permanently",
                        [flow]() mutable { flow.confirmReview(); })}));
    return sheet::form(12, 440, 300, std::move(children)).textScale(model.fontScale());
}

// Takes the path one character at a time and closes the current line before adding the character
// that would break the limits, so a slash that causes a break starts the next line. A path of 70
// characters whose only slash is the first splits into 62 and 8.
std::string CleanupReviewSheet::wrappedReviewPath(const std::string& path) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t count = 0;
    std::string rest = path;
    while (!rest.empty()) {
        // The first character is found as the part that dropGraphemes removed, which may be
        // several bytes long. Each pass shortens rest by one character, which is what ends the
        // loop.
        std::string after = text::dropGraphemes(rest, 1);
        const std::string character = rest.substr(0, rest.size() - after.size());
        if ((count >= 52 && character == "/") || count >= 62) {
            lines.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next line
            // is gathered in it.
            current.clear();
            count = 0;
        }
        current += character;
        ++count;
        rest = std::move(after);
    }
    // An empty path never enters the loop and adds no line, so the result is empty too.
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += (i > 0 ? "\n" : "") + lines[i];
    }
    return joined;
}

}  // namespace quorvel
