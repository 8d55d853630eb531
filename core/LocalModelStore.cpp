#include "core/LocalModelStore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/ByteCount.hpp"
#include "core/CredentialProtection.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"

namespace quorvel {

namespace {

// A failing query counts as "not a link".
bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isExistingFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Allocated bytes of a regular file (links followed): blocks × 512, or the
// length when the file system reports no blocks; 0 for anything else.
std::int64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return storedBytes(static_cast<std::int64_t>(st.st_blocks),
                       static_cast<std::int64_t>(st.st_size));
}

// "inode:<device>:<inode>" of a regular file (links followed).
std::optional<std::string> inodeKey(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return "inode:" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// Modification time in seconds since 1970; nothing when it cannot be read.
std::optional<std::time_t> modificationDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_mtim.tv_sec;
}

// yyyy-MM-dd in UTC; an unknown date reads as the distant past.
std::string dateText(std::optional<std::time_t> date) {
    struct tm parts {};
    if (!date || ::gmtime_r(&*date, &parts) == nullptr) {
        return "0001-01-01";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::optional<std::time_t> later(std::optional<std::time_t> a, std::optional<std::time_t> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::max(*a, *b);
}

// Lower-cased text after the last "." of the last component ("" without one).
std::string extensionOf(const std::string& path) {
    std::string name = paths::lastComponent(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext;
}

const std::set<std::string>& weightExtensions() {
    static const std::set<std::string> extensions = {
        "gguf", "ggml", "bin", "safetensors", "pt", "pth", "ckpt", "onnx",
    };
    return extensions;
}

// What remains of path after "prefix/"; path itself when it does not start so.
std::string relativeTo(const std::string& path, const std::string& prefix) {
    std::string head = prefix == "/" ? prefix : prefix + "/";
    if (path.size() > head.size() && path.compare(0, head.size(), head) == 0) {
        return path.substr(head.size());
    }
    return path;
}

std::optional<std::string> envValue(const Environment& environment, const char* name,
                                    bool allowEmpty) {
    auto found = environment.find(name);
    if (found == environment.end() || (!allowEmpty && found->second.empty())) {
        return std::nullopt;
    }
    return found->second;
}

// "sha256:" and 64 lower-case hexadecimal digits: the only digest form whose
// blob file name cannot leave the store's blobs folder.
bool isLayerDigest(const std::string& digest) {
    static constexpr std::string_view prefix = "sha256:";
    if (digest.size() != prefix.size() + 64 || digest.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(digest.begin() + prefix.size(), digest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

constexpr const char* kDefaultOllamaRegistry = "registry.ollama.ai";

}  // namespace

bool LocalModelStore::isWeight(const std::string& name) {
    return weightExtensions().count(extensionOf(name)) > 0;
}

std::string LocalModelStore::environmentFolder(const std::string& value, const std::string& home) {
    if (value == "~") {
        return paths::standardize(home);
    }
    if (value.rfind("~/", 0) == 0) {
        return paths::standardize(paths::join(home, value.substr(2)));
    }
    if (!value.empty() && value[0] == '/') {
        return paths::standardize(value);
    }
    return paths::standardize(paths::join(home, value));
}

std::string LocalModelStore::ollamaLocation(const std::string& home,
                                            const Environment& environment) {
    if (auto value = envValue(environment, "OLLAMA_MODELS", true)) {
        return environmentFolder(*value, home);
    }
    return paths::join(home, ".ollama/models");
}

std::string LocalModelStore::cacheHome(const Environment& environment, const std::string& home) {
    if (auto value = envValue(environment, "XDG_CACHE_HOME", false)) {
        return environmentFolder(*value, home);
    }
    return paths::join(home, ".cache");
}

std::optional<std::string> LocalModelStore::root(const std::optional<std::string>& preferred,
                                                 const std::string& fallback,
                                                 const std::string& home) {
    std::string candidate = preferred ? environmentFolder(*preferred, home) : fallback;
    std::string canonical = CredentialProtection::canonical(candidate);
    if (CredentialProtection::isCredentialLocation(canonical, home) ||
        CredentialProtection::isCredentialLocation(candidate, home)) {
        return std::nullopt;
    }
    if (!isExistingFolder(canonical)) {
        return std::nullopt;
    }
    return canonical;
}

std::optional<std::vector<std::string>> LocalModelStore::regularFiles(const std::string& folder) {
    if (isSymlink(folder) || !isExistingFolder(folder)) {
        return std::nullopt;
    }
    auto top = paths::listFolder(folder);
    if (!top) {
        return std::nullopt;
    }
    struct Frame {
        std::string folder;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({folder, std::move(*top)});
    std::vector<std::string> files;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            stack.pop_back();
            continue;
        }
        const std::string& name = frame.names[frame.next++];
        if (name.empty() || name[0] == '.') {
            continue;
        }
        std::string path = paths::join(frame.folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            continue;
        }
        bool candidate = isWeight(name) || S_ISREG(st.st_mode);
        if (S_ISDIR(st.st_mode)) {
            if (auto names = paths::listFolder(path)) {
                stack.push_back({std::move(path), std::move(*names)});
            }
            continue;
        }
        if (candidate && exists(path)) {
            files.push_back(std::move(path));
        }
    }
    return files;
}

std::optional<LocalModelStore::FileBlob> LocalModelStore::fileBlob(const std::string& file,
                                                                   const std::string& store) {
    std::string canonical = CredentialProtection::canonical(file);
    std::string storeCanonical = CredentialProtection::canonical(store);
    if (!paths::isInsideOrEqual(canonical, storeCanonical)) {
        return std::nullopt;
    }
    if (CredentialProtection::isCredentialLocation(canonical) ||
        CredentialProtection::isHuggingFaceToken(canonical) ||
        CredentialProtection::extraBasenames().count(paths::lastComponent(canonical)) > 0) {
        return std::nullopt;
    }
    auto key = inodeKey(canonical);
    if (!key) {
        return std::nullopt;
    }
    return FileBlob{*key, allocatedBytes(canonical), canonical};
}

std::optional<std::vector<std::string>> LocalModelStore::layerDigests(const std::string& manifest) {
    auto contents = privatefiles::readRegularFile(manifest, kManifestLimit);
    if (!contents) {
        return std::nullopt;
    }
    nlohmann::json document = json::tryParse(*contents).value_or(nullptr);
    if (!document.is_object()) {
        return std::nullopt;
    }
    std::set<std::string> digests;
    auto take = [&](const nlohmann::json& holder) {
        if (!holder.is_object()) {
            return;
        }
        auto digest = holder.find("digest");
        if (digest != holder.end() && digest->is_string() &&
            isLayerDigest(digest->get<std::string>())) {
            digests.insert(digest->get<std::string>());
        }
    };
    if (auto config = document.find("config"); config != document.end()) {
        take(*config);
    }
    if (auto layers = document.find("layers"); layers != document.end() && layers->is_array()) {
        for (const auto& layer : *layers) {
            take(layer);
        }
    }
    if (digests.empty()) {
        return std::nullopt;
    }
    return std::vector<std::string>(digests.begin(), digests.end());
}

std::string LocalModelStore::ollamaTag(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        std::string part =
            relative.substr(start, slash == std::string::npos ? slash : slash - start);
        if (!part.empty()) {
            parts.push_back(std::move(part));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (parts.size() < 2) {
        return relative;
    }
    std::size_t n = parts.size();
    const std::string& tag = parts[n - 1];
    const std::string& model = parts[n - 2];
    std::string space = n >= 3 ? parts[n - 3] : "library";
    std::string registry;
    for (std::size_t i = 0; i + 3 < n; ++i) {
        registry += (registry.empty() ? "" : "/") + parts[i];
    }
    // Only the default registry is left out: a model pulled from another one
    // keeps its host, which is how the server itself names it.
    if (!registry.empty() && registry != kDefaultOllamaRegistry) {
        return registry + "/" + space + "/" + model + ":" + tag;
    }
    if (space == "library") {
        return model + ":" + tag;
    }
    return space + "/" + model + ":" + tag;
}

std::string LocalModelStore::huggingFaceName(const std::string& folderName) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t sep = folderName.find("--", start);
        if (sep == std::string::npos) {
            parts.push_back(folderName.substr(start));
            break;
        }
        parts.push_back(folderName.substr(start, sep - start));
        start = sep + 2;
    }
    if (parts.size() < 3 || parts[0] != "models") {
        return folderName;
    }
    std::string rest;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        rest += (i > 2 ? "--" : "") + parts[i];
    }
    return parts[1] + "/" + rest;
}

std::vector<LocalModelStore::Draft> LocalModelStore::ollamaDrafts(
    const std::string& home, const Environment& environment, const std::set<std::string>& loaded) {
    std::vector<Draft> drafts;
    auto storeRoot = root(envValue(environment, "OLLAMA_MODELS", true),
                          paths::join(home, ".ollama/models"), home);
    if (!storeRoot) {
        return drafts;
    }
    std::string manifests = paths::join(*storeRoot, "manifests");
    auto files = regularFiles(manifests);
    if (!files) {
        return drafts;
    }
    std::string blobsFolder = paths::join(*storeRoot, "blobs");
    for (const auto& manifest : *files) {
        auto digests = layerDigests(manifest);
        if (!digests) {
            continue;
        }
        std::string tag = ollamaTag(relativeTo(manifest, manifests));
        Draft draft{.id = "ollama:" + manifest,
                    .kind = LocalModel::Kind::ollama,
                    .name = tag,
                    .activity = "Pulled or changed " + dateText(modificationDate(manifest)),
                    .rebuildHint = "ollama pull " + tag,
                    .blobs = {},
                    .privatePaths = {manifest},
                    .storeRoot = *storeRoot,
                    .actionable = loaded.count(tag) == 0,
                    .ollamaTag = tag};
        for (const auto& digest : *digests) {
            std::string fileName = digest;
            std::replace(fileName.begin(), fileName.end(), ':', '-');
            std::string blob = paths::join(blobsFolder, fileName);
            draft.blobs["ollama:" + digest] = Blob{allocatedBytes(blob), blob};
        }
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

void LocalModelStore::walkModels(const std::string& folder, const std::string& store,
                                 std::vector<Draft>& drafts) {
    if (isSymlink(folder) || !isExistingFolder(folder)) {
        return;
    }
    auto names = paths::listFolder(folder);
    if (!names) {
        return;
    }
    std::vector<std::string> weights;
    for (const auto& name : *names) {
        std::string path = paths::join(folder, name);
        if (isWeight(name) && !isSymlink(path)) {
            weights.push_back(std::move(path));
        }
    }
    if (weights.empty()) {
        for (const auto& name : *names) {
            std::string path = paths::join(folder, name);
            if (!isSymlink(path) && isExistingFolder(path)) {
                walkModels(path, store, drafts);
            }
        }
        return;
    }
    Draft draft{.id = "lmstudio:" + folder,
                .kind = LocalModel::Kind::lmStudio,
                .name = relativeTo(folder, store),
                .activity = "Folder changed " + dateText(modificationDate(folder)),
                .rebuildHint = "Download again from My Models in LM Studio.",
                .blobs = {},
                .privatePaths = {folder},
                .storeRoot = store,
                .actionable = true,
                .ollamaTag = std::nullopt};
    for (const auto& weight : weights) {
        if (auto blob = fileBlob(weight, store)) {
            draft.blobs[blob->id] = Blob{blob->bytes, blob->path};
        }
    }
    drafts.push_back(std::move(draft));
}

std::vector<LocalModelStore::Draft> LocalModelStore::lmStudioDrafts(
    const std::string& home, const Environment& environment) {
    std::vector<Draft> drafts;
    std::vector<std::string> seen;
    for (const auto& candidate : {paths::join(home, ".lmstudio/models"),
                                  paths::join(cacheHome(environment, home), "lm-studio/models")}) {
        auto storeRoot = root(candidate, candidate, home);
        // Two locations that resolve to one folder are read once.
        if (!storeRoot || std::find(seen.begin(), seen.end(), *storeRoot) != seen.end()) {
            continue;
        }
        seen.push_back(*storeRoot);
        walkModels(*storeRoot, *storeRoot, drafts);
    }
    return drafts;
}

void LocalModelStore::huggingFaceSnapshots(const std::string& repo, const std::string& home,
                                           std::vector<Draft>& drafts) {
    auto entries = paths::listFolder(paths::join(repo, "snapshots"));
    if (!entries) {
        return;
    }
    std::vector<std::string> snapshots;
    for (const auto& name : *entries) {
        std::string path = paths::join(paths::join(repo, "snapshots"), name);
        if (!isSymlink(path) && isExistingFolder(path)) {
            snapshots.push_back(name);
        }
    }
    std::stable_sort(snapshots.begin(), snapshots.end());
    std::string repoName = huggingFaceName(paths::lastComponent(repo));
    std::string blobsFolder = CredentialProtection::canonical(paths::join(repo, "blobs"));
    for (const auto& revision : snapshots) {
        std::string snapshot = paths::join(paths::join(repo, "snapshots"), revision);
        if (CredentialProtection::isCredentialLocation(snapshot, home)) {
            continue;
        }
        std::optional<std::time_t> latest = modificationDate(snapshot);
        std::map<std::string, Blob> blobs;
        for (const auto& name : paths::listFolder(snapshot).value_or(std::vector<std::string>{})) {
            std::string entry = paths::join(snapshot, name);
            std::string target = CredentialProtection::canonical(entry);
            std::optional<FileBlob> blob;
            if (isSymlink(entry)) {
                if (!paths::isInsideOrEqual(target, blobsFolder)) {
                    continue;
                }
                blob = fileBlob(target, repo);
                if (!blob) {
                    continue;
                }
            } else {
                blob = fileBlob(entry, repo);
            }
            if (blob) {
                blobs[blob->id] = Blob{blob->bytes, blob->path};
            }
            latest = later(latest, modificationDate(target));
        }
        std::string name =
            snapshots.size() == 1 ? repoName : repoName + "@" + revision.substr(0, 8);
        drafts.push_back(Draft{
            .id = "hf:" + snapshot,
            .kind = LocalModel::Kind::huggingFace,
            .name = name,
            .activity = "Downloaded " + dateText(latest),
            .rebuildHint = "Re-downloads on the next load. huggingface-cli download " + repoName,
            .blobs = std::move(blobs),
            .privatePaths = {snapshot},
            .storeRoot = repo,
            .actionable = true,
            .ollamaTag = std::nullopt});
    }
}

std::vector<LocalModelStore::Draft> LocalModelStore::huggingFaceDrafts(
    const std::string& home, const Environment& environment) {
    std::vector<std::string> candidates;
    if (auto hubCache = envValue(environment, "HUGGINGFACE_HUB_CACHE", false)) {
        candidates.push_back(environmentFolder(*hubCache, home));
    } else if (auto hfHome = envValue(environment, "HF_HOME", false)) {
        candidates.push_back(paths::join(environmentFolder(*hfHome, home), "hub"));
    } else {
        candidates.push_back(paths::join(home, ".cache/huggingface"));
        candidates.push_back(paths::join(home, "Library/Caches/huggingface"));
    }
    std::vector<Draft> drafts;
    std::vector<std::string> seen;
    for (const auto& candidate : candidates) {
        std::string hub = paths::join(candidate, "hub");
        std::string base = ::access(hub.c_str(), F_OK) == 0 || isSymlink(hub) ? hub : candidate;
        std::string resolved = CredentialProtection::canonical(base);
        if (std::find(seen.begin(), seen.end(), resolved) != seen.end()) {
            continue;
        }
        seen.push_back(resolved);
        auto entries = paths::listFolder(base);
        if (!entries) {
            continue;
        }
        for (const auto& name : *entries) {
            std::string repo = paths::join(base, name);
            if (name.rfind("models--", 0) != 0 || isSymlink(repo) || !isExistingFolder(repo) ||
                CredentialProtection::isCredentialLocation(repo, home)) {
                continue;
            }
            huggingFaceSnapshots(repo, home, drafts);
        }
    }
    return drafts;
}

std::vector<LocalModelStore::Draft> LocalModelStore::torchDrafts(const std::string& home,
                                                                 const Environment& environment) {
    std::vector<std::pair<std::optional<std::string>, std::string>> candidates;
    if (auto torchHome = envValue(environment, "TORCH_HOME", false)) {
        candidates.emplace_back(*torchHome, home);
    } else {
        for (const auto& path :
             {paths::join(home, ".cache/torch"), paths::join(home, "Library/Caches/torch")}) {
            candidates.emplace_back(path, path);
        }
    }
    const std::string hint = "torch.hub / torchvision weights re-download when needed.";
    std::vector<Draft> drafts;
    std::vector<std::string> seen;
    for (const auto& [preferred, fallback] : candidates) {
        auto storeRoot = root(preferred, fallback, home);
        if (!storeRoot || std::find(seen.begin(), seen.end(), *storeRoot) != seen.end()) {
            continue;
        }
        seen.push_back(*storeRoot);
        for (const char* sub : {"hub/checkpoints", "checkpoints"}) {
            std::string folder = paths::join(*storeRoot, sub);
            for (const auto& name :
                 paths::listFolder(folder).value_or(std::vector<std::string>{})) {
                std::string file = paths::join(folder, name);
                if (!isWeight(name) || isSymlink(file)) {
                    continue;
                }
                auto blob = fileBlob(file, *storeRoot);
                if (!blob) {
                    continue;
                }
                drafts.push_back(Draft{.id = "torch:" + file,
                                       .kind = LocalModel::Kind::torch,
                                       .name = name,
                                       .activity = "Downloaded " + dateText(modificationDate(file)),
                                       .rebuildHint = hint,
                                       .blobs = {{blob->id, Blob{blob->bytes, blob->path}}},
                                       .privatePaths = {file},
                                       .storeRoot = *storeRoot,
                                       .actionable = true,
                                       .ollamaTag = std::nullopt});
            }
        }
        std::string hub = paths::join(*storeRoot, "hub");
        for (const auto& name : paths::listFolder(hub).value_or(std::vector<std::string>{})) {
            std::string folder = paths::join(hub, name);
            if (name == "checkpoints" || isSymlink(folder) || !isExistingFolder(folder)) {
                continue;
            }
            std::map<std::string, Blob> blobs;
            for (const auto& file : regularFiles(folder).value_or(std::vector<std::string>{})) {
                if (auto blob = fileBlob(file, *storeRoot)) {
                    blobs[blob->id] = Blob{blob->bytes, blob->path};
                }
            }
            if (blobs.empty()) {
                continue;
            }
            drafts.push_back(Draft{.id = "torch:" + folder,
                                   .kind = LocalModel::Kind::torch,
                                   .name = name,
                                   .activity = "Downloaded " + dateText(modificationDate(folder)),
                                   .rebuildHint = hint,
                                   .blobs = std::move(blobs),
                                   .privatePaths = {folder},
                                   .storeRoot = *storeRoot,
                                   .actionable = true,
                                   .ollamaTag = std::nullopt});
        }
    }
    return drafts;
}

LocalModelInventory LocalModelStore::inventory(const std::string& home,
                                               const Environment& environment,
                                               const std::set<std::string>& loadedOllamaNames) {
    std::string standardHome = paths::standardize(home);
    std::vector<Draft> drafts = ollamaDrafts(standardHome, environment, loadedOllamaNames);
    for (auto* reader : {&lmStudioDrafts, &huggingFaceDrafts, &torchDrafts}) {
        auto more = reader(standardHome, environment);
        std::move(more.begin(), more.end(), std::back_inserter(drafts));
    }

    LocalModelInventory inventory;
    inventory.home = standardHome;
    std::map<std::string, std::int64_t> sizes;
    std::map<std::string, int> owners;
    for (const auto& draft : drafts) {
        for (const auto& [key, blob] : draft.blobs) {
            sizes[key] = blob.bytes;
            if (blob.path) {
                inventory.blobPaths[key] = *blob.path;
            }
            owners[key] += 1;
        }
    }
    std::map<std::string, int> nameUses;
    for (auto& draft : drafts) {
        LocalModel model;
        for (const auto& [key, blob] : draft.blobs) {
            model.logicalBytes = addBytes(model.logicalBytes, blob.bytes);
            if (owners[key] == 1) {
                model.exclusiveBytes = addBytes(model.exclusiveBytes, sizes[key]);
            }
            model.referencedBlobs[key] = blob.bytes;
        }
        int uses = ++nameUses[draft.name];
        model.id = std::move(draft.id);
        model.kind = draft.kind;
        model.name = uses == 1 ? draft.name : draft.name + " (" + std::to_string(uses) + ")";
        model.activity = std::move(draft.activity);
        model.rebuildHint = std::move(draft.rebuildHint);
        model.privatePaths = std::move(draft.privatePaths);
        model.storeRoot = std::move(draft.storeRoot);
        model.isActionable = draft.actionable;
        model.ollamaTag = std::move(draft.ollamaTag);
        inventory.models.push_back(std::move(model));
    }
    for (const auto& [key, bytes] : sizes) {
        inventory.uniqueBytes = addBytes(inventory.uniqueBytes, bytes);
    }
    return inventory;
}

}  // namespace quorvel
