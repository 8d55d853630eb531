#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/LocalModelInventory.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/models/LinuxModelCleanupPlan.hpp"

namespace quorvel {

// Removal of selected local models.
struct LinuxLocalModelCleanup {
    // The plan for the model rows among selectedRuleIDs (other ids are
    // ignored): their private files and the blobs no kept model uses.
    static LinuxModelCleanupPlan plan(const LocalModelInventory& inventory,
                                      const std::set<std::string>& selectedRuleIDs);

    // Carries out the plan. Permanent deletion of Ollama tags goes through the
    // local server when it answers; afterwards every planned Ollama file is
    // looked at again: gone ones are reported deleted, each one the server
    // kept is left to it and said in a skip line ("Kept by Ollama: " and its
    // path, in failures and skipped). Every other file is moved to the Trash
    // or deleted by descriptor, only when it lies inside the home folder and
    // inside its model's store, and never when it is a credential. Each file this removes is
    // journalled first when a journal is given (LinuxCleanupJournal). Stops
    // before the next file once the task is cancelled. Blocking; never throws.
    static LinuxCleanupResult execute(const LinuxModelCleanupPlan& plan, CleanupMode mode,
                                      const std::string& home,
                                      LinuxCleanupJournal* journal = nullptr);

    static constexpr const char* kCategoryID = "model";
    static constexpr const char* kCategoryName = "Local model";
    static constexpr const char* kServerCategoryID = "model.ollama";
    static constexpr const char* kServerCategoryName = "Ollama";

private:
    struct LinkMetadata {
        bool isSymbolicLink = false;
    };

    static LinuxCleanupResult remove(const std::vector<std::string>& files,
                                     const LinuxModelCleanupPlan& plan, CleanupMode mode,
                                     const std::string& home, const std::string& homePath,
                                     LinuxCleanupJournal* journal);
    static std::optional<LinkMetadata> linkMetadata(const std::string& path);
};

}  // namespace quorvel
