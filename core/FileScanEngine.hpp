#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

    // One rule's snapshot: its locations (the project artifact's path, else
    // every pattern expanded), de-nested, those that exist measured together
    // by size; nothing when none exists. Both engines measure a rule so.
    using Measure = std::function<std::int64_t(const std::vector<std::string>& paths)>;
    static std::optional<FileScanSnapshot> measure(const FileScanRule& rule,
                                                   const Selection& selection, const Measure& size);

    // Totals of the snapshots: actionable rows are total and cleanable bytes,
    // selected ones also selected bytes, the others informational bytes.
    static CategoryTotals totals(const std::vector<FileScanSnapshot>& snapshots);

    // One row's locations and whether it is selected.
    struct Located {
        const std::vector<std::string>* paths = nullptr;
        bool selected = false;
    };
    // For each row, whether it is selected and each of its locations is, or
    // lies inside, a location of another selected row (of rows sharing a
    // location, the first keeps it). A clean-up plans the items of such a row
    // once, as the outer row's, so a selection's bytes count them there. A row
    // only some of whose locations lie inside others is not one: its bytes are
    // not known location by location.
    static std::vector<bool> selectedInsideOthers(const std::vector<Located>& rows);
};

}  // namespace quorvel
