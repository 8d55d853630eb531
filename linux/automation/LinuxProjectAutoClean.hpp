#pragma once

#include <optional>
#include <string>

#include "core/CleanupRecord.hpp"

namespace quorvel {

// Cleans idle project artifacts without asking while free space runs low, as
// the project auto clean policy of automation.json says. Runs in the scanner's
// background cycle. Every decision is taken again right before each artifact:
// the settings are read afresh, free space and idle time measured anew, the
// project checked for running development tools and Git-tracked files, and the
// cleanup re-verifies every path.
//
// It keeps this loop of its own rather than LinuxCleanRun: a run plans every
// entry before its first and records skipped lines alone, where this decides
// and plans each artifact only at its turn, with a cutoff of its own, and
// records nothing when it cleaned nothing. Through the run, every
// candidate's Git state would be asked up front and the history would gain
// records of skips.
struct LinuxProjectAutoClean {
    // The record of what was cleaned (also saved to the history; a failed save
    // is ignored), or nothing when nothing was: the feature is off, the
    // settings are missing, every candidate was skipped, or another clean-up
    // of the home was running (LinuxCleanupRecorder::claim). Candidates go
    // largest first, one at a time. Never throws; blocks the calling task.
    static std::optional<CleanupRecord> run(const std::string& home);
};

}  // namespace quorvel
