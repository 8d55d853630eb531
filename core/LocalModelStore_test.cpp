/*
 * Runs LocalModelStore::inventory against real files, links and manifests laid out under a
 * temporary home, and compares the result with what those files imply. A test first writes its
 * store, then sets modification times, since later writes would reset them, and takes the
 * inventory last. Expected sizes come from the files on disk rather than from the lengths written,
 * because a file system allocates whole blocks. The cases cover naming, sharing of blobs between
 * models and stores, locations taken from the environment, and links or digests that lead out of a
 * store.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/LocalModelStore.hpp"
#include "tests/support/ModelStores.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::allocatedBytes;
using testing::ollamaDigest;
using testing::OllamaStoreFixture;
using testing::TempHome;
using testing::writeData;

// The default environment is empty, so a test that passes none gets the default store locations
// below its own home, whatever the shell running the tests has set.
LocalModelInventory read(const TempHome& home, const Environment& environment = {},
                         const std::set<std::string>& loaded = {}) {
    return LocalModelStore::inventory(home.home(), environment, loaded);
}

// Returns the first model with that name, or null. The pointer leads into the inventory passed in,
// so that inventory must be a named variable that outlives it; a temporary would leave it
// dangling. Callers that dereference at once have asserted the name list before.
const LocalModel* find(const LocalModelInventory& inventory, const std::string& name) {
    for (const auto& model : inventory.models) {
        if (model.name == name) {
            return &model;
        }
    }
    return nullptr;
}

// Sorted, so that a comparison does not depend on the order in which stores and folders are read.
// Repeated names are kept. Tests about the order itself read inventory.models directly.
std::vector<std::string> names(const LocalModelInventory& inventory) {
    std::vector<std::string> out;
    for (const auto& model : inventory.models) {
        out.push_back(model.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Sets the time of a link itself, not of its target. ASSERT_EQ needs a function returning void,
// and on failure it leaves this helper only: the calling test goes on with the old time.
void setModificationTime(const std::string& path, std::time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Two tags share one large layer. It belongs to the logical size of both, to the exclusive size of
// neither, and once to the total of the inventory.
TEST(LocalModelStore, OllamaTagsShareLayersAndCountThemOnce) {
    TempHome home;
    OllamaStoreFixture store(home);
    std::string config8b = ollamaDigest('1'), configLatest = ollamaDigest('2');
    std::string shared = ollamaDigest('a'), only8b = ollamaDigest('b');
    for (const auto& [digest, bytes] : std::vector<std::pair<std::string, std::size_t>>{
             {config8b, 100}, {configLatest, 100}, {shared, 40000}, {only8b, 9000}}) {
        store.blob(digest, bytes);
    }
    // The shared layer is listed twice within this manifest as well, so a repeat inside one model
    // must not add to its size either.
    std::string manifest8b =
        store.manifest("registry.ollama.ai/library/llama3/8b", config8b, {shared, only8b, shared});
    store.manifest("registry.ollama.ai/library/llama3/latest", configLatest, {shared});
    // Exactly midnight UTC, so the day expected below holds for a date formatted in UTC; in a zone
    // west of it the same moment is still 2024-05-16.
    setModificationTime(manifest8b, 1715904000);  // 2024-05-17

    // Loaded models are given by their short tag, the same form as ollamaTag, not by the manifest
    // path with its registry host.
    auto inventory = read(home, {}, {"llama3:latest"});
    ASSERT_EQ(names(inventory), (std::vector<std::string>{"llama3:8b", "llama3:latest"}));
    const LocalModel& m8b = *find(inventory, "llama3:8b");
    const LocalModel& latest = *find(inventory, "llama3:latest");
    auto size = [&](const std::string& digest) { return allocatedBytes(store.blobPath(digest)); };

    EXPECT_EQ(m8b.id, "ollama:" + manifest8b);
    EXPECT_EQ(m8b.kind, LocalModel::Kind::ollama);
    EXPECT_EQ(m8b.ollamaTag, "llama3:8b");
    EXPECT_EQ(m8b.rebuildHint, "ollama pull llama3:8b");
    EXPECT_EQ(m8b.activity, "Pulled or changed 2024-05-17");
    // The manifest is the one path that belongs to this tag alone. Blobs are reported through
    // referencedBlobs and blobPaths, since another tag may need them.
    EXPECT_EQ(m8b.privatePaths, std::vector<std::string>{manifest8b});
    EXPECT_EQ(m8b.storeRoot, store.root());
    EXPECT_TRUE(m8b.isActionable);
    // Four digests are named, the config and three layers, but the repeated layer collapses to one
    // key: three entries.
    EXPECT_EQ(m8b.referencedBlobs.size(), 3u);
    EXPECT_EQ(m8b.referencedBlobs.at("ollama:" + shared), size(shared));
    EXPECT_EQ(m8b.logicalBytes, size(config8b) + size(shared) + size(only8b));
    // In written lengths the model holds 100 + 40000 + 9000 bytes, and 100 + 9000 of them are
    // exclusive: the 40000 drop out because llama3:latest refers to them too.
    EXPECT_EQ(m8b.exclusiveBytes, size(config8b) + size(only8b));

    // A loaded tag is still counted everywhere, but never offered for removal.
    EXPECT_FALSE(latest.isActionable);
    EXPECT_EQ(latest.logicalBytes, size(configLatest) + size(shared));
    // Adding the two logical sizes would count the shared layer twice. In written lengths the
    // total is 100 + 100 + 40000 + 9000 = 49200, not 49100 + 40100 = 89200.
    EXPECT_EQ(inventory.uniqueBytes,
              size(config8b) + size(configLatest) + size(shared) + size(only8b));
    EXPECT_EQ(inventory.blobPaths.at("ollama:" + shared), store.blobPath(shared));
    EXPECT_EQ(inventory.home, home.home());
}

// The last path part becomes the tag after a colon. The default registry host is dropped, and so
// is a leading "library" once no other host stands before it; a path of one part has no tag and
// stays as it is.
TEST(LocalModelStore, OllamaNamesFollowTheManifestPath) {
    TempHome home;
    OllamaStoreFixture store(home);
    std::string digest = ollamaDigest('c');
    store.blob(digest, 10);
    struct Case {
        const char* relative;
        const char* tag;
    } cases[] = {
        {"registry.ollama.ai/library/llama3/8b", "llama3:8b"},
        {"registry.ollama.ai/someone/coder/7b", "someone/coder:7b"},
        // Another registry keeps its host: the server names the model so.
        {"hf.co/someone/Some-GGUF/Q4_K_M", "hf.co/someone/Some-GGUF:Q4_K_M"},
        {"mirror.example/library/phi/mini", "mirror.example/library/phi:mini"},
        {"alone/qwen/1b", "alone/qwen:1b"},
        {"mistral/latest", "mistral:latest"},
        {"bare", "bare"},
    };
    for (const auto& c : cases) {
        // The manifests have no layers and share one config blob, which is enough for a model to
        // be listed.
        store.manifest(c.relative, digest, {});
    }
    auto inventory = read(home);
    ASSERT_EQ(inventory.models.size(), std::size(cases));
    for (const auto& c : cases) {
        const LocalModel* model = find(inventory, c.tag);
        ASSERT_NE(model, nullptr) << c.relative;
        EXPECT_EQ(model->ollamaTag, c.tag);
        // The id keeps the full manifest path even where the name is shortened, so two manifests
        // cannot end up with the same id.
        EXPECT_EQ(model->id, "ollama:" + store.root() + "/manifests/" + c.relative);
        // The one config blob is shared by all of them.
        EXPECT_EQ(model->exclusiveBytes, 0);
    }
}

// A manifest without one acceptable digest yields no model. Where at least one is acceptable, the
// model stays and just the bad entries are dropped.
TEST(LocalModelStore, BrokenAndHostileManifestsYieldNothingOutsideTheBlobsFolder) {
    TempHome home;
    OllamaStoreFixture store(home);
    std::string good = ollamaDigest('d'), missing = ollamaDigest('e');
    store.blob(good, 5000);
    // A file elsewhere in the home that a crafted digest tries to reach.
    std::string victim = writeData(home, "Documents/thesis.pdf", 4096);

    store.rawManifest("library/notjson/1", "this is not json");
    store.rawManifest("library/array/1", "[1,2,3]");
    // Valid JSON of the wrong shape: a config and a layer without a digest, and a layer that is a
    // number instead of an object. The reader has to get past such values without failing.
    store.rawManifest("library/nodigest/1", R"({"config":{"size":3},"layers":[{"size":1}, 7]})");
    // Besides the path traversal this holds near misses of a digest: a hyphen in place of the
    // colon, upper-case hex digits and another algorithm. None is accepted, so the manifest yields
    // no model.
    store.rawManifest("library/traversal/1",
                      R"({"config":{"digest":"sha256:../../../../Documents/thesis.pdf"},)"
                      R"("layers":[{"digest":"../../../Documents/thesis.pdf"},)"
                      R"({"digest":"sha256-)" +
                          std::string(64, 'd') +
                          R"("},)"
                          R"({"digest":"sha256:)" +
                          std::string(64, 'D') +
                          R"("},)"
                          R"({"digest":"md5:abc"}]})");
    // One manifest with three kinds of digest: a config whose blob exists, a crafted layer, and a
    // well-formed layer that has no blob file.
    std::string mixed =
        store.manifest("library/mixed/1", good, {"sha256:../../Documents/thesis.pdf", missing});
    // The padding alone is as long as the limit, and the JSON around it pushes the file over. Its
    // config digest is good, so the size is the one reason to leave it out.
    std::string huge = R"({"config":{"digest":")" + good + R"("},"pad":")" +
                       std::string(LocalModelStore::kManifestLimit, ' ') + R"("})";
    store.rawManifest("library/huge/1", huge);
    // This manifest would be accepted elsewhere; it is skipped because its path starts with a
    // hidden folder.
    store.rawManifest(".hidden/x/1", R"({"config":{"digest":")" + good + R"("}})");

    auto inventory = read(home);
    ASSERT_EQ(names(inventory), std::vector<std::string>{"mixed:1"});
    const LocalModel& model = inventory.models[0];
    EXPECT_EQ(model.privatePaths, std::vector<std::string>{mixed});
    // The missing layer stays in the model at size 0, the crafted one is gone.
    EXPECT_EQ(model.referencedBlobs, (std::map<std::string, std::int64_t>{
                                         {"ollama:" + good, allocatedBytes(store.blobPath(good))},
                                         {"ollama:" + missing, 0}}));
    for (const auto& [key, path] : inventory.blobPaths) {
        // A search with rfind from position 0 can match at the start alone, which makes it a
        // prefix test. The blob file name has a hyphen where the digest has a colon.
        EXPECT_EQ(path.rfind(store.root() + "/blobs/sha256-", 0), 0u) << path;
    }
}

// The three stores hold differently named models, so the names found tell which folder was read.
TEST(LocalModelStore, OllamaLocationFromTheEnvironment) {
    TempHome home;
    OllamaStoreFixture inHome(home, "relative-models");
    std::string digest = ollamaDigest('f');
    inHome.blob(digest, 10);
    inHome.manifest("library/here/1", digest, {});
    OllamaStoreFixture inCredentials(home, ".ssh/models");
    inCredentials.blob(digest, 10);
    inCredentials.manifest("library/secret/1", digest, {});
    OllamaStoreFixture fallback(home);
    fallback.blob(digest, 10);
    fallback.manifest("library/default/1", digest, {});

    // A variable that is present but leads nowhere usable gives an empty result. There is no
    // return to the default store, although that one exists here and holds a model.
    struct Case {
        std::optional<std::string> value;
        std::vector<std::string> names;
    } cases[] = {
        {std::nullopt, {"default:1"}},
        {"relative-models", {"here:1"}},
        {"~/relative-models", {"here:1"}},
        {home.path("relative-models"), {"here:1"}},
        {"", {}},  // the home folder itself is never a store
        {"~", {}},
        {".ssh/models", {}},  // nor a credential folder
        {"missing", {}},
    };
    for (const auto& c : cases) {
        Environment environment;
        // An unset variable must be left out of the map. Storing an empty string instead would
        // select the home folder, which is a different case in the table.
        if (c.value) {
            environment["OLLAMA_MODELS"] = *c.value;
        }
        EXPECT_EQ(names(read(home, environment)), c.names) << c.value.value_or("(unset)");
    }
    // The location is returned without a check: nothing was created at ~/x, and the path still
    // comes back expanded.
    EXPECT_EQ(LocalModelStore::ollamaLocation(home.home(), {{"OLLAMA_MODELS", "~/x"}}),
              home.path("x"));
    EXPECT_EQ(LocalModelStore::ollamaLocation(home.home(), {}), home.path(".ollama/models"));
}

// The first folder on a path that directly holds a regular weight file is the model, and the walk
// does not go below it: c/deeper.gguf is neither a model of its own nor part of a/b. The
// upper-case suffix shows that extensions match in any case.
TEST(LocalModelStore, LmStudioFoldersWithWeightsAreModels) {
    TempHome home;
    std::string a = writeData(home, ".lmstudio/models/a/b/model.GGUF", 8192);
    writeData(home, ".lmstudio/models/a/b/c/deeper.gguf", 4096);
    writeData(home, ".lmstudio/models/a/b/README.md", 4096);
    // Only linked weights: not a model, but the walk goes on below it.
    std::string target = writeData(home, "elsewhere/linked.gguf", 4096);
    home.symlink(target, ".lmstudio/models/links/linked.gguf");
    std::string nested = writeData(home, ".lmstudio/models/links/real/q.safetensors", 4096);
    // The store in the cache folder named by XDG_CACHE_HOME.
    std::string cached = writeData(home, "xdg-cache/lm-studio/models/org/m/x.bin", 4096);

    // XDG_CACHE_HOME adds a second LM Studio store here; the one in ~/.lmstudio is still read.
    auto inventory = read(home, {{"XDG_CACHE_HOME", home.path("xdg-cache")}});
    ASSERT_EQ(names(inventory), (std::vector<std::string>{"a/b", "links/real", "org/m"}));
    const LocalModel& ab = *find(inventory, "a/b");
    EXPECT_EQ(ab.id, "lmstudio:" + home.path(".lmstudio/models/a/b"));
    EXPECT_EQ(ab.kind, LocalModel::Kind::lmStudio);
    // The private path is the whole folder, while the size further down counts just the weights
    // directly in it, leaving out the README and the deeper file.
    EXPECT_EQ(ab.privatePaths, std::vector<std::string>{home.path(".lmstudio/models/a/b")});
    EXPECT_EQ(ab.storeRoot, home.path(".lmstudio/models"));
    EXPECT_EQ(ab.logicalBytes, allocatedBytes(a));  // only the weights directly in a/b
    EXPECT_EQ(ab.rebuildHint, "Download again from My Models in LM Studio.");
    // Just the prefix is compared, because the date is that of the test run.
    EXPECT_EQ(ab.activity.rfind("Folder changed ", 0), 0u);
    EXPECT_EQ(find(inventory, "links/real")->logicalBytes, allocatedBytes(nested));
    EXPECT_EQ(find(inventory, "org/m")->storeRoot, home.path("xdg-cache/lm-studio/models"));
    EXPECT_EQ(find(inventory, "org/m")->logicalBytes, allocatedBytes(cached));
}

// A model is otherwise named by its folder relative to the store. For the store root that would be
// empty, so the full path serves as the name.
TEST(LocalModelStore, WeightsDirectlyInTheLmStudioRootNameTheModelByTheRoot) {
    TempHome home;
    writeData(home, ".lmstudio/models/loose.gguf", 4096);
    auto inventory = read(home);
    ASSERT_EQ(inventory.models.size(), 1u);
    EXPECT_EQ(inventory.models[0].name, home.path(".lmstudio/models"));
}

// Both names lead to one inode, and the blob is keyed by it rather than by path. Each model has
// the full logical size, the total counts it once, and neither has exclusive bytes: removing one
// name leaves the data in place for the other.
TEST(LocalModelStore, HardLinkedWeightsAcrossStoresAreOneBlob) {
    TempHome home;
    std::string weight = writeData(home, ".lmstudio/models/org/m/w.safetensors", 16384);
    home.mkdirs(".cache/torch/hub/checkpoints");
    std::string linked = home.path(".cache/torch/hub/checkpoints/w.pth");
    // A hard link needs both names on one file system, which holds because both lie in the same
    // home.
    ASSERT_EQ(::link(weight.c_str(), linked.c_str()), 0);

    auto inventory = read(home);
    ASSERT_EQ(names(inventory), (std::vector<std::string>{"org/m", "w.pth"}));
    const LocalModel& lm = *find(inventory, "org/m");
    const LocalModel& torch = *find(inventory, "w.pth");
    EXPECT_EQ(lm.referencedBlobs, torch.referencedBlobs);
    EXPECT_EQ(lm.logicalBytes, allocatedBytes(weight));
    EXPECT_EQ(torch.logicalBytes, allocatedBytes(weight));
    EXPECT_EQ(lm.exclusiveBytes, 0);
    EXPECT_EQ(torch.exclusiveBytes, 0);
    EXPECT_EQ(inventory.uniqueBytes, allocatedBytes(weight));
    // The rest of the key depends on the file system, so just its prefix can be compared.
    EXPECT_EQ(lm.referencedBlobs.begin()->first.rfind("inode:", 0), 0u);
}

// A repository with several snapshots gives one model per snapshot, named with the first eight
// characters of the snapshot folder: rev00002x becomes org/name@rev00002. Files are sized by the
// blob they link to, so a blob used by two snapshots is shared between the models.
TEST(LocalModelStore, HuggingFaceSnapshotsLinkIntoTheRepositoryBlobs) {
    TempHome home;
    const std::string repo = ".cache/huggingface/hub/models--org--name";
    std::string blob = writeData(home, repo + "/blobs/aaaa", 8192);
    std::string other = writeData(home, repo + "/blobs/bbbb", 4096);
    std::string outside = writeData(home, "outside/weights.bin", 4096);
    home.symlink("../../blobs/aaaa", repo + "/snapshots/rev00002x/model.safetensors");
    home.symlink("../../blobs/bbbb", repo + "/snapshots/rev00002x/config.json");
    home.symlink(outside, repo + "/snapshots/rev00002x/stray.bin");
    home.symlink("../../blobs/aaaa", repo + "/snapshots/rev00001x/model.safetensors");
    std::string direct = writeData(home, repo + "/snapshots/rev00001x/own.bin", 4096);
    // A snapshot is not searched below its top level, so this file is missing from the size
    // expected for rev00001x.
    writeData(home, repo + "/snapshots/rev00001x/sub/ignored.bin", 4096);
    setModificationTime(blob, 1700000000);     // 2023-11-14
    setModificationTime(other, 1710000000);    // 2024-03-09
    setModificationTime(outside, 1800000000);  // a link out of the blobs counts no date
    // Set after the links are made, since adding an entry renews the time of the folder. The value
    // lies in 2020 and must not appear: the activity date comes from the blobs.
    setModificationTime(home.path(repo + "/snapshots/rev00002x"), 1600000000);
    // One snapshot only: the repository name alone.
    std::string single = ".cache/huggingface/hub/models--org--name--base";
    writeData(home, single + "/blobs/cccc", 4096);
    home.symlink("../../blobs/cccc", single + "/snapshots/main/w.bin");
    writeData(home, ".cache/huggingface/hub/models--gpt2/snapshots/x/w.bin", 4096);
    home.mkdirs(".cache/huggingface/hub/datasets--x--y/snapshots/z");

    auto inventory = read(home);
    ASSERT_EQ(names(inventory),
              (std::vector<std::string>{"models--gpt2", "org/name--base", "org/name@rev00001",
                                        "org/name@rev00002"}));
    const LocalModel& second = *find(inventory, "org/name@rev00002");
    const LocalModel& first = *find(inventory, "org/name@rev00001");
    EXPECT_EQ(second.id, "hf:" + home.path(repo + "/snapshots/rev00002x"));
    EXPECT_EQ(second.kind, LocalModel::Kind::huggingFace);
    EXPECT_EQ(second.storeRoot, home.path(repo));
    // The newer of the two linked blobs decides: 2024-03-09 rather than 2023-11-14. The stray
    // target, dated 2027, does not count.
    EXPECT_EQ(second.activity, "Downloaded 2024-03-09");
    EXPECT_EQ(second.rebuildHint,
              "Re-downloads on the next load. huggingface-cli download org/name");
    EXPECT_EQ(second.logicalBytes, allocatedBytes(blob) + allocatedBytes(other));
    // aaaa is also linked from rev00001x, so just bbbb is exclusive to this snapshot.
    EXPECT_EQ(second.exclusiveBytes, allocatedBytes(other));
    EXPECT_EQ(first.logicalBytes, allocatedBytes(blob) + allocatedBytes(direct));
    EXPECT_EQ(first.exclusiveBytes, allocatedBytes(direct));
    // The models come in snapshot-name order within their repository.
    auto position = [&](const std::string& name) {
        return std::find_if(inventory.models.begin(), inventory.models.end(),
                            [&](const LocalModel& m) { return m.name == name; });
    };
    EXPECT_LT(position("org/name@rev00001"), position("org/name@rev00002"));
    for (const auto& [key, path] : inventory.blobPaths) {
        EXPECT_NE(path, outside);
    }
}

// HUGGINGFACE_HUB_CACHE is used before HF_HOME, and the one chosen replaces the default folders.
// Unlike OLLAMA_MODELS, an empty value counts as unset and the next variable is tried.
// XDG_CACHE_HOME does not move this store: the repository below xdg is not found.
TEST(LocalModelStore, HuggingFaceLocationFromTheEnvironment) {
    TempHome home;
    // The repository is named after the folder it lies in, so a result shows its source. With a
    // single snapshot the name has no revision suffix.
    auto repoIn = [&](const std::string& hub, const std::string& name) {
        home.write(hub + "/models--org--" + name + "/snapshots/r/w.bin", "w");
    };
    repoIn("hubcache", "hubcache");
    repoIn("hfhome/hub", "hfhome");
    repoIn(".cache/huggingface/hub", "default");
    repoIn("Library/Caches/huggingface", "library");  // no "hub" inside: read directly
    repoIn("xdg/huggingface/hub", "xdg");
    struct Case {
        Environment environment;
        std::vector<std::string> names;
    } cases[] = {
        {{{"HUGGINGFACE_HUB_CACHE", "hubcache"}, {"HF_HOME", "hfhome"}}, {"org/hubcache"}},
        {{{"HUGGINGFACE_HUB_CACHE", ""}, {"HF_HOME", home.path("hfhome")}}, {"org/hfhome"}},
        {{{"XDG_CACHE_HOME", home.path("xdg")}}, {"org/default", "org/library"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(read(home, c.environment)), c.names);
    }
}

// A checkpoint is a model of one file, accepted by its extension. A hub repository is a model of
// its whole tree, code included, but without hidden folders such as .git; one without files is no
// model.
TEST(LocalModelStore, TorchCheckpointsAndHubRepositories) {
    TempHome home;
    std::string resnet = writeData(home, ".cache/torch/hub/checkpoints/resnet50.pth", 8192);
    std::string old = writeData(home, ".cache/torch/checkpoints/old.ckpt", 4096);
    writeData(home, ".cache/torch/hub/checkpoints/notes.txt", 4096);
    std::string code = writeData(home, ".cache/torch/hub/org_repo_main/hubconf.py", 4096);
    std::string weights = writeData(home, ".cache/torch/hub/org_repo_main/sub/w.bin", 4096);
    writeData(home, ".cache/torch/hub/org_repo_main/.git/HEAD", 4096);
    home.mkdirs(".cache/torch/hub/empty_repo");
    std::string moved = writeData(home, "torch-home/checkpoints/moved.pt", 4096);

    auto inventory = read(home);
    ASSERT_EQ(names(inventory),
              (std::vector<std::string>{"old.ckpt", "org_repo_main", "resnet50.pth"}));
    const LocalModel& checkpoint = *find(inventory, "resnet50.pth");
    EXPECT_EQ(checkpoint.id, "torch:" + resnet);
    EXPECT_EQ(checkpoint.privatePaths, std::vector<std::string>{resnet});
    EXPECT_EQ(checkpoint.storeRoot, home.path(".cache/torch"));
    EXPECT_EQ(checkpoint.rebuildHint, "torch.hub / torchvision weights re-download when needed.");
    EXPECT_EQ(checkpoint.logicalBytes, allocatedBytes(resnet));
    EXPECT_EQ(find(inventory, "old.ckpt")->logicalBytes, allocatedBytes(old));
    const LocalModel& repo = *find(inventory, "org_repo_main");
    EXPECT_EQ(repo.id, "torch:" + home.path(".cache/torch/hub/org_repo_main"));
    EXPECT_EQ(repo.logicalBytes, allocatedBytes(code) + allocatedBytes(weights));

    // TORCH_HOME replaces ~/.cache/torch instead of adding to it, so none of the models above is
    // found again.
    auto elsewhere = read(home, {{"TORCH_HOME", "~/torch-home"}});
    ASSERT_EQ(names(elsewhere), std::vector<std::string>{"moved.pt"});
    EXPECT_EQ(elsewhere.models[0].logicalBytes, allocatedBytes(moved));
}

// Credential files are refused by their name and by the folder they really lie in. A torch folder
// left without files is then no model, whereas a Hugging Face snapshot stays listed with no blobs.
TEST(LocalModelStore, CredentialFilesAreNeverBlobs) {
    TempHome home;
    std::string weight = writeData(home, ".lmstudio/models/org/m/w.gguf", 4096);
    // Links into a credential folder and credential file names.
    writeData(home, ".ssh/id_ed25519.bin", 4096);
    home.symlink(home.path(".ssh/id_ed25519.bin"), ".cache/torch/hub/repo/key.bin");
    writeData(home, ".cache/torch/hub/repo/.netrc", 10);
    writeData(home, ".cache/torch/hub/repo2/token", 10);
    writeData(home, ".cache/torch/hub/repo2/credentials.db", 4096);
    const std::string repo = ".cache/huggingface/hub/models--org--tok";
    writeData(home, repo + "/snapshots/r/token", 4096);
    writeData(home, repo + "/snapshots/r/.netrc", 4096);
    // A repository whose blobs folder leads into the credential folder.
    const std::string hostile = ".cache/huggingface/hub/models--org--hostile";
    home.symlink(home.path(".ssh"), hostile + "/blobs");
    // As written, this link stays inside the blobs folder of the repository; only resolving the
    // link at blobs shows that it ends in .ssh.
    home.symlink("../../blobs/id_ed25519.bin", hostile + "/snapshots/r/w.bin");

    auto inventory = read(home);
    ASSERT_EQ(names(inventory), (std::vector<std::string>{"org/hostile", "org/m", "org/tok"}));
    EXPECT_EQ(find(inventory, "org/m")->logicalBytes, allocatedBytes(weight));
    EXPECT_TRUE(find(inventory, "org/tok")->referencedBlobs.empty());
    EXPECT_TRUE(find(inventory, "org/hostile")->referencedBlobs.empty());
    for (const auto& [key, path] : inventory.blobPaths) {
        EXPECT_EQ(path, weight);
    }
}

// The stores are joined in the order Ollama, LM Studio, torch. The first model keeps the plain
// name and later ones are numbered from 2; the ids are not touched.
TEST(LocalModelStore, RepeatedNamesGetACounter) {
    TempHome home;
    std::string digest = ollamaDigest('9');
    OllamaStoreFixture store(home);
    store.blob(digest, 10);
    store.rawManifest("llama", R"({"config":{"digest":")" + digest + R"("}})");
    writeData(home, ".lmstudio/models/llama/w.gguf", 10);
    writeData(home, ".cache/torch/hub/llama/w.bin", 10);
    auto inventory = read(home);
    std::vector<std::string> ordered;
    for (const auto& model : inventory.models) {
        ordered.push_back(model.name);
    }
    EXPECT_EQ(ordered, (std::vector<std::string>{"llama", "llama (2)", "llama (3)"}));
    EXPECT_EQ(inventory.models[1].id, "lmstudio:" + home.path(".lmstudio/models/llama"));
}

// The size is st_blocks times 512. If a file system reports no blocks for a file that has a
// length, as it may for a sparse one, the length is used: 123456 here.
TEST(LocalModelStore, SizesAreAllocatedBlocksOrTheLengthWithoutBlocks) {
    TempHome home;
    std::string empty = home.write(".lmstudio/models/e/empty.gguf", "");
    std::string sparse = home.sparse(".lmstudio/models/s/sparse.gguf", 123456);
    struct stat st {};
    ASSERT_EQ(::stat(sparse.c_str(), &st), 0);
    auto inventory = read(home);
    ASSERT_EQ(names(inventory), (std::vector<std::string>{"e", "s"}));
    // An empty weight file still makes its folder a model, at size 0, because both its blocks and
    // its length are zero.
    EXPECT_EQ(find(inventory, "e")->logicalBytes, 0);
    EXPECT_EQ(find(inventory, "s")->logicalBytes,
              st.st_blocks > 0 ? st.st_blocks * 512 : std::int64_t{123456});
    EXPECT_EQ(inventory.uniqueBytes, find(inventory, "s")->logicalBytes);
}

// Linked folders are not entered in any of the three stores set up here. Had alias been followed,
// the same manifest would also appear as alias/real:1.
TEST(LocalModelStore, SymbolicLinksAreNeverWalked) {
    TempHome home;
    // A link loop and a link to a big tree must neither hang nor count.
    home.symlink(home.path(".lmstudio/models"), ".lmstudio/models/loop");
    writeData(home, "big/w.gguf", 4096);
    home.symlink(home.path("big"), ".lmstudio/models/big");
    home.symlink(home.path("big"), ".cache/torch/hub/big");
    OllamaStoreFixture store(home);
    std::string digest = ollamaDigest('7');
    store.blob(digest, 10);
    store.manifest("library/real/1", digest, {});
    home.symlink(store.root() + "/manifests/library", ".ollama/models/manifests/alias");
    EXPECT_EQ(names(read(home)), std::vector<std::string>{"real:1"});
}

}  // namespace
}  // namespace quorvel
