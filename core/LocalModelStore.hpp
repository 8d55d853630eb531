#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/LocalModel.hpp"
#include "core/LocalModelInventory.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// Reads the model stores of Ollama, LM Studio, the Hugging Face hub cache and
// the torch hub cache, read-only. Nothing here fails: what cannot be read is
// left out. Sizes come from one file status per file; only the small Ollama
// manifests are ever read.
struct LocalModelStore {
    // Every model of the four stores under home, located through OLLAMA_MODELS,
    // XDG_CACHE_HOME, HUGGINGFACE_HUB_CACHE, HF_HOME and TORCH_HOME of
    // environment. Ollama models named in loadedOllamaNames are in the
    // inventory but not actionable. Blocking file-system work; safe to call
    // from several threads at once.
    static LocalModelInventory inventory(const std::string& home, const Environment& environment,
                                         const std::set<std::string>& loadedOllamaNames);

    // The folder the Ollama store is looked for in, before any check:
    // OLLAMA_MODELS when present (even empty), else ~/.ollama/models.
    static std::string ollamaLocation(const std::string& home, const Environment& environment);

    // A store location from the environment: "~" and "~/…" are the home
    // folder, an absolute path stays, anything else lies inside the home.
    static std::string environmentFolder(const std::string& value, const std::string& home);

    // Largest Ollama manifest that is read; a bigger file is no manifest.
    static constexpr std::int64_t kManifestLimit = 1024 * 1024;

private:
    struct Blob {
        std::int64_t bytes = 0;
        std::optional<std::string> path;
    };
    struct Draft {
        std::string id;
        LocalModel::Kind kind;
        std::string name;
        std::string activity;
        std::string rebuildHint;
        std::map<std::string, Blob> blobs;
        std::vector<std::string> privatePaths;
        std::string storeRoot;
        bool actionable = true;
        std::optional<std::string> ollamaTag;
    };
    struct FileBlob {
        std::string id;
        std::int64_t bytes;
        std::string path;
    };

    static std::vector<Draft> ollamaDrafts(const std::string& home, const Environment& environment,
                                           const std::set<std::string>& loaded);
    static std::vector<Draft> lmStudioDrafts(const std::string& home,
                                             const Environment& environment);
    static std::vector<Draft> huggingFaceDrafts(const std::string& home,
                                                const Environment& environment);
    static std::vector<Draft> torchDrafts(const std::string& home, const Environment& environment);
    static void huggingFaceSnapshots(const std::string& repo, const std::string& home,
                                     std::vector<Draft>& drafts);
    static void walkModels(const std::string& folder, const std::string& store,
                           std::vector<Draft>& drafts);

    static std::optional<std::string> root(const std::optional<std::string>& preferred,
                                           const std::string& fallback, const std::string& home);
    static std::string cacheHome(const Environment& environment, const std::string& home);
    static std::optional<std::vector<std::string>> regularFiles(const std::string& folder);
    static std::optional<FileBlob> fileBlob(const std::string& file, const std::string& store);
    static std::optional<std::vector<std::string>> layerDigests(const std::string& manifest);
    static std::string ollamaTag(const std::string& relative);
    static std::string huggingFaceName(const std::string& folderName);
    static bool isWeight(const std::string& name);
};

}  // namespace quorvel
