#pragma once

// The notification threshold and the background cycle.
namespace quorvel::QuorvelScan {

// --notify-threshold-gb (background false) and --background-cycle
// (background true) with thresholdGB N.
void runThreshold(int thresholdGB, bool background);

}  // namespace quorvel::QuorvelScan
