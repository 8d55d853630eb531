#include <gtest/gtest.h>
#include <unistd.h>

#include "core/LocalModelInventory.hpp"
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

using Paths = std::vector<std::string>;

std::string idOf(const LocalModelInventory& inventory, const std::string& name) {
    for (const auto& model : inventory.models) {
        if (model.name == name) {
            return model.id;
        }
    }
    ADD_FAILURE() << "no model " << name;
    return {};
}

// Two Ollama tags sharing a layer, one loaded tag, an LM Studio folder whose
// weight is hard-linked into a torch checkpoint, a torch checkpoint of its own
// and two Hugging Face snapshots linking one shared blob.
struct Stores {
    TempHome home;
    OllamaStoreFixture ollama{home};
    std::string shared = ollamaDigest('a'), onlyA = ollamaDigest('b'), onlyB = ollamaDigest('c');
    std::string configA = ollamaDigest('1'), configB = ollamaDigest('2'),
                configLoaded = ollamaDigest('3');
    std::string manifestA, manifestB, manifestLoaded;
    std::string lmFolder = home.path(".lmstudio/models/org/m");
    std::string lmOwn, lmLinked, torchLinked, torchOwn;
    std::string hfRepo = home.path(".cache/huggingface/hub/models--org--name");
    std::string hfShared, hfOld;
    LocalModelInventory inventory;

    Stores() {
        for (const auto& digest : {shared, onlyA, onlyB, configA, configB, configLoaded}) {
            ollama.blob(digest, 4096);
        }
        manifestA = ollama.manifest("registry.ollama.ai/library/a/1", configA, {shared, onlyA});
        manifestB = ollama.manifest("registry.ollama.ai/library/b/1", configB, {shared, onlyB});
        manifestLoaded =
            ollama.manifest("registry.ollama.ai/library/busy/1", configLoaded, {onlyA});
        lmOwn = writeData(home, ".lmstudio/models/org/m/own.gguf", 8192);
        lmLinked = writeData(home, ".lmstudio/models/org/m/linked.gguf", 16384);
        writeData(home, ".lmstudio/models/org/m/notes.txt", 4096);
        home.mkdirs(".cache/torch/hub/checkpoints");
        torchLinked = home.path(".cache/torch/hub/checkpoints/linked.pth");
        EXPECT_EQ(::link(lmLinked.c_str(), torchLinked.c_str()), 0);
        torchOwn = writeData(home, ".cache/torch/hub/checkpoints/own.pth", 4096);
        hfShared = writeData(home, ".cache/huggingface/hub/models--org--name/blobs/s", 8192);
        hfOld = writeData(home, ".cache/huggingface/hub/models--org--name/blobs/o", 4096);
        home.symlink("../../blobs/s", ".cache/huggingface/hub/models--org--name/snapshots/new1/w");
        home.symlink("../../blobs/s", ".cache/huggingface/hub/models--org--name/snapshots/old1/w");
        home.symlink("../../blobs/o", ".cache/huggingface/hub/models--org--name/snapshots/old1/v");
        inventory = LocalModelStore::inventory(home.home(), {}, {"busy:1"});
    }
    std::int64_t blob(const std::string& digest) const {
        return allocatedBytes(ollama.blobPath(digest));
    }
};

TEST(LocalModelInventory, NothingChosenPlansNothing) {
    Stores s;
    EXPECT_EQ(s.inventory.plan({}), LocalModelDeletionPlan{});
    EXPECT_EQ(s.inventory.plan({"ollama:/nowhere", "hf:"}), LocalModelDeletionPlan{});
}

TEST(LocalModelInventory, OllamaBlobsAreFreedOnlyWhenNoKeptTagUsesThem) {
    Stores s;
    auto one = s.inventory.plan({idOf(s.inventory, "a:1")});
    // The loaded tag still uses onlyA, the other tag the shared layer.
    EXPECT_EQ(one.files, (Paths{s.ollama.blobPath(s.configA), s.manifestA}));
    EXPECT_EQ(one.reclaimableBytes, s.blob(s.configA));
    EXPECT_EQ(one.ollamaTags, Paths{"a:1"});
    EXPECT_EQ(one.ollamaFiles, one.files);
    EXPECT_TRUE(one.otherFiles.empty());
    for (const auto& file : one.files) {
        EXPECT_EQ(one.storeRoots.at(file), s.ollama.root());
    }

    auto both = s.inventory.plan({idOf(s.inventory, "b:1"), idOf(s.inventory, "a:1")});
    EXPECT_EQ(both.files, (Paths{s.ollama.blobPath(s.configA), s.ollama.blobPath(s.configB),
                                 s.ollama.blobPath(s.shared), s.ollama.blobPath(s.onlyB),
                                 s.manifestA, s.manifestB}));
    EXPECT_EQ(both.reclaimableBytes,
              s.blob(s.configA) + s.blob(s.configB) + s.blob(s.onlyB) + s.blob(s.shared));
    EXPECT_EQ(both.ollamaTags, (Paths{"a:1", "b:1"}));

    // A loaded tag is never planned, even when asked for.
    auto loaded = s.inventory.plan({idOf(s.inventory, "busy:1")});
    EXPECT_EQ(loaded, LocalModelDeletionPlan{});
}

