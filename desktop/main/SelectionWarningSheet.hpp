#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"
#include "linux/scan/LinuxScanRow.hpp"

namespace quorvel {

// The second step of selecting categories that need extra care: lists the
// requested rows whose risk is not safe and selects every requested row only
// when confirmed.
struct SelectionWarningSheet {
    // What the sheet shows of a request, taken in one pass over the rows.
    struct Requested {
        // The requested rows not yet selected whose rule is cleanable.
        std::size_t pending = 0;
        // Those of them whose risk is not safe, in row order: the list the
        // sheet makes lazily holds them.
        std::shared_ptr<const std::vector<LinuxScanRow>> risky;
        bool anyCommand = false;  // a risky row is a tool command
    };
    static Requested requested(const ScanDashboardModel& model);

    static ui::Node body(const ScanDashboardModel& model, CleanupFlow flow);
};

}  // namespace quorvel
