#include "linux/models/LinuxLocalModelCleanup.hpp"

#include "linux/models/LinuxLocalModels.hpp"

namespace quorvel {

LinuxModelCleanupPlan LinuxLocalModelCleanup::plan(const LocalModelInventory& inventory,
                                                   const std::set<std::string>& selectedRuleIDs) {
    std::set<std::string> ids;
    for (const auto& ruleID : selectedRuleIDs) {
        if (auto id = LinuxLocalModels::modelID(ruleID)) {
            ids.insert(*id);
        }
    }
    LocalModelDeletionPlan deletion = inventory.plan(ids);
    LinuxModelCleanupPlan plan;
    plan.files = std::move(deletion.files);
    plan.estimatedBytes = deletion.reclaimableBytes;
    plan.ollamaTags = std::move(deletion.ollamaTags);
    plan.ollamaFiles = std::move(deletion.ollamaFiles);
    plan.otherFiles = std::move(deletion.otherFiles);
    plan.storeRoots = std::move(deletion.storeRoots);
    return plan;
}

}  // namespace quorvel
