#pragma once

#include <string>

#include "core/FileScanRule.hpp"
#include "desktop/ui/Node.hpp"
#include "linux/scan/CleanupRisk.hpp"

namespace quorvel {

// The small coloured label of a rule's risk grade beside a category.
struct RiskBadge {
    // The grade's title in upper case ("⚠ WARNING", "! DANGER" with a mark),
    // 12 points, on the grade's colours.
    static ui::Node of(const FileScanRule& rule);
    static ui::Node forRisk(CleanupRisk risk);
    static std::string text(CleanupRisk risk);
};

}  // namespace quorvel
