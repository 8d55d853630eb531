/*
 * Turns the model stores on disk into scan rows. Loading first looks for an Ollama store, asks the
 * local server for its loaded names only when there is one, passes those names to the inventory,
 * and then builds one row per inventory model. The "model." prefix put on each model id is what
 * lets a row be traced back to its model later. Nothing is kept between calls.
 */
#include "linux/models/LinuxLocalModels.hpp"

#include <sys/stat.h>

#include "core/LocalModelStore.hpp"
#include "linux/models/LinuxOllamaProbe.hpp"

namespace quorvel {

namespace {

const char* toolOf(LocalModel::Kind kind) {
    switch (kind) {
        case LocalModel::Kind::ollama:
            return LinuxLocalModels::kOllamaTool;
        case LocalModel::Kind::lmStudio:
            return LinuxLocalModels::kLMStudioTool;
        case LocalModel::Kind::huggingFace:
        case LocalModel::Kind::torch:
            return LinuxLocalModels::kMLCachesTool;
    }
    // Reached only by a value outside the cases above; without it such a value would run off the
    // end of the function.
    return LinuxLocalModels::kMLCachesTool;
}

}  // namespace

bool LinuxLocalModels::ollamaStoreExists(const std::string& home, const Environment& environment) {
    // Located exactly as the inventory locates it, so the server is asked
    // whenever that store can hold models.
    struct stat st {};
    // A stat that fails for whatever reason, a denied directory included, reads as no store, and
    // the server is then not asked.
    return ::stat(LocalModelStore::ollamaLocation(home, environment).c_str(), &st) == 0;
}

LinuxLocalModels::Loaded LinuxLocalModels::load(const std::string& home,
                                                const Environment& environment,
                                                const FileScanEngine::Selection& selection) {
    std::set<std::string> loaded;
    if (ollamaStoreExists(home, environment)) {
        loaded = LinuxOllamaProbe::loadedNames();
    }
    Loaded result;
    result.inventory = LocalModelStore::inventory(home, environment, loaded);
    result.rows = rows(result.inventory, selection);
    return result;
}

std::vector<FileScanSnapshot> LinuxLocalModels::rows(const LocalModelInventory& inventory,
                                                     const FileScanEngine::Selection& selection) {
    std::vector<FileScanSnapshot> rows;
    rows.reserve(inventory.models.size());
    for (const auto& model : inventory.models) {
        FileScanRule rule(ruleID(model.id), toolOf(model.kind), model.name, model.summary(),
                          model.privatePaths, false, model.isActionable);
        auto choice = selection.find(rule.id);
        // A saved choice of true is not enough: a model that is not actionable stays unselected,
        // and so does one with no entry in the selection.
        bool selected = choice != selection.end() && choice->second && model.isActionable;
        // The rule is moved from here, so its id has to be looked up in the selection before this
        // line.
        rows.emplace_back(std::move(rule), model.privatePaths, model.logicalBytes, selected);
    }
    return rows;
}

std::optional<std::string> LinuxLocalModels::modelID(std::string_view ruleID) {
    constexpr std::string_view prefix = "model.";
    // The length test refuses the bare prefix: "model." has 6 characters and gives nothing, while
    // "model.x" gives "x".
    if (ruleID.size() <= prefix.size() || ruleID.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    return std::string(ruleID.substr(prefix.size()));
}

}  // namespace quorvel
