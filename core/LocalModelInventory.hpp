#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/LocalModel.hpp"

namespace quorvel {

// What removing a set of models frees: their private paths and the blobs no
// kept model still uses. Credential files are never part of it.
struct LocalModelDeletionPlan {
    std::vector<std::string> files;        // no duplicates, ascending text order
    std::int64_t reclaimableBytes = 0;     // allocated bytes of the freed blobs
    std::vector<std::string> ollamaTags;   // tags of the chosen Ollama models, ascending
    std::vector<std::string> otherFiles;   // members of files in no Ollama store
    std::vector<std::string> ollamaFiles;  // members of files inside an Ollama store
    // For every member of files, the store root of the model it is removed
    // for; the removal refuses a file that is not inside (or equal to) it.
    std::map<std::string, std::string> storeRoots;

    friend bool operator==(const LocalModelDeletionPlan&, const LocalModelDeletionPlan&) = default;
};

// One read of every model store (LocalModelStore::inventory).
struct LocalModelInventory {
    std::string home;                              // standardized home folder that was read
    std::vector<LocalModel> models;                // Ollama, LM Studio, Hugging Face, torch
    std::int64_t uniqueBytes = 0;                  // every distinct blob once
    std::map<std::string, std::string> blobPaths;  // blob key -> the file holding it

    // The plan for removing the actionable models among ids; other ids are
    // ignored. Pure apart from the credential guard's path queries.
    LocalModelDeletionPlan plan(const std::set<std::string>& ids) const;

    friend bool operator==(const LocalModelInventory&, const LocalModelInventory&) = default;
};

}  // namespace quorvel
