#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// One locally stored AI model, as read from its store by LocalModelStore.
// Identity is id. Sizes are allocated bytes of the model's blobs: content
// files identified so that two paths to the same data count once.
struct LocalModel {
    enum class Kind { ollama, lmStudio, huggingFace, torch };

    std::string id;  // store prefix ("ollama:", "lmstudio:", "hf:", "torch:") + a path
    Kind kind = Kind::ollama;
    std::string name;                 // display name, unique within its inventory
    std::string activity;             // "<phrase> yyyy-MM-dd": when the model last changed
    std::string rebuildHint;          // how to get it back after deletion
    std::int64_t logicalBytes = 0;    // every blob it references
    std::int64_t exclusiveBytes = 0;  // the blobs no other model references
    std::map<std::string, std::int64_t> referencedBlobs;  // blob key -> bytes
    std::vector<std::string> privatePaths;  // what belongs to this model alone (one entry)
    std::string storeRoot;     // store folder it was found in (Hugging Face: the repository)
    bool isActionable = true;  // false for an Ollama model the server has loaded
    std::optional<std::string> ollamaTag;  // "model:tag" for Ollama models

    // A byte count in decimal units: "999 B", "1.0 KB", "123 MB" (one decimal
    // below 10 of a unit), independent of the locale.
    static std::string format(std::int64_t bytes);

    // The row's one-line description: sizes and activity, or that the model is
    // loaded in Ollama.
    std::string summary() const;

    friend bool operator==(const LocalModel&, const LocalModel&) = default;
};

// "ollama", "lmStudio", "huggingFace", "torch".
std::string_view toString(LocalModel::Kind kind);
std::optional<LocalModel::Kind> localModelKindFromString(std::string_view text);

}  // namespace quorvel
