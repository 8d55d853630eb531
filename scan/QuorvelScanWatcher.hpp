#pragma once

#include <cstdint>
#include <string>

namespace quorvel::QuorvelScan {

inline constexpr const char* kWatchingLine =
    "Quorvel Smart Triggers watching supported user applications.";

// The Smart Trigger watcher: polls the running tools every 2 seconds and
// cleans the caches of each tool that quit. Returns at once when Smart
// Triggers are off; otherwise runs until a stop signal (stopOnSignals), which
// stops a cleanup between two entries, its record saved.
void watchAppQuits();
// One tool's safe caches into the Trash, when its plan qualifies.
void cleanAfterQuit(const std::string& tool, std::int64_t minAgeDays, const std::string& home);

}  // namespace quorvel::QuorvelScan
