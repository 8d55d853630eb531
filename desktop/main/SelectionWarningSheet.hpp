#pragma once

#include <vector>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The second step of selecting categories that need extra care: lists the
// requested rows whose risk is not safe and selects every requested row only
// when confirmed.
struct SelectionWarningSheet {
    // The requested rows not yet selected whose rule is cleanable, in row order.
    static std::vector<LinuxScanRow> pendingRows(const ScanDashboardModel& model);
    // Those of them whose risk is not safe.
    static std::vector<LinuxScanRow> riskyRows(const ScanDashboardModel& model);

    static ui::Node body(const ScanDashboardModel& model, CleanupFlow flow);
};

}  // namespace quorvel
