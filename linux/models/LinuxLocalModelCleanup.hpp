#pragma once

#include <set>
#include <string>

#include "core/LocalModelInventory.hpp"
#include "linux/models/LinuxModelCleanupPlan.hpp"

namespace quorvel {

// Removal of selected local models.
struct LinuxLocalModelCleanup {
    // The plan for the model rows among selectedRuleIDs (other ids are
    // ignored): their private files and the blobs no kept model uses.
    static LinuxModelCleanupPlan plan(const LocalModelInventory& inventory,
                                      const std::set<std::string>& selectedRuleIDs);
};

}  // namespace quorvel
