// What a scan reads back from the home: the last scan's cache file, as the
// main window does at launch, and an Ollama manifest, as the model store does.
#include <set>
#include <string>

#include "core/CredentialProtection.hpp"
#include "core/LocalModelStore.hpp"
#include "fuzz/FuzzTarget.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "platform/Dates.hpp"
#include "platform/Paths.hpp"

using namespace quorvel;

namespace {

// The digest of the one blob the store holds; a manifest may name it.
constexpr const char* kBlobDigest =
    "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// The store of the scratch home, with that blob, made once.
const std::string& ollamaStore() {
    static const std::string store = [] {
        const std::string root = fuzz::scratchFolder() + "/.ollama/models";
        std::string blob = kBlobDigest;
        blob[6] = '-';
        fuzz::writeFile(root + "/blobs/" + blob, std::string(4096, 'w'));
        return CredentialProtection::canonical(root);
    }();
    return store;
}

void scanCache(std::string_view text) {
    const std::string& home = fuzz::scratchFolder();
    fuzz::writeFile(LinuxScanCache::filePath(home), text);
    auto cached = LinuxScanCache::load(home);
    if (!cached) {
        return;
    }
    (void)LinuxScanCache::relativeAge(cached->savedAt, Date::now());
    (void)LinuxScanCache::relativeAge(Date::now(), cached->savedAt);
}

// Whatever a manifest names, removing its model deletes nothing outside the
// store.
void ollamaManifest(std::string_view text) {
    const std::string& store = ollamaStore();
    fuzz::writeFile(store + "/manifests/registry.ollama.ai/library/fuzz/latest", text);
    const LocalModelInventory inventory =
        LocalModelStore::inventory(fuzz::scratchFolder(), Environment{}, {});
    std::set<std::string> ids;
    for (const LocalModel& model : inventory.models) {
        ids.insert(model.id);
    }
    for (const std::string& file : inventory.plan(ids).files) {
        if (!paths::isInsideOrEqual(file, store)) {
            fuzz::fail("a model's files lie inside its store");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    scanCache(text);
    ollamaManifest(text);
    return 0;
}
