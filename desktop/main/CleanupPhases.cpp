/*
 * Supplies the decisions and wording around a cleanup run: which categories a running application
 * still blocks, how far the user is through those prompts, whether review can be bypassed, and
 * what the closing message says. Prompt numbering and the per-application list both go through one
 * helper, so they agree on what counts as held. The functions keep no state of their own; results
 * depend on the phase, rows, plans and summary passed in.
 */
#include "desktop/main/CleanupPhases.hpp"

#include <algorithm>

#include "linux/scan/CleanupRisk.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// Keeps messages short however long the list is: {a, b, c} gives "a | b", one entry gives no
// separator, and an empty list gives an empty string.
std::string joinFirstTwo(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < 2; ++i) {
        out += (i > 0 ? " | " : "") + lines[i];
    }
    return out;
}

// The categories of the conflict at index that are not in skipped nor, for an
// application that may be asked to close, held by one that is never closed.
std::vector<std::string> heldBesides(const std::vector<LinuxAppConflict>& conflicts,
                                     std::size_t index, const std::set<std::string>& skipped) {
    // The index is not checked here, so it must be below conflicts.size().
    const LinuxAppConflict& conflict = conflicts[index];
    std::set<std::string> kept;
    // Closing this application cannot free a category that a never-closed one also holds, so those
    // are left out. For a never-closed conflict the set stays empty; otherwise its own categories
    // would cancel themselves out.
    if (conflict.closable()) {
        for (const auto& other : conflicts) {
            if (!other.closable()) {
                kept.insert(other.categoryIDs.begin(), other.categoryIDs.end());
            }
        }
    }
    std::vector<std::string> held;
    for (const auto& id : conflict.categoryIDs) {
        if (skipped.count(id) == 0 && kept.count(id) == 0) {
            held.push_back(id);
        }
    }
    return held;
}

}  // namespace

std::vector<std::string> CleanupSteps::stillHeld(const cleanup_phase::AppConflict& phase,
                                                 std::size_t index) {
    return heldBesides(phase.conflicts, index, phase.skipped);
}

std::pair<std::size_t, std::size_t> CleanupSteps::conflictPosition(
    const cleanup_phase::AppConflict& phase) {
    // An application that is never asked to close can only be skipped: what
    // it holds is skipped by the time the ones after it come, and a later one
    // left with nothing else is never shown, so it is not counted.
    std::set<std::string> skipped = phase.skipped;
    // Plays the remaining prompts forward on the copied set, leaving the phase untouched. With
    // asked 0, a never-closed A holding {x, y} and then a never-closed B holding {y}, A counts and
    // adds x and y, B is left with nothing, and the result is {1, 1}.
    std::size_t toShow = 0;
    for (std::size_t i = phase.index; i < phase.conflicts.size(); ++i) {
        const std::vector<std::string> held = heldBesides(phase.conflicts, i, skipped);
        if (held.empty()) {
            continue;
        }
        ++toShow;
        if (!phase.conflicts[i].closable()) {
            skipped.insert(held.begin(), held.end());
        }
    }
    // The floor of 1 keeps the total from falling below the position when nothing remains to show:
    // asked 2 gives {3, 3}, not {3, 2}.
    return {phase.asked + 1, phase.asked + std::max<std::size_t>(toShow, 1)};
}

std::vector<std::string> CleanupSteps::skipLines(const std::set<std::string>& skipped,
                                                 const std::vector<FileScanSnapshot>& rows) {
    std::vector<std::string> lines;
    for (const auto& id : skipped) {
        // A category without a matching row still gets its line, with the raw id in place of the
        // name.
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&id](const FileScanSnapshot& r) { return r.id() == id; });
        const std::string name = row != rows.end() ? row->rule().name : id;
        lines.push_back("Skipped " + name + ": its application was left running.");
    }
    return lines;
}

CleanupSteps::Risk CleanupSteps::selectedRisk(const std::vector<FileScanSnapshot>& rows) {
    Risk risk;
    for (const auto& row : rows) {
        if (!row.isSelected()) {
            continue;
        }
        const CleanupRisk grade = LinuxCatalog::risk(row.rule());
        // The two flags accumulate separately, so a mixed selection can set both.
        risk.warning = risk.warning || grade == CleanupRisk::caution;
        risk.danger = risk.danger || grade == CleanupRisk::danger;
    }
    return risk;
}

bool CleanupSteps::runsWithoutReview(bool confirmBeforeCleaning, bool hasCompletedFirstClean,
                                     Risk risk, const LinuxCleanupPlan& plan,
                                     const std::vector<FileScanSnapshot>& commands,
                                     const LinuxModelCleanupPlan& modelPlan) {
    // Every condition must hold; a single skipped path, command row or non-empty model plan is
    // enough to require review.
    return !confirmBeforeCleaning && hasCompletedFirstClean && !risk.warning && !risk.danger &&
           plan.skippedPaths.empty() && commands.empty() && modelPlan.isEmpty();
}

std::string CleanupSteps::summaryMessage(const Summary& summary) {
    const bool trash = summary.mode == CleanupMode::trash;
    std::string message = std::string(trash ? "Moved to Trash" : "Deleted") + " " +
                          text::groupedCount(summary.completed) + " items (about " +
                          text::formatByteCount(summary.bytes) + ").";
    // With nothing moved, the hint about emptying Trash would be pointless.
    if (trash && summary.completed > 0) {
        message += " Empty Trash to reclaim disk space.";
    }
    // Tests the rows, not the successes, so a run whose commands all failed still reports 0
    // actions.
    if (summary.commandRows > 0) {
        message += " Tool commands completed " + text::groupedCount(summary.commandsSucceeded) +
                   " actions; actual freed space may differ from estimates.";
    }
    // The count covers all failures although at most two are quoted.
    if (!summary.failures.empty()) {
        message += " " + text::groupedCount(summary.failures.size()) +
                   " paths failed or were skipped: " + joinFirstTwo(summary.failures);
    }
    if (!summary.commandErrors.empty()) {
        message += " Command errors: " + joinFirstTwo(summary.commandErrors);
    }
    if (!summary.historyError.empty()) {
        message += " WARNING: History could not be saved (" + summary.historyError + ")";
        // The advice to hold off emptying Trash is dropped when the run put nothing there, since
        // there is nothing to restore.
        message += summary.trashedNothing
                       ? "."
                       : "; do not empty Trash until you have restored anything you need.";
    }
    return message;
}

}  // namespace quorvel
