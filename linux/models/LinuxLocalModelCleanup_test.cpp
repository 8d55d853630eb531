/*
 * Exercises the planning and removal of local models on real files in a temporary home, with a
 * fake HTTP server in Ollama's place. Stores builds two tags that share a layer plus an LM Studio
 * folder, selects everything and notes each size before anything is removed. The Models tests hold
 * the server's port, so whether a server answers is up to each test: they cover no server, one
 * that accepts, one that keeps a blob and one that refuses. The last two tests need no such
 * server, as their plans have no tags, and check the path rules and a store reached through a
 * link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/LocalModelStore.hpp"
#include "linux/models/LinuxLocalModelCleanup.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/FakeModelServer.hpp"
#include "tests/support/ModelStores.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::allocatedBytes;
using testing::FakeModelServer;
using testing::HttpAnswer;
using testing::HttpExchange;
using testing::ModelServerPort;
using testing::ollamaDigest;
using testing::OllamaStoreFixture;
using testing::TempHome;
using testing::writeData;

using State = CleanupRecord::State;

// Does not follow links, so a link is judged by itself: its target's presence or absence changes
// nothing.
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Two Ollama tags sharing a layer and an LM Studio folder, all selected.
struct Stores {
    // Must stay the first member. The store fixture and lmFolder are initialized from it, and
    // members are set up in the order they are declared.
    TempHome home;
    OllamaStoreFixture ollama{home};
    std::string shared = ollamaDigest('a'), onlyA = ollamaDigest('b');
    std::string configA = ollamaDigest('1'), configB = ollamaDigest('2');
    std::string manifestA, manifestB;
    std::string lmFolder = home.path(".lmstudio/models/org/m");
    std::map<std::string, std::int64_t> sizes;  // measured before anything runs
    LinuxModelCleanupPlan plan;

    Stores() {
        // Both tags use the shared layer; onlyA belongs to the first tag alone, and each tag has
        // its own config.
        for (const auto& digest : {shared, onlyA, configA, configB}) {
            ollama.blob(digest, 4096);
        }
        // The path under the manifests folder gives the tag: library/a/1 is the model the server
        // knows as a:1.
        manifestA = ollama.manifest("registry.ollama.ai/library/a/1", configA, {shared, onlyA});
        manifestB = ollama.manifest("registry.ollama.ai/library/b/1", configB, {shared});
        writeData(home, ".lmstudio/models/org/m/w.gguf", 20000);
        writeData(home, ".lmstudio/models/org/m/sub/notes.txt", 8192);
        auto inventory = LocalModelStore::inventory(home.home(), {}, {});
        std::set<std::string> rules;
        for (const auto& model : inventory.models) {
            rules.insert(LinuxLocalModels::ruleID(model.id));
        }
        plan = LinuxLocalModelCleanup::plan(inventory, rules);
        // Two manifests, two configs and two layers. The shared layer is among them only because
        // both tags that use it are selected.
        EXPECT_EQ(plan.ollamaFiles.size(), 6u);
        EXPECT_EQ(plan.otherFiles, std::vector<std::string>{lmFolder});
        for (const auto& file : plan.ollamaFiles) {
            // Noted now because the tests compare sizes after the files are gone.
            sizes[file] = allocatedBytes(file);
        }
        // Only the two files are added up; the folders around them are not part of the expected
        // size.
        sizes[lmFolder] =
            allocatedBytes(lmFolder + "/w.gguf") + allocatedBytes(lmFolder + "/sub/notes.txt");
    }

    // The files the server itself deletes for a tag.
    std::map<std::string, std::vector<std::string>> serverFiles() const {
        // The shared blob is listed with b:1, the tag deleted last, because the server can drop a
        // layer only when no remaining tag uses it. If b:1 is refused, that blob therefore has to
        // survive.
        return {{"a:1", {manifestA, ollama.blobPath(configA), ollama.blobPath(onlyA)}},
                {"b:1", {manifestB, ollama.blobPath(configB), ollama.blobPath(shared)}}};
    }
};

// Tests that meet the model server port, with nothing else listening on it.
struct Models : ::testing::Test {
    ModelServerPort port;
    void SetUp() override {
        // Without the port these tests could not tell their own server from another one, so they
        // are skipped and not failed.
        if (port.unavailable()) {
            GTEST_SKIP() << *port.unavailable();
        }
    }
};

// A fake server that deletes the files of each tag it accepts.
FakeModelServer::Handler ollamaServer(std::map<std::string, std::vector<std::string>> files,
                                      std::set<std::string> refused = {},
                                      std::set<std::string> kept = {}) {
    // Captures copies, so the handler stays valid after the caller's maps and sets are gone. A
    // refused or unknown tag gets status 500 and loses no file, while a file in kept survives
    // although its tag is accepted.
    return [=](const HttpExchange& request) {
        HttpAnswer answer;
        // Answers the question whether a server is there. Any other request is treated as a delete
        // and its body is read for the tag name.
        if (request.path == "/api/ps") {
            answer.body = R"({"models":[]})";
            return answer;
        }
        std::string tag = nlohmann::json::parse(request.body).at("name").get<std::string>();
        if (refused.count(tag) > 0 || files.count(tag) == 0) {
            answer.status = 500;
            return answer;
        }
        for (const auto& file : files.at(tag)) {
            if (kept.count(file) == 0) {
                ::unlink(file.c_str());
            }
        }
        return answer;
    };
}

TEST_F(Models, TrashModeMovesEveryFileWithoutAskingTheServer) {
    Stores s;
    // Started only to show that it is not contacted: it would accept both tags if asked.
    FakeModelServer server(ollamaServer(s.serverFiles()));
    ASSERT_FALSE(server.failure()) << *server.failure();
    auto result = LinuxLocalModelCleanup::execute(s.plan, CleanupMode::trash, s.home.home());

    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(result.mode, CleanupMode::trash);
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.items.size(), s.plan.files.size());
    EXPECT_EQ(result.completedCount, static_cast<int>(s.plan.files.size()));
    std::int64_t total = 0;
    for (std::size_t i = 0; i < s.plan.files.size(); ++i) {
        const auto& item = result.items[i];
        // Items come in the order of the plan, which lets each one be compared by index.
        EXPECT_EQ(item.originalPath, s.plan.files[i]);
        EXPECT_EQ(item.categoryID, "model");
        EXPECT_EQ(item.categoryName, "Local model");
        EXPECT_EQ(item.state, State::trashed);
        EXPECT_EQ(item.estimatedBytes, s.sizes.at(s.plan.files[i])) << s.plan.files[i];
        ASSERT_TRUE(item.trashIdentifier);
        std::string trash = s.home.path(".local/share/Trash");
        // A trashed item consists of two parts under the same name, the moved file and the info
        // file beside it, and both must exist.
        EXPECT_TRUE(present(trash + "/files/" + *item.trashIdentifier));
        EXPECT_TRUE(present(trash + "/info/" + *item.trashIdentifier + ".trashinfo"));
        EXPECT_FALSE(present(s.plan.files[i]));
        total += item.estimatedBytes;
    }
    // A removed folder counts its whole tree.
    EXPECT_EQ(result.processedBytes, total);
}

TEST_F(Models, PermanentModeWithoutServerDeletesEveryFileDirectly) {
    Stores s;
    // No server is started, so the first request fails and every file takes the direct route. That
    // is why even the Ollama files carry the category model and not model.ollama.
    auto result = LinuxLocalModelCleanup::execute(s.plan, CleanupMode::permanent, s.home.home());
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.items.size(), s.plan.files.size());
    for (const auto& item : result.items) {
        EXPECT_EQ(item.categoryID, "model");
        EXPECT_EQ(item.state, State::deleted);
        EXPECT_FALSE(item.trashIdentifier);
        EXPECT_FALSE(present(item.originalPath));
    }
    // Only the planned files go; the folder that held the blobs stays.
    EXPECT_TRUE(present(s.ollama.root() + "/blobs"));
}

TEST_F(Models, AcceptedTagsAreReportedAsTheServersWorkAndWhatItKeptIsLeftToIt) {
    Stores s;
    // The shared blob, which a model pulled since the plan still uses.
    std::string kept = s.ollama.blobPath(s.shared);
    // Accepts both tags but leaves the shared blob in place, as a server does when another model
    // still needs it.
    FakeModelServer server(ollamaServer(s.serverFiles(), {}, {kept}));
    ASSERT_FALSE(server.failure()) << *server.failure();
    auto result = LinuxLocalModelCleanup::execute(s.plan, CleanupMode::permanent, s.home.home());

    auto requests = server.requests();
    // One GET to see whether the server answers, then one DELETE for each tag, in plan order.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body), (nlohmann::json{{"name", "a:1"}}));
    EXPECT_EQ(nlohmann::json::parse(requests[2].body), (nlohmann::json{{"name", "b:1"}}));

    // The server's work, then the other files; the kept blob has a line, no item.
    ASSERT_EQ(result.items.size(), 6u);
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& item = result.items[i];
        EXPECT_EQ(item.categoryID, "model.ollama");
        EXPECT_EQ(item.categoryName, "Ollama");
        EXPECT_EQ(item.state, State::deleted);
        EXPECT_NE(item.originalPath, kept);
        EXPECT_EQ(item.estimatedBytes, s.sizes.at(item.originalPath));
        bytes += item.estimatedBytes;
    }
    EXPECT_EQ(result.items[5].originalPath, s.lmFolder);
    EXPECT_EQ(result.items[5].categoryID, "model");
    EXPECT_EQ(result.failures, std::vector<std::string>{"Kept by Ollama: " + kept});
    // The lists are equal here because nothing was refused and nothing failed; the skip line is
    // the only message.
    EXPECT_EQ(result.skipped, result.failures);
    EXPECT_EQ(result.completedCount, 6);
    // The kept blob adds nothing to the total, since its space was not freed.
    EXPECT_EQ(result.processedBytes, bytes + s.sizes.at(s.lmFolder));
    EXPECT_TRUE(present(kept));
    EXPECT_EQ(allocatedBytes(kept), s.sizes.at(kept)) << "left whole";
    for (const auto& file : s.plan.files) {
        if (file != kept) {
            EXPECT_FALSE(present(file)) << file;
        }
    }
}

TEST_F(Models, ARefusedTagStopsTheServerDeletesAndLeavesItsFiles) {
    // Refusing the first tag shows that the second is never asked for; refusing the second shows
    // that the work already done for the first is still reported.
    for (const std::string refused : {"a:1", "b:1"}) {
        Stores s;
        auto files = s.serverFiles();
        FakeModelServer server(ollamaServer(files, {refused}));
        ASSERT_FALSE(server.failure()) << *server.failure();
        auto result =
            LinuxLocalModelCleanup::execute(s.plan, CleanupMode::permanent, s.home.home());
        // The GET counts as well: refusing a:1 ends after one delete, which makes 2 requests, and
        // refusing b:1 after two, which makes 3.
        EXPECT_EQ(server.requests().size(), refused == "a:1" ? 2u : 3u);
        // One line stands for all files of the refused tag. There are no separate lines for the
        // files that stayed.
        EXPECT_EQ(result.failures,
                  std::vector<std::string>{
                      "Ollama refused the delete. Those model files were left unchanged."});
        // The earlier tag's files, gone through the server, are still reported.
        std::vector<std::string> reported;
        for (const auto& item : result.items) {
            if (item.categoryID == "model.ollama") {
                reported.push_back(item.originalPath);
            }
        }
        std::vector<std::string> gone =
            refused == "a:1" ? std::vector<std::string>{} : files.at("a:1");
        // The report follows the order of the plan and the expected list that of the fixture, so
        // both are sorted before comparing.
        std::sort(reported.begin(), reported.end());
        std::sort(gone.begin(), gone.end());
        EXPECT_EQ(reported, gone);
        // The other files go; the refused tag's files stay as they were.
        ASSERT_FALSE(result.items.empty());
        // The server's items come first in the joined result, so the directly removed folder is
        // the last one.
        EXPECT_EQ(result.items.back().originalPath, s.lmFolder);
        EXPECT_EQ(result.items.back().state, State::deleted);
        // With a:1 refused only the folder counts, which gives 1. With b:1 refused the three files
        // of a:1 are added, which gives 4.
        EXPECT_EQ(result.completedCount, static_cast<int>(gone.size()) + 1);
        for (const auto& file : files.at(refused)) {
            EXPECT_TRUE(present(file)) << file;
        }
    }
}

TEST_F(Models, CancellationStopsBeforeTheFirstFile) {
    Stores s;
    rt::CancellationToken token;
    token.cancel();
    // Makes the cancelled token the current one for this thread, and must stay alive until execute
    // has returned.
    rt::TaskScope scope(token);
    auto result = LinuxLocalModelCleanup::execute(s.plan, CleanupMode::permanent, s.home.home());
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.completedCount, 0);
    for (const auto& file : s.plan.files) {
        EXPECT_TRUE(present(file)) << file;
    }
}

TEST(LinuxLocalModelCleanup, EveryFileIsCheckedAgainstHomeStoreAndCredentials) {
    TempHome home;
    std::string store = home.mkdirs(".cache/torch");
    std::string outside = testing::writeData(home, "../outside.pt", 4096);  // beside the home
    std::string inHome = testing::writeData(home, "Documents/thesis.pdf", 4096);
    std::string kept = testing::writeData(home, ".cache/torch/hub/target.pt", 4096);
    std::string ok = testing::writeData(home, ".cache/torch/hub/checkpoints/ok.pt", 4096);
    // Three links for three cases: a target outside home, a target in the same store, and a target
    // in home but outside the store. Only the first is refused; the other two are removed as links
    // and their targets stay.
    std::string linkOut = home.symlink(outside, ".cache/torch/hub/checkpoints/out.pt");
    std::string linkIn = home.symlink(kept, ".cache/torch/hub/checkpoints/in.pt");
    std::string linkHome = home.symlink(inHome, ".cache/torch/hub/checkpoints/doc.pt");
    std::string hfSnapshot = home.mkdirs(".cache/huggingface/hub/models--o--n/snapshots/r");
    testing::writeData(home, ".cache/huggingface/hub/models--o--n/snapshots/r/token", 10);
    std::string secret = testing::writeData(home, ".ssh/id_ed25519", 100);
    std::string gone = home.path(".cache/torch/hub/checkpoints/gone.pt");

    LinuxModelCleanupPlan plan;
    // The plan is put together by hand, so that it can name paths that break each rule in turn.
    plan.files = {ok, linkOut, linkIn, linkHome, hfSnapshot, secret, gone, inHome};
    std::sort(plan.files.begin(), plan.files.end());
    plan.otherFiles = plan.files;
    for (const auto& file : plan.files) {
        // Every path is said to belong to the torch store, true or not. The thesis passes the home
        // and credential checks and is stopped only because it does not lie in that store.
        plan.storeRoots[file] = store;
    }
    // Its real store, so that the store rule has no objection and the refusal can come only from
    // the token inside the snapshot.
    plan.storeRoots[hfSnapshot] = home.path(".cache/huggingface/hub/models--o--n");
    std::int64_t okBytes = allocatedBytes(ok);
    auto result = LinuxLocalModelCleanup::execute(plan, CleanupMode::permanent, home.home());

    std::map<std::string, CleanupRecord::Item> byPath;
    for (const auto& item : result.items) {
        byPath[item.originalPath] = item;
    }
    EXPECT_EQ(byPath.count(gone), 0u);  // vanished before removal: no item at all
    EXPECT_EQ(byPath.at(ok).state, State::deleted);
    EXPECT_EQ(byPath.at(ok).estimatedBytes, okBytes);
    // A link inside the store is removed itself, its target stays.
    EXPECT_EQ(byPath.at(linkIn).state, State::deleted);
    // Counted as 0 because the target, and the space it takes, remains.
    EXPECT_EQ(byPath.at(linkIn).estimatedBytes, 0);
    EXPECT_TRUE(present(kept));
    EXPECT_FALSE(present(linkIn));
    struct Refusal {
        std::string path;
        std::string message;
    } refusals[] = {
        {linkOut, "Skipped model file outside the home folder: " + linkOut},
        {secret, "Protected file \u2014 skipped: " + secret},
        {hfSnapshot, "Protected file \u2014 skipped: " + hfSnapshot},
        {inHome, "Skipped model file outside its model store: " + inHome},
    };
    for (const auto& r : refusals) {
        ASSERT_EQ(byPath.count(r.path), 1u) << r.path;
        EXPECT_EQ(byPath.at(r.path).state, State::failed);
        EXPECT_EQ(byPath.at(r.path).message, r.message);
        // All four are turned away before their size is measured.
        EXPECT_EQ(byPath.at(r.path).estimatedBytes, 0);
        EXPECT_TRUE(present(r.path));
        EXPECT_NE(std::find(result.failures.begin(), result.failures.end(), r.message),
                  result.failures.end());
    }
    EXPECT_TRUE(present(outside));
    EXPECT_TRUE(present(inHome));
    // The plain file, the link into the store and the link to the thesis. With four refusals and
    // one file that had already vanished, this accounts for all 8 planned paths.
    EXPECT_EQ(result.completedCount, 3);
    EXPECT_EQ(result.failures.size(), 4u);
}

TEST(LinuxLocalModelCleanup, AHubCacheReachedThroughALinkFreesItsBlobs) {
    TempHome home;
    std::string repo = home.mkdirs("data/hub/models--o--n");
    std::string blob = writeData(home, "data/hub/models--o--n/blobs/abc", 8192);
    home.mkdirs("data/hub/models--o--n/snapshots/r");
    // Relative to the folder of the link: two steps up from snapshots/r is the repo folder, where
    // blobs/abc lies.
    home.symlink("../../blobs/abc", "data/hub/models--o--n/snapshots/r/model.safetensors");
    home.symlink(home.path("data/hub"), "hf");
    // The cache is named by the link ~/hf, while the files themselves are in data/hub.
    auto inventory =
        LocalModelStore::inventory(home.home(), {{"HUGGINGFACE_HUB_CACHE", "~/hf"}}, {});
    ASSERT_EQ(inventory.models.size(), 1u);
    auto plan =
        LinuxLocalModelCleanup::plan(inventory, {LinuxLocalModels::ruleID(inventory.models[0].id)});
    std::string snapshot = home.path("hf/models--o--n/snapshots/r");
    // The blob is listed by its resolved path and the snapshot through the link. Both must pass
    // the store check, which would turn one of them away if it knew only one spelling of the root.
    ASSERT_EQ(plan.files, (std::vector<std::string>{blob, snapshot}));

    auto result = LinuxLocalModelCleanup::execute(plan, CleanupMode::permanent, home.home());
    EXPECT_EQ(result.failures, std::vector<std::string>{});
    EXPECT_EQ(result.completedCount, 2);
    EXPECT_FALSE(present(blob));
    EXPECT_FALSE(present(snapshot));
    // Only the contents that were planned go; the repo folder itself remains.
    EXPECT_TRUE(present(repo));
}

}  // namespace
}  // namespace quorvel
