/*
 * Turns selected rows into clean-up records, checking each row again before a tool is run for it.
 * executeDetailed() gathers the privileged rows, has them handled in one batch, then walks the
 * snapshots in their given order, looking up a batch result or running the matching clean-up.
 * Refusals and failed tool runs become records with a message instead of exceptions, so one bad
 * row doesn't stop those after it. execute() reduces the records to the messages of failures.
 */
#include "linux/commands/LinuxCommandCatalogExecution.hpp"

// Running the clean-ups of selected command rows: the privileged batch through
// pkexec first, then container prunes, Homebrew's cleanup and Flatpak runtime
// removals, one after the other.

#include <algorithm>
#include <map>

#include "linux/base/LinuxProcess.hpp"
#include "linux/commands/CommandRows.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/commands/LinuxCommandCatalogPackages.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using namespace command_rows;

namespace {

using Results = std::map<std::string, CleanupRecord::Command>;

const char* const kPrivilegedChanged =
    "This privileged action changed or is no longer available. Rescan before cleaning.";
const char* const kPrivilegedUnavailable =
    "The installed privileged cleaning helper or PolicyKit is unavailable.";
const char* const kPrivilegedFailed = "Authorization was canceled or privileged cleanup failed: ";
const char* const kPrivilegedNoResult = "Privileged cleanup did not return a result for this item.";
const char* const kFlatpakChanged =
    "Flatpak runtime is no longer unused or its installed size changed. Rescan before removing it.";

CleanupRecord::Command record(const FileScanSnapshot& row, bool succeeded,
                              std::optional<std::string> message) {
    // The size is the one from the scan, not a measurement of what was freed. A negative size is
    // recorded as 0.
    return {row.id(), row.rule().name, std::max<std::int64_t>(row.sizeBytes(), 0), succeeded,
            std::move(message)};
}

// executeDetailed() uses this test twice, to fill the batch and to decide where a row's record
// comes from. Both must agree, or a row would be looked up in a batch it was never part of.
bool isPrivileged(const std::string& id) {
    return id == "apt.downloads" || id.starts_with("snap.disabled.");
}

bool isDigitText(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The accepted characters leave out ':' and '/'. The colon matters because privilegedArgument()
// uses it to separate the id from the size.
bool isSnapNameText(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The argument privileged-clean.sh gets for row, or nothing when the row no
// longer matches what may be sent.
std::optional<std::string> privilegedArgument(const FileScanSnapshot& row,
                                              const LinuxCommandCatalog::System& system) {
    const FileScanRule& rule = row.rule();
    if (!rule.patterns.empty() || !rule.isActionable) {
        return std::nullopt;
    }
    if (row.id() == "apt.downloads") {
        // APT is sent as the bare id, without a size. A row of 0 bytes is refused, since there is
        // nothing to clean.
        if (rule.tool == LinuxCommandCatalog::kAptTool && row.sizeBytes() >= 1 &&
            paths::isExecutableFile(system.aptGet)) {
            return row.id();
        }
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    for (std::string_view piece : fields(row.id(), '.')) {
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
    }
    // A Snap id must split into exactly four pieces: "snap.disabled.firefox.4173" gives the name
    // "firefox" and the revision "4173". Any other count leaves both views empty, and the text
    // checks below then refuse the row.
    const std::string_view name = pieces.size() == 4 ? pieces[2] : std::string_view();
    const std::string_view revision = pieces.size() == 4 ? pieces[3] : std::string_view();
    if (rule.tool == LinuxCommandCatalog::kSnapTool && row.sizeBytes() > 0 &&
        isSnapNameText(name) && isDigitText(revision) && paths::isExecutableFile(system.snap)) {
        // The size the user saw travels with the id: 250000 bytes give
        // "snap.disabled.firefox.4173:250000".
        return row.id() + ":" + std::to_string(row.sizeBytes());
    }
    return std::nullopt;
}

}  // namespace

// Reads lines of the form RESULT, id, OK or FAILED, and message, separated by tabs. Anything else
// in the output is ignored, so other text the script prints does no harm. Rows without a valid
// line are absent from the result, and the caller has to account for them.
Results LinuxCommandCatalog::parsePrivilegedOutput(
    std::string_view output, const std::vector<const FileScanSnapshot*>& rows) {
    std::map<std::string, const FileScanSnapshot*> byID;
    for (const FileScanSnapshot* row : rows) {
        // emplace keeps the first row if an id occurs twice.
        byID.emplace(row->id(), row);
    }
    Results results;
    for (std::string_view line : lines(output)) {
        const std::vector<std::string_view> parts = fields(line, '\t');
        // fields() keeps empty pieces, so a line that ends in a tab still has its four parts and
        // yields an empty message. A message that itself contains a tab makes five parts and the
        // line is skipped.
        if (parts.size() != 4 || parts[0] != "RESULT" ||
            (parts[2] != "OK" && parts[2] != "FAILED")) {
            continue;
        }
        auto row = byID.find(std::string(parts[1]));
        // Only ids that were asked about count, and the first answer for an id stands against
        // later ones.
        if (row == byID.end() || results.contains(row->first)) {
            continue;
        }
        results.emplace(row->first, record(*row->second, parts[2] == "OK", std::string(parts[3])));
    }
    return results;
}

namespace {

// Splits the rows into refused ones, recorded at once, and accepted ones, sent to the helper.
// Depending on how far it gets, an accepted row ends up with the helper's answer, a shared failure
// message or no entry at all; executeDetailed() fills in the last case.
Results executePrivilegedBatch(const std::vector<const FileScanSnapshot*>& rows,
                               const LinuxCommandCatalog::System& system) {
    Results results;
    std::vector<std::string> accepted;
    for (const FileScanSnapshot* row : rows) {
        if (auto argument = privilegedArgument(*row, system)) {
            accepted.push_back(std::move(*argument));
        } else {
            results.insert_or_assign(row->id(), record(*row, false, kPrivilegedChanged));
        }
    }
    // With nothing left to clean, return before pkexec could ask the user for a password.
    if (accepted.empty()) {
        return results;
    }
    auto failUnanswered = [&](const std::string& message) {
        for (const FileScanSnapshot* row : rows) {
            // try_emplace adds a record only where none exists, so rows refused above keep their
            // more precise message.
            results.try_emplace(row->id(), record(*row, false, message));
        }
    };
    const std::optional<std::string> script = LinuxCommandCatalog::privilegedHelper(system);
    if (!paths::isExecutableFile(system.pkexec) || !script) {
        failUnanswered(kPrivilegedUnavailable);
        return results;
    }
    // All accepted rows go to a single pkexec run, script first and then one argument per row, so
    // the user isn't asked to authorize each item separately.
    std::vector<std::string> arguments{*script};
    arguments.insert(arguments.end(), accepted.begin(), accepted.end());
    std::string output;
    try {
        output = LinuxProcess::run(system.pkexec, arguments, kPrivilegedBatchTimeout);
    } catch (...) {
        // A run that throws leaves no output to read, so the accepted rows share one failure
        // message.
        failUnanswered(kPrivilegedFailed + describeCurrentError());
        return results;
    }
    // A refusal made here stands, whatever the script answered.
    results.merge(LinuxCommandCatalog::parsePrivilegedOutput(output, rows));
    return results;
}

CleanupRecord::Command prune(const FileScanSnapshot& row,
                             const LinuxCommandCatalog::System& system) {
    // Any id that doesn't begin with "docker." is looked up in the Podman table. Since
    // executeDetailed() sends every id it doesn't recognize here, an unknown id ends at the
    // missing definition below and is refused without running anything.
    const bool isDocker = row.id().starts_with("docker.");
    const auto& table = isDocker ? LinuxCommandCatalog::docker() : LinuxCommandCatalog::podman();
    const std::string program = isDocker ? "docker" : "podman";
    const std::string display =
        isDocker ? LinuxCommandCatalog::kDockerTool : LinuxCommandCatalog::kPodmanTool;
    auto definition = std::find_if(table.begin(), table.end(),
                                   [&](const auto& candidate) { return candidate.id == row.id(); });
    // Volumes hold data nobody can rebuild; they are removed only one by one
    // after a review, never by a prune.
    if (definition == table.end() || row.id() == "docker.volumes" || row.id() == "podman.volumes" ||
        row.rule().tool != display || !row.rule().patterns.empty()) {
        return record(row, false, "Skipped unknown or Danger container action: " + row.id());
    }
    // The program is looked up again because it may have been removed since the scan.
    const std::optional<std::string> executable = system.executable(program);
    if (!executable) {
        return record(row, false, display + " executable disappeared before cleaning.");
    }
    try {
        // The arguments come from the constant table and not from the row, so a row can only
        // choose among known commands. The tool's output is not used, and success means that run()
        // did not throw.
        LinuxProcess::run(*executable, definition->arguments, kContainerPruneTimeout);
        return record(row, true, std::nullopt);
    } catch (...) {
        return record(row, false, display + " " + definition->name + ": " + describeCurrentError());
    }
}

CleanupRecord::Command brewCleanup(const FileScanSnapshot& row,
                                   const LinuxCommandCatalog::System& system) {
    // The lookup happens only if the row still looks like the one the scan made. A changed row and
    // a missing program both end as an empty optional, so one check below covers both.
    const std::optional<std::string> brew = row.rule().tool == LinuxCommandCatalog::kBrewTool &&
                                                    row.rule().patterns.empty() &&
                                                    row.rule().isActionable
                                                ? system.executable("brew")
                                                : std::nullopt;
    if (!brew) {
        return record(row, false, "Linuxbrew cleanup is unavailable or changed before cleaning.");
    }
    try {
        const std::string output =
            LinuxProcess::run(*brew, {"cleanup", "--prune=all"}, kBrewCleanupTimeout);
        std::optional<std::string> message;
        // The amount is informative only. Output without a readable figure still counts as
        // success, just without a message.
        if (auto freed = LinuxCommandCatalog::parseBrewReclaimable(output)) {
            message =
                "Homebrew reported approximately " + text::formatByteCount(*freed) + " reclaimed.";
        }
        return record(row, true, std::move(message));
    } catch (...) {
        return record(row, false, "Linuxbrew cleanup: " + describeCurrentError());
    }
}

CleanupRecord::Command removeFlatpakRuntime(const FileScanSnapshot& row,
                                            const LinuxCommandCatalog::System& system) {
    const FileScanRule& rule = row.rule();
    // A row of 0 bytes is refused here, as the size is needed for the comparison below.
    const std::optional<std::string> lister = rule.tool == LinuxCommandCatalog::kFlatpakTool &&
                                                      rule.patterns.empty() && rule.isActionable &&
                                                      row.sizeBytes() > 0
                                                  ? LinuxCommandCatalog::flatpakHelper(system)
                                                  : std::nullopt;
    if (!lister || !paths::isExecutableFile(system.flatpak)) {
        return record(row, false, kFlatpakChanged);
    }
    // Listed afresh right before removal: the runtime must still be unused
    // and exactly as large as the user saw it.
    std::vector<LinuxCommandCatalog::FlatpakUnusedRef> unused;
    try {
        unused = LinuxCommandCatalog::parseFlatpakUnusedRefs(
            LinuxProcess::run(*lister, {}, kFlatpakListTimeout));
    } catch (...) {
        // If the fresh listing fails, nothing proves that the runtime is still unused, so it is
        // kept.
        return record(row, false, kFlatpakChanged);
    }
    auto match = std::find_if(unused.begin(), unused.end(), [&](const auto& ref) {
        // Both id and size must agree. A runtime shown with 500 bytes and now listed with 501
        // doesn't match and stays installed.
        return ref.rowID() == row.id() && ref.installedBytes == row.sizeBytes();
    });
    if (match == unused.end()) {
        return record(row, false, kFlatpakChanged);
    }
    std::vector<std::string> arguments{"uninstall"};
    // The installation "user" becomes "--user"; another one, say "extra", becomes
    // "--installation=extra".
    arguments.push_back(match->installation == "user" ? "--user"
                                                      : "--installation=" + match->installation);
    // The first two options keep Flatpak from asking questions. --no-related limits the removal to
    // this ref, leaving out related ones that the user did not select. The ref comes from the
    // fresh listing, not from the row.
    arguments.insert(arguments.end(),
                     {"--noninteractive", "--assumeyes", "--no-related", match->ref});
    try {
        LinuxProcess::run(system.flatpak, arguments, kFlatpakUninstallTimeout);
        return record(row, true, std::nullopt);
    } catch (...) {
        return record(row, false, "Flatpak " + match->ref + ": " + describeCurrentError());
    }
}

}  // namespace

std::vector<CleanupRecord::Command> LinuxCommandCatalog::executeDetailed(
    const std::vector<FileScanSnapshot>& snapshots) {
    return executeDetailed(snapshots, System::live());
}

std::vector<CleanupRecord::Command> LinuxCommandCatalog::executeDetailed(
    const std::vector<FileScanSnapshot>& snapshots, const System& system) {
    // The pointers refer to elements of the caller's vector, which isn't changed during the call,
    // so they stay valid through the batch.
    std::vector<const FileScanSnapshot*> privileged;
    for (const FileScanSnapshot& row : snapshots) {
        if (row.isSelected() && isPrivileged(row.id())) {
            privileged.push_back(&row);
        }
    }
    // The batch is finished before any other clean-up begins, and it is not started at all when no
    // privileged row is selected.
    const Results privilegedResults =
        privileged.empty() ? Results{} : executePrivilegedBatch(privileged, system);

    std::vector<CleanupRecord::Command> records;
    // Gives one record per selected row, in the order of snapshots, even though the privileged
    // rows were cleaned earlier. Unselected rows leave no trace.
    for (const FileScanSnapshot& row : snapshots) {
        if (!row.isSelected()) {
            continue;
        }
        const std::string& id = row.id();
        if (isPrivileged(id)) {
            auto found = privilegedResults.find(id);
            // Covers rows that were sent to the helper but for which its output held no valid
            // line: without a stated result they count as failed.
            records.push_back(found != privilegedResults.end()
                                  ? found->second
                                  : record(row, false, kPrivilegedNoResult));
        } else if (id.starts_with("flatpak.unused.")) {
            records.push_back(removeFlatpakRuntime(row, system));
        } else if (id == "brew.cleanup") {
            records.push_back(brewCleanup(row, system));
        } else {
            // The last branch takes whatever is left, including status rows, and relies on prune()
            // to refuse ids that are in neither table.
            records.push_back(prune(row, system));
        }
    }
    return records;
}

std::vector<std::string> LinuxCommandCatalog::execute(
    const std::vector<FileScanSnapshot>& snapshots) {
    std::vector<std::string> messages;
    for (const CleanupRecord::Command& command : executeDetailed(snapshots)) {
        // Messages of successful rows, such as Homebrew's reclaimed amount, are dropped. An empty
        // result therefore means that no failure left a message, also when nothing was selected.
        if (!command.succeeded && command.message) {
            messages.push_back(*command.message);
        }
    }
    return messages;
}

}  // namespace quorvel
