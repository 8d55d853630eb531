/*
 * Draws the sheet shown once a clean-up has ended, working only from the model's Result phase.
 * body counts the record's items and commands for one summary line, adds notes that depend on the
 * mode and on what failed, and passes the same record to details, which lays out the scrolling
 * list. Both use handled to decide what counts as cleaned, so the summary and the category lines
 * agree. Drawing leaves the record as it is; the buttons act through their own copies of the flow.
 */
#include "desktop/main/CleanupResultSheet.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ByteCount.hpp"
#include "core/CleanupMode.hpp"
#include "core/CleanupRecord.hpp"
#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/SheetForm.hpp"
#include "desktop/ui/Palette.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

using ui::Node;
using State = CleanupRecord::State;

namespace {

// An item that is neither handled nor failed, such as a restored one, enters no count and gets no
// line.
bool handled(const CleanupRecord::Item& item) {
    return item.state == State::trashed || item.state == State::deleted;
}

// The width may shrink while the height is kept, so a long line wraps in full instead of being
// cut.
Node fixedLine(const std::string& content, const ui::Colour& colour) {
    return ui::text(content).colour(colour).fixedSize(false, true);
}

// A Trash run on a full disk: every item failed for want of space, which a
// permanent deletion does not need.
bool failedOnlyForSpace(const CleanupRecord& record) {
    constexpr std::string_view kNoSpace = "No space left on device";
    // Stays false when no item failed, so a run without failures is not taken for a full disk.
    bool failed = false;
    for (const auto& item : record.items) {
        if (item.state != State::failed) {
            continue;
        }
        // The reason stands at the end of the message, after the path, as in "/home/u/.npm/x: No
        // space left on device". One failure with another reason, or with no message, settles the
        // answer as false, because deleting permanently might not help there.
        if (!item.message || !std::string_view(*item.message).ends_with(kNoSpace)) {
            return false;
        }
        failed = true;
    }
    return record.mode == CleanupMode::trash && failed;
}

Node details(const CleanupRecord& record) {
    struct Category {
        std::size_t count = 0;
        std::int64_t bytes = 0;
    };
    std::map<std::string, Category> categories;  // ascending by name
    for (const auto& item : record.items) {
        if (handled(item)) {
            // The first handled item of a name creates its entry at zero, so a category whose
            // items all failed gets no line here. Items of 1, 2 and 3 GB under one name become "3
            // items" and about 6 GB.
            Category& category = categories[item.categoryName];
            ++category.count;
            category.bytes = addBytes(category.bytes, item.estimatedBytes);
        }
    }
    const ui::Colour accent = Palette::accent;
    const ui::Colour warning = Palette::warning;

    std::vector<Node> handledLines;
    for (const auto& [name, category] : categories) {
        handledLines.push_back(
            fixedLine("\u2713 " + name + ": " + text::groupedCount(category.count) +
                          " items \u00B7 about " + ScanDashboardModel::format(category.bytes),
                      accent)
                .key(name));
    }
    Node commands = ui::forEach(
        record.commands, [](const CleanupRecord::Command& command) { return command.id; },
        [&](const CleanupRecord::Command& command) {
            if (command.succeeded) {
                return fixedLine("\u2713 " + command.name + ": completed", accent);
            }
            return fixedLine("!  " + command.name + ": " + command.message.value_or("failed"),
                             warning);
        });
    std::vector<Node> failedLines;
    for (const auto& item : record.items) {
        if (item.state == State::failed) {
            // Several failures can share a category name, so these lines are keyed by the item's
            // id, while the lines above can use the name, which is unique in the map.
            failedLines.push_back(
                fixedLine("! " + item.categoryName + ": " + item.message.value_or("not cleaned"),
                          warning)
                    .key(item.id.string()));
        }
    }
    std::vector<Node> skipLines;
    for (std::size_t i = 0; i < record.skipped.size(); ++i) {
        // Two skip lines may have the same text, so the position serves as the key.
        skipLines.push_back(
            fixedLine("\u2022 " + record.skipped[i], warning).key(std::to_string(i)));
    }
    ui::Frame listFrame{
        .height = 260, .maxWidth = ui::infinity, .alignment = ui::Alignment::leading};
    return ui::scroll(
               ui::column(ui::Alignment::leading, 9,
                          {ui::group(std::move(handledLines)), std::move(commands),
                           ui::group(std::move(failedLines)), ui::group(std::move(skipLines))})
                   .fillWidth(ui::Alignment::leading))
        .frame(listFrame);
}

}  // namespace

Node CleanupResultSheet::body(const ScanDashboardModel& model, CleanupFlow flow,
                              std::function<void()> openHistory) {
    std::vector<Node> children;
    children.push_back(sheet::title("Cleaning finished"));
    // Drawn while the result is up, and after, as the sheet closes.
    static const cleanup_phase::Result kClosed;
    // Once the phase has been left there is no result to read. The empty one has no history error,
    // so only the title and the buttons are drawn.
    const cleanup_phase::Result& result = model.cleanResult() ? *model.cleanResult() : kClosed;
    // The Trash advice unless the record shows that nothing went there.
    const bool trashed = result.record.movedAnythingToTrash();
    children.push_back(ui::when(
        !result.historyError.empty(),
        fixedLine("History could not be saved: " + result.historyError +
                      (trashed ? ". Do not empty Trash until you have checked what you need to "
                                 "restore."
                               : "."),
                  Palette::danger)));
    Node recordPart = ui::nothing();
    if (model.cleanResult()) {
        const CleanupRecord* record = &result.record;
        std::size_t files = 0;
        std::size_t failedItems = 0;
        for (const auto& item : record->items) {
            files += handled(item) ? 1 : 0;
            failedItems += item.state == State::failed ? 1 : 0;
        }
        std::size_t completed = 0;
        std::size_t failedCommands = 0;
        for (const auto& command : record->commands) {
            (command.succeeded ? completed : failedCommands) += 1;
        }
        // Three sources add up here: 2 failed items, 1 skip line and 2 failed commands read as "5
        // skipped or failed".
        const std::size_t skipped = failedItems + record->skipped.size() + failedCommands;
        recordPart = ui::group(
            {fixedLine(text::groupedCount(files) + " files handled \u00B7 " +
                           text::groupedCount(completed) + " tool actions completed \u00B7 " +
                           text::groupedCount(skipped) + " skipped or failed",
                       Palette::muted),
             ui::when(record->mode == CleanupMode::trash && files > 0,
                      fixedLine("Files moved to Trash still occupy disk space until Trash is "
                                "emptied.",
                                Palette::muted)),
             ui::when(failedOnlyForSpace(*record),
                      fixedLine("The disk is too full to move anything to the Trash. Turning "
                                "off Move to Trash in Settings deletes permanently instead.",
                                Palette::warning)),
             details(*record)});
    }
    children.push_back(std::move(recordPart));
    // History also ends the result: showHistory receives openHistory, so one press takes the sheet
    // down and opens the window.
    children.push_back(sheet::decision(
        {ui::button("History", [flow, openHistory]() mutable { flow.showHistory(openHistory); }),
         ui::button("Done", [flow]() mutable { flow.closeResult(); })}));
    return sheet::form(12, 520, 380, std::move(children)).textScale(model.fontScale());
}

}  // namespace quorvel