TEST(LocalModelInventory, FileStoresPlanTheirFolderAndUnsharedBlobs) {
    Stores s;
    auto lm = s.inventory.plan({idOf(s.inventory, "org/m")});
    EXPECT_EQ(lm.files, Paths{s.lmFolder});
    EXPECT_EQ(lm.otherFiles, Paths{s.lmFolder});
    EXPECT_TRUE(lm.ollamaFiles.empty());
    EXPECT_TRUE(lm.ollamaTags.empty());
    // The hard-linked weight stays with the torch checkpoint.
    EXPECT_EQ(lm.reclaimableBytes, allocatedBytes(s.lmOwn));
    EXPECT_EQ(lm.storeRoots.at(s.lmFolder), s.home.path(".lmstudio/models"));

    auto torch = s.inventory.plan({idOf(s.inventory, "own.pth")});
    EXPECT_EQ(torch.files, Paths{s.torchOwn});  // private path and blob are one file
    EXPECT_EQ(torch.reclaimableBytes, allocatedBytes(s.torchOwn));

    auto linked = s.inventory.plan({idOf(s.inventory, "linked.pth"), idOf(s.inventory, "org/m")});
    EXPECT_EQ(linked.files, (Paths{s.torchLinked, s.lmFolder}));
    EXPECT_EQ(linked.reclaimableBytes, allocatedBytes(s.lmOwn) + allocatedBytes(s.lmLinked));
}

TEST(LocalModelInventory, HuggingFaceBlobsLinkedFromAKeptSnapshotStay) {
    Stores s;
    std::string oldSnapshot = s.hfRepo + "/snapshots/old1";
    auto old = s.inventory.plan({idOf(s.inventory, "org/name@old1")});
    EXPECT_EQ(old.files, (Paths{s.hfOld, oldSnapshot}));
    EXPECT_EQ(old.reclaimableBytes, allocatedBytes(s.hfOld));
    EXPECT_EQ(old.storeRoots.at(s.hfOld), s.hfRepo);
    EXPECT_EQ(old.storeRoots.at(oldSnapshot), s.hfRepo);

    auto both =
        s.inventory.plan({idOf(s.inventory, "org/name@old1"), idOf(s.inventory, "org/name@new1")});
    EXPECT_EQ(both.files, (Paths{s.hfOld, s.hfShared, s.hfRepo + "/snapshots/new1", oldSnapshot}));
    EXPECT_EQ(both.reclaimableBytes, allocatedBytes(s.hfOld) + allocatedBytes(s.hfShared));
}

TEST(LocalModelInventory, CredentialPathsAreNeverPlanned) {
    TempHome home;
    LocalModel model;
    model.id = "torch:x";
    model.kind = LocalModel::Kind::torch;
    model.storeRoot = home.path(".cache/torch");
    model.privatePaths = {home.path(".cache/torch/hub/x")};
    model.referencedBlobs = {{"inode:1:1", 100}, {"inode:1:2", 200}, {"inode:1:3", 300}};
    LocalModelInventory inventory;
    inventory.home = home.home();
    inventory.models = {model};
    inventory.blobPaths = {{"inode:1:1", home.path(".ssh/id_rsa")},
                           {"inode:1:2", home.path(".cache/torch/.netrc")},
                           {"inode:1:3", home.path(".cache/torch/blob")}};
    auto plan = inventory.plan({"torch:x"});
    EXPECT_EQ(plan.files, (Paths{home.path(".cache/torch/blob"), home.path(".cache/torch/hub/x")}));
    EXPECT_EQ(plan.otherFiles, plan.files);
    EXPECT_EQ(plan.reclaimableBytes, 600);
}

}  // namespace
}  // namespace quorvel
