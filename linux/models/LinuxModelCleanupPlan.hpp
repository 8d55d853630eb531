#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvel {

// The files and Ollama tags that removing the selected models frees.
struct LinuxModelCleanupPlan {
    std::vector<std::string> files;  // model-private paths and freed blobs, ascending
    std::int64_t estimatedBytes = 0;
    std::vector<std::string> ollamaTags;   // deleted through the local server
    std::vector<std::string> ollamaFiles;  // members of files inside an Ollama store
    std::vector<std::string> otherFiles;   // the other members of files
    // The store root each member of files must lie in when it is removed.
    std::map<std::string, std::string> storeRoots;

    bool isEmpty() const { return files.empty() && ollamaTags.empty(); }
    static const LinuxModelCleanupPlan& empty() {
        static const LinuxModelCleanupPlan plan;
        return plan;
    }

    friend bool operator==(const LinuxModelCleanupPlan&, const LinuxModelCleanupPlan&) = default;
};

}  // namespace quorvel
