/*
 * Turns the command line into one mode and runs it, or prints the usage line when the arguments do
 * not parse. Quick Clean first needs its confirmation line from standard input; it, the background
 * cycle and the watcher run under a predicate that lets a signal stop them early. The report goes
 * from the pipeline's result through reportLines to standard output. Exceptions that a mode lets
 * out end in main, and only a failed report scan changes the exit status.
 */
#include "scan/QuorvelScan.hpp"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "core/CleanCancellation.hpp"
#include "linux/cleanup/LinuxQuickCleanConfirmation.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "scan/QuorvelScanCycle.hpp"
#include "scan/QuorvelScanPanel.hpp"
#include "scan/QuorvelScanWatcher.hpp"
#include "scan/ScanCleaning.hpp"
#include "scan/ScanOutput.hpp"
#include "scan/ScanProtocol.hpp"

namespace quorvel {

namespace {

// Unlike runReport it catches nothing: a failed pipeline goes to main, which prints no snapshot
// and still returns 0.
void runPanelSnapshot() {
    ScanPipeline::Result result = ScanPipeline::run(paths::homeFolder(), processEnvironment());
    QuorvelScan::printPanelSnapshot(result.rows, result.totals, result.inventory);
}

}  // namespace

bool QuorvelScan::confirmationReceived(std::istream& input, CleanupMode mode) {
    // The line is short and fixed: anything longer is not it, so reading stops
    // there whatever standard input still holds.
    constexpr std::size_t kMaxLineBytes = 4096;
    std::string line;
    char c = 0;
    // End of input also ends the loop, so a last line without a line feed is still compared.
    while (input.get(c) && c != '\n') {
        // A line of exactly 4096 bytes is still accepted for comparison; one more byte before the
        // line feed gives false.
        if (line.size() == kMaxLineBytes) {
            return false;
        }
        line.push_back(c);
    }
    // Takes off a single carriage return, so a line ending in CR LF matches as well.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // An exact comparison with the line for this mode: extra spaces fail, and so does the
    // confirmation of another mode.
    return line == LinuxQuickCleanConfirmation::line(mode);
}

int QuorvelScan::runReport(const std::function<ScanPipeline::Result()>& pipeline) {
    // Held outside the try block so that printing happens after it: an exception while printing is
    // then not reported as a failed scan but passes on to main.
    std::optional<ScanPipeline::Result> result;
    try {
        result = pipeline();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel-scan: the read-only scan failed: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fputs("quorvel-scan: the read-only scan failed.\n", stderr);
        return 1;
    }
    for (const auto& line : reportLines(*result)) {
        printLine(line);
    }
    return 0;
}

std::vector<std::string> QuorvelScan::reportLines(const ScanPipeline::Result& result) {
    std::vector<std::string> lines;
    lines.push_back("Quorvel Linux — read-only scan");
    // Names can come from folder names: each row stays one line of UTF-8 text.
    for (const auto& row : result.rows) {
        // Exclusion is tested first, so a row that is both excluded and selected is shown as
        // excluded.
        const char* state = result.excluded.count(row.id()) != 0 ? "excluded"
                            : row.isSelected()                   ? "selected"
                                                                 : "not selected";
        lines.push_back(ScanProtocol::text(row.rule().tool) + " / " +
                        ScanProtocol::text(row.rule().name) + ": " +
                        text::formatByteCount(row.sizeBytes()) + " (" + state + ")");
    }
    lines.push_back("Selected / all: " + text::formatByteCount(result.totals.selectedBytes) +
                    " / " + text::formatByteCount(result.totals.totalBytes));
    lines.push_back("No files were deleted.");
    return lines;
}

int QuorvelScan::main(int argc, char** argv) {
    // A reader that went away must not turn into a non-zero exit.
    ::signal(SIGPIPE, SIG_IGN);
    // The scanner speaks only through standard output.
    log::setSink([](log::Level, std::string_view) {});

    // Skips the program name. With argc 0 both ends are argv, which gives an empty list instead of
    // a range that starts past its end.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = 0;
    try {
        std::optional<ScanArguments> parsed = ScanArguments::parse(arguments);
        if (!parsed) {
            printLine(ScanArguments::kUsage);
        } else {
            // Measurement and clean-up stop early once a stop signal came.
            auto cleaning = [](auto work) {
                // For Quick Clean this is reached only after the confirmation was read, so the
                // wait for that line is not under the stop predicate.
                stopOnSignals();
                CleanCancellation::withStopPredicate([] { return stopRequested(); }, work);
            };
            switch (parsed->mode) {
                case ScanArguments::Mode::watchAppQuits:
                    cleaning([] { watchAppQuits(); });
                    break;
                case ScanArguments::Mode::quickClean:
                    if (!confirmationReceived(std::cin, parsed->cleaningMode)) {
                        printLine(kCancelledLine);
                    } else {
                        cleaning([mode = parsed->cleaningMode] { quickCleanSafe(mode); });
                    }
                    break;
                case ScanArguments::Mode::report:
                    status = runReport([] {
                        return ScanPipeline::run(paths::homeFolder(), processEnvironment(),
                                                 {.listExcluded = true});
                    });
                    break;
                case ScanArguments::Mode::panelSnapshot:
                    runPanelSnapshot();
                    break;
                case ScanArguments::Mode::notifyThreshold:
                    // The same check as in the background cycle, but with false it skips the
                    // refresh before the scan and the auto clean.
                    runThreshold(parsed->gigabytes, false);
                    break;
                case ScanArguments::Mode::backgroundCycle:
                    cleaning([gigabytes = parsed->gigabytes] { runThreshold(gigabytes, true); });
                    break;
            }
        }
    } catch (...) {
        // The other modes report failures only through lines; their status
        // stays 0.
    }
    // Reached after a caught exception too, so output still buffered is written either way.
    std::fflush(stdout);
    return status;
}

}  // namespace quorvel
