#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/CategoryTotals.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"

namespace quorvel {

// The sequential scan engine: measures rules one after the other on the
// calling thread (blocking; never call it on a user-interface thread).
struct FileScanEngine {
    // Explicit choices by rule id; ids that match no rule are ignored.
    using Selection = std::map<std::string, bool>;

    // At most one snapshot per rule, in rule order; a rule none of whose
    // locations exists yields none. Stops before the next rule once the task is
    // cancelled (the rule being measured keeps its partial size). Never throws.
    static std::vector<FileScanSnapshot> scan(const std::vector<FileScanRule>& rules,
                                              const Selection& selection);

    // Totals of the snapshots: actionable rows are total and cleanable bytes,
    // selected ones also selected bytes, the others informational bytes.
    static CategoryTotals totals(const std::vector<FileScanSnapshot>& snapshots);
};

}  // namespace quorvel
