#include "core/LocalModelInventory.hpp"

#include <algorithm>

#include "core/ByteCount.hpp"
#include "core/CredentialProtection.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

LocalModelDeletionPlan LocalModelInventory::plan(const std::set<std::string>& ids) const {
    std::vector<const LocalModel*> chosen;
    std::set<std::string> keptKeys;
    for (const auto& model : models) {
        if (model.isActionable && ids.count(model.id) > 0) {
            chosen.push_back(&model);
        } else {
            for (const auto& [key, bytes] : model.referencedBlobs) {
                keptKeys.insert(key);
            }
        }
    }
    std::set<std::string> freedKeys;
    for (const LocalModel* model : chosen) {
        for (const auto& [key, bytes] : model->referencedBlobs) {
            if (keptKeys.count(key) == 0) {
                freedKeys.insert(key);
            }
        }
    }

    std::map<std::string, std::string> roots;  // path -> store root it is removed for
    std::vector<std::string> paths;
    for (const LocalModel* model : chosen) {
        for (const auto& path : model->privatePaths) {
            paths.push_back(path);
            roots.emplace(path, model->storeRoot);
        }
    }
    for (const auto& key : freedKeys) {
        auto found = blobPaths.find(key);
        if (found == blobPaths.end()) {
            continue;
        }
        const std::string& path = found->second;
        bool insidePrivate = false;
        for (const LocalModel* model : chosen) {
            for (const auto& own : model->privatePaths) {
                if (paths::isInsideOrEqual(path, own)) {
                    insidePrivate = true;
                }
            }
        }
        if (insidePrivate) {
            continue;
        }
        paths.push_back(path);
        // Blob paths are resolved; a store found through a link is not.
        for (const LocalModel* model : chosen) {
            if (model->referencedBlobs.count(key) > 0 &&
                (paths::isInsideOrEqual(path, model->storeRoot) ||
                 paths::isInsideOrEqual(path, CredentialProtection::canonical(model->storeRoot)))) {
                roots.emplace(path, model->storeRoot);
                break;
            }
        }
    }

    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    LocalModelDeletionPlan plan;
    for (const auto& path : paths) {
        if (CredentialProtection::isCredentialLocation(path, home) ||
            CredentialProtection::isHuggingFaceToken(path) ||
            CredentialProtection::extraBasenames().count(paths::lastComponent(path)) > 0) {
            continue;
        }
        plan.files.push_back(path);
        if (auto root = roots.find(path); root != roots.end()) {
            plan.storeRoots.emplace(path, root->second);
        }
    }

    std::map<std::string, std::int64_t> sizes;
    for (const auto& model : models) {
        for (const auto& [key, bytes] : model.referencedBlobs) {
            sizes[key] = bytes;
        }
    }
    for (const auto& key : freedKeys) {
        plan.reclaimableBytes = addBytes(plan.reclaimableBytes, sizes[key]);
    }

    for (const LocalModel* model : chosen) {
        if (model->ollamaTag) {
            plan.ollamaTags.push_back(*model->ollamaTag);
        }
    }
    std::sort(plan.ollamaTags.begin(), plan.ollamaTags.end());

    std::vector<std::string> ollamaRoots;
    for (const auto& model : models) {
        if (model.kind == LocalModel::Kind::ollama) {
            ollamaRoots.push_back(model.storeRoot);
        }
    }
    for (const auto& file : plan.files) {
        bool inOllama = std::any_of(ollamaRoots.begin(), ollamaRoots.end(), [&](const auto& root) {
            return paths::isInsideOrEqual(file, root);
        });
        (inOllama ? plan.ollamaFiles : plan.otherFiles).push_back(file);
    }
    return plan;
}

}  // namespace quorvel
