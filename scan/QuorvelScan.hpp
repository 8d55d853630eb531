#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "scan/ScanArguments.hpp"
#include "scan/ScanPipeline.hpp"

namespace quorvel {

// The window-less program: its entry and its modes (read-only report, panel
// snapshot, Quick Clean, notification threshold, background cycle, Smart
// Trigger watcher; the modes in QuorvelScanPanel.hpp, QuorvelScanCycle.hpp and
// QuorvelScanWatcher.hpp, on what ScanOutput.hpp and ScanCleaning.hpp share
// below them). Everything it says goes to standard output, one
// flushed line at a time, and it ends with status 0; only a read-only report
// that could not be made says why on standard error and ends with status 1.
namespace QuorvelScan {

inline constexpr const char* kCancelledLine =
    "Quick Clean cancelled: confirmation was not provided.";

int main(int argc, char** argv);

// Reads one line from input (its terminator removed) and tells whether it
// is the confirmation line of the Quick Clean mode; false at end of input.
// Reads at most a few KiB, however much input waits.
bool confirmationReceived(std::istream& input, CleanupMode mode);

// The read-only report: the lines of pipeline's result on standard output
// and 0, or, when pipeline throws, one line saying what failed on standard
// error and 1.
int runReport(const std::function<ScanPipeline::Result()>& pipeline);

// The report lines for a finished pipeline.
std::vector<std::string> reportLines(const ScanPipeline::Result& result);

}  // namespace QuorvelScan

}  // namespace quorvel
