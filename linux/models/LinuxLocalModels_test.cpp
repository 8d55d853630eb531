/*
 * Follows local models from store directories to scan rows, byte totals and a cleanup plan. The
 * row and cleanup tests write small stores into a temporary home and run the inventory over them,
 * while the accounting tests fill inventories by hand, so gigabyte sizes need no files. The
 * loading test also puts a fake server in Ollama's place and is skipped when the port cannot be
 * had. Selections are passed in by rule id, so the tests spell those ids out from the store paths.
 */
#include <gtest/gtest.h>

#include "core/CategoryTotals.hpp"
#include "core/LocalModelStore.hpp"
#include "linux/models/LinuxLocalModelCleanup.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "tests/support/FakeModelServer.hpp"
#include "tests/support/ModelStores.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::FakeModelServer;
using testing::HttpAnswer;
using testing::HttpExchange;
using testing::ModelServerPort;
using testing::ollamaDigest;
using testing::OllamaStoreFixture;
using testing::TempHome;

constexpr std::int64_t kGB = 1000LL * 1000 * 1000;

// The text goes between the brackets unchanged, so callers pass finished JSON objects and not bare
// names.
HttpAnswer loadedReply(const std::string& names) {
    HttpAnswer answer;
    answer.body = R"({"models":[)" + names + "]}";
    return answer;
}

TEST(LinuxLocalModels, TheServerIsAskedOnlyWhenAnOllamaStoreExists) {
    ModelServerPort port;
    if (port.unavailable()) {
        GTEST_SKIP() << *port.unavailable();
    }
    TempHome home;
    // The reply names a:1 as loaded from the start, although the first load below must never fetch
    // it.
    FakeModelServer server([](const HttpExchange&) { return loadedReply(R"({"name":"a:1"})"); });
    ASSERT_FALSE(server.failure()) << *server.failure();
    // Gives the first load a model to find, so the missing request cannot be put down to an empty
    // home.
    home.write(".lmstudio/models/org/m/w.gguf", "w");

    auto without = LinuxLocalModels::load(home.home(), {}, {});
    EXPECT_EQ(without.rows.size(), 1u);
    EXPECT_TRUE(server.requests().empty());

    // The store named by OLLAMA_MODELS is found as the inventory finds it.
    OllamaStoreFixture store(home, "models-rel");
    // Both manifests name this one blob. The server lists a:1 and not b:1, so the two models
    // differ in their loaded state and little else.
    std::string digest = ollamaDigest('a');
    store.blob(digest, 4096);
    store.manifest("registry.ollama.ai/library/a/1", digest, {});
    store.manifest("registry.ollama.ai/library/b/1", digest, {});
    Environment environment{{"OLLAMA_MODELS", "~/models-rel"}};
    // A model's id here is its kind, a colon and the manifest path; the row puts "model." in
    // front.
    std::string idA = "model.ollama:" + store.root() + "/manifests/registry.ollama.ai/library/a/1";
    std::string idB = "model.ollama:" + store.root() + "/manifests/registry.ollama.ai/library/b/1";

    // Both rows are asked for, so a difference in the result must come from the loaded state.
    auto with = LinuxLocalModels::load(home.home(), environment, {{idA, true}, {idB, true}});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/ps");
    // The two Ollama models plus the LM Studio model, which is still in the same home.
    ASSERT_EQ(with.rows.size(), 3u);
    auto rowOf = [&](const std::string& id) -> const FileScanSnapshot& {
        for (const auto& row : with.rows) {
            if (row.id() == id) {
                return row;
            }
        }
        // The lambda returns a reference, so it has nothing to return for a missing id; the
        // exception ends the test as a failure.
        throw std::runtime_error("no row " + id);
    };
    const FileScanSnapshot& a = rowOf(idA);
    const FileScanSnapshot& b = rowOf(idB);
    EXPECT_FALSE(a.rule().isActionable);
    EXPECT_FALSE(a.isSelected());  // loaded: never selected, whatever the selection says
    EXPECT_EQ(a.rule().summary,
              "Loaded in Ollama \u00B7 " + LocalModel::format(a.sizeBytes()) + " model");
    // Sharing a blob with a loaded model does not make b itself loaded: it stays actionable and
    // keeps its selection.
    EXPECT_TRUE(b.rule().isActionable);
    EXPECT_TRUE(b.isSelected());
}

