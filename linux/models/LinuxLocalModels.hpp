#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileScanEngine.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// The local AI models as scan rows: one row per model, rule id "model." + the
// model id, tool kOllamaTool, kLMStudioTool or kMLCachesTool (Hugging Face
// and torch), never selected by default, and never selected at all when the
// model is loaded in Ollama.
struct LinuxLocalModels {
    static constexpr const char* kOllamaTool = "Ollama";
    static constexpr const char* kLMStudioTool = "LM Studio";
    static constexpr const char* kMLCachesTool = "ML Caches";
    static constexpr std::array<const char*, 3> kTools = {kOllamaTool, kLMStudioTool,
                                                          kMLCachesTool};

    struct Loaded {
        LocalModelInventory inventory;
        std::vector<FileScanSnapshot> rows;
    };

    // Reads every model store. When an Ollama store exists, asks the local
    // server (1 second at most) which models it has loaded; otherwise the
    // server is not contacted. Blocking; never throws.
    static Loaded load(const std::string& home, const Environment& environment,
                       const FileScanEngine::Selection& selection);

    // One row per model of the inventory, in its order; selection by rule id.
    static std::vector<FileScanSnapshot> rows(const LocalModelInventory& inventory,
                                              const FileScanEngine::Selection& selection);

    // The model id of a model row's rule id: what follows "model.", when that
    // is not empty.
    static std::optional<std::string> modelID(std::string_view ruleID);

    // The rule id of a model's row.
    static std::string ruleID(const std::string& modelID) { return "model." + modelID; }

private:
    static bool ollamaStoreExists(const std::string& home, const Environment& environment);
};

}  // namespace quorvel