TEST(LinuxLocalModels, RowsDescribeTheirModels) {
    TempHome home;
    OllamaStoreFixture store(home);
    std::string digest = ollamaDigest('b');
    store.blob(digest, 8192);
    std::string manifest = store.manifest("registry.ollama.ai/library/q/7b", digest, {});
    std::string lm = home.write(".lmstudio/models/org/m/w.gguf", std::string(4096, 'w'));
    home.write(".cache/huggingface/hub/models--o--n/snapshots/r/w.bin", "w");
    home.write(".cache/torch/hub/checkpoints/c.pth", "w");
    // The empty set of loaded names leaves every model actionable, and no server is involved.
    auto inventory = LocalModelStore::inventory(home.home(), {}, {});
    // One model from each of the four stores. The rows below are read by index, so the test has to
    // stop here if the count is off.
    ASSERT_EQ(inventory.models.size(), 4u);

    std::string lmRule = "model.lmstudio:" + home.path(".lmstudio/models/org/m");
    // "node.npm" belongs to no model; it must neither add a row nor disturb the others.
    auto rows = LinuxLocalModels::rows(inventory, {{lmRule, true}, {"node.npm", true}});
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> tools;
    for (const auto& row : rows) {
        tools.push_back(row.rule().tool);
        EXPECT_FALSE(row.rule().defaultSelected);
        EXPECT_FALSE(row.rule().projectArtifact);
    }
    // Rows keep the inventory's order, and the Hugging Face and torch models share the last tool
    // name.
    EXPECT_EQ(tools, (std::vector<std::string>{"Ollama", "LM Studio", "ML Caches", "ML Caches"}));

    // The same index is used in both lists, which works because rows are built one for one in
    // inventory order.
    const FileScanSnapshot& ollama = rows[0];
    const LocalModel& model = inventory.models[0];
    EXPECT_EQ(ollama.id(), "model.ollama:" + manifest);
    EXPECT_EQ(ollama.rule().name, "q:7b");
    EXPECT_EQ(ollama.rule().summary, model.summary());
    // Only the manifest is listed as a path, although the model's size comes from its blob. Rule
    // patterns and row paths are both filled from the model's private paths.
    EXPECT_EQ(ollama.rule().patterns, std::vector<std::string>{manifest});
    EXPECT_EQ(ollama.paths(), std::vector<std::string>{manifest});
    EXPECT_EQ(ollama.sizeBytes(), model.logicalBytes);
    EXPECT_FALSE(ollama.isSelected());
    EXPECT_TRUE(rows[1].isSelected());
    EXPECT_EQ(rows[1].paths(), std::vector<std::string>{home.path(".lmstudio/models/org/m")});
}

// The refused ids are near misses: the prefix with nothing after it, the prefix without its dot,
// and the prefix one character too late in "xmodel.a".
TEST(LinuxLocalModels, ModelIDsComeFromModelRuleIDsOnly) {
    struct Case {
        const char* ruleID;
        std::optional<std::string> modelID;
    } cases[] = {
        {"model.ollama:/home/a/m", "ollama:/home/a/m"},
        {"model.x", "x"},
        {"model.", std::nullopt},
        {"model", std::nullopt},
        {"node.npm", std::nullopt},
        {"xmodel.a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxLocalModels::modelID(c.ruleID), c.modelID) << c.ruleID;
    }
}

// Builds a model without touching the disk. Its logical size is the plain sum of its blobs, so a
// blob that two models share is in both sizes, which is what the totals without an inventory show.
LocalModel modelWith(const std::string& id, std::map<std::string, std::int64_t> blobs,
                     bool actionable = true) {
    LocalModel model;
    model.id = id;
    model.name = id;
    model.kind = LocalModel::Kind::lmStudio;
    model.isActionable = actionable;
    // The map is moved from here, so the sum below reads the model's member and not the parameter.
    model.referencedBlobs = std::move(blobs);
    for (const auto& [key, bytes] : model.referencedBlobs) {
        model.logicalBytes += bytes;
    }
    model.privatePaths = {"/home/u/.lmstudio/models/" + id};
    return model;
}

TEST(LinuxModelAccounting, SharedBlobsCountOnceByTheirOwners) {
    LocalModelInventory inventory;
    // The blobs with rows come to 4 + 1 + 2 + 3 = 10 GB, each taken once. "loadedShare" is also
    // used by the model that is not actionable, so its 3 GB are informational and 7 GB stay
    // cleanable. The 100 GB of "rowless" would stand out in any sum that wrongly took them in.
    inventory.models = {modelWith("a", {{"shared", 4 * kGB}, {"a", 1 * kGB}}),
                        modelWith("b", {{"shared", 4 * kGB}, {"b", 2 * kGB}}),
                        modelWith("c", {{"loadedShare", 3 * kGB}}),
                        modelWith("busy", {{"loadedShare", 3 * kGB}}, false),
                        modelWith("rowless", {{"x", 100 * kGB}})};
    // The sizes of 5 and 7 bytes on the two ordinary rows stay visible beside whole gigabytes, so
    // each can be followed into the field it lands in.
    FileScanSnapshot cache(FileScanRule("node.npm", "npm", "npm", "", {"~/.npm"}, true), {}, 5,
                           true);
    FileScanSnapshot info(FileScanRule("info.x", "x", "x", "", {}, false, false), {}, 7, false);
    // The row removed is the last one, so "rowless" has to remain the last model of the inventory.
    // The ordinary rows go around the model rows to show that position does not matter.
    auto rowsFor = [&](const FileScanEngine::Selection& selection) {
        auto rows = LinuxLocalModels::rows(inventory, selection);
        rows.pop_back();  // the last model has no row and counts nothing
        rows.insert(rows.begin(), cache);
        rows.push_back(info);
        return rows;
    };
    // Selecting only "a" selects 1 GB, because "b" still holds the shared 4 GB. Adding "b" brings
    // in 4 + 2 more, giving 7. The 7 bytes of the info row show up as informational but never in
    // the total.
    struct Case {
        FileScanEngine::Selection selection;
        LinuxScanTotals totals;
    } cases[] = {
        {{},
         {.totalBytes = 5 + 10 * kGB,
          .selectedBytes = 5,
          .cleanableBytes = 5 + 7 * kGB,
          .informationalBytes = 7 + 3 * kGB}},
        {{{"model.a", true}},
         {.totalBytes = 5 + 10 * kGB,
          .selectedBytes = 5 + 1 * kGB,
          .cleanableBytes = 5 + 7 * kGB,
          .informationalBytes = 7 + 3 * kGB}},
        {{{"model.a", true}, {"model.b", true}},
         {.totalBytes = 5 + 10 * kGB,
          .selectedBytes = 5 + 7 * kGB,
          .cleanableBytes = 5 + 7 * kGB,
          .informationalBytes = 7 + 3 * kGB}},
        // A blob shared with a loaded model is never cleanable, even selected.
        {{{"model.c", true}, {"model.busy", true}},
         {.totalBytes = 5 + 10 * kGB,
          .selectedBytes = 5,
          .cleanableBytes = 5 + 7 * kGB,
          .informationalBytes = 7 + 3 * kGB}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxModelAccounting::totals(rowsFor(c.selection), inventory), c.totals);
    }

    // Without the inventory every row counts its own size, shared blobs twice.
    auto rows = rowsFor({{"model.a", true}});
    // The actionable rows add up to 5 + 6 + 3 = 14 GB, with the shared 4 GB in both of the first
    // two. Selecting "a" now takes its full 5 GB, and the busy model's 3 GB are informational
    // only.
    EXPECT_EQ(LinuxModelAccounting::totals(rows, std::nullopt),
              (LinuxScanTotals{.totalBytes = 5 + 14 * kGB,
                               .selectedBytes = 5 + 5 * kGB,
                               .cleanableBytes = 5 + 14 * kGB,
                               .informationalBytes = 7 + 3 * kGB}));
    // An inventory without rows adds nothing, even when it is full of models.
    EXPECT_EQ(LinuxModelAccounting::totals({}, inventory), LinuxScanTotals{});
}

// Two models naming one blob with two sizes (a store read part-way) count it
// once at the larger size, in either order, as the core totals do.
TEST(LinuxModelAccounting, ABlobMetWithTwoSizesCountsTheLargerOnce) {
    struct Case {
        const char* what;
        std::int64_t first;
        std::int64_t second;
        std::int64_t counted;
    } cases[] = {
        {"the larger last", 3 * kGB, 5 * kGB, 5 * kGB},
        {"the larger first", 5 * kGB, 3 * kGB, 5 * kGB},
        {"one missing (0)", 0, 4 * kGB, 4 * kGB},
        {"one negative", 4 * kGB, -1, 4 * kGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalModelInventory inventory;
        // The third model has a row but no blobs, so it must leave the sums alone.
        inventory.models = {modelWith("a", {{"k", c.first}}), modelWith("b", {{"k", c.second}}),
                            modelWith("empty", {})};
        // Only "a" is selected while "b" uses the same blob, so the selected bytes stay 0 in every
        // case.
        const auto rows = LinuxLocalModels::rows(inventory, {{"model.a", true}});
        const LinuxScanTotals totals = LinuxModelAccounting::totals(rows, inventory);
        EXPECT_EQ(totals, (LinuxScanTotals{.totalBytes = c.counted,
                                           .selectedBytes = 0,
                                           .cleanableBytes = c.counted,
                                           .informationalBytes = 0}));
        // Gives the same two sizes straight to the core totals, without rows or an inventory, to
        // hold both routes to one result.
        const CategoryTotals core =
            CategoryTotals::calculate({{.sizeBytes = std::nullopt,
                                        .isSelected = true,
                                        .isActionable = true,
                                        .isUninstallOnly = false,
                                        .referencedBlobs = {{"k", c.first}}},
                                       {.sizeBytes = std::nullopt,
                                        .isSelected = false,
                                        .isActionable = true,
                                        .isUninstallOnly = false,
                                        .referencedBlobs = {{"k", c.second}}}});
        EXPECT_EQ(core.totalBytes, totals.totalBytes);
        EXPECT_EQ(core.cleanableBytes, totals.cleanableBytes);
    }
}

TEST(LinuxLocalModelCleanup, PlansOnlyTheSelectedModelRows) {
    TempHome home;
    OllamaStoreFixture store(home);
    // The model "one" uses both blobs and "two" uses only the shared one, so removing "one" frees
    // its own blob and nothing else.
    std::string shared = ollamaDigest('a'), own = ollamaDigest('b');
    store.blob(shared, 4096);
    store.blob(own, 8192);
    std::string one = store.manifest("registry.ollama.ai/library/one/1", own, {shared});
    store.manifest("registry.ollama.ai/library/two/1", shared, {});
    std::string lm = home.path(".lmstudio/models/org/m");
    home.write(".lmstudio/models/org/m/w.gguf", std::string(4096, 'w'));
    auto inventory = LocalModelStore::inventory(home.home(), {}, {});

    // None of these picks a model: two belong to other rows, and "model." has the prefix but no id
    // behind it.
    auto none = LinuxLocalModelCleanup::plan(inventory, {"node.npm", "docker.images", "model."});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none, LinuxModelCleanupPlan::empty());

    auto plan = LinuxLocalModelCleanup::plan(
        inventory, {"node.npm", "model.ollama:" + one, "model.lmstudio:" + lm});
    EXPECT_FALSE(plan.isEmpty());
    // The shared blob is absent because "two", which is not selected, still needs it. The list is
    // in ascending order over both stores, not in the order of the ids.
    EXPECT_EQ(plan.files, (std::vector<std::string>{lm, store.blobPath(own), one}));
    EXPECT_EQ(plan.ollamaFiles, (std::vector<std::string>{store.blobPath(own), one}));
    EXPECT_EQ(plan.otherFiles, std::vector<std::string>{lm});
    // The tag is made from the end of the manifest path: library/one/1 becomes "one:1".
    EXPECT_EQ(plan.ollamaTags, std::vector<std::string>{"one:1"});
    // The estimate covers the freed blob and the weight file by their allocated size. The manifest
    // is removed too, but its bytes are not in the figure.
    EXPECT_EQ(plan.estimatedBytes, testing::allocatedBytes(store.blobPath(own)) +
                                       testing::allocatedBytes(lm + "/w.gguf"));
}

}  // namespace
}  // namespace quorvel
