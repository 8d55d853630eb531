/*
 * Pins down how scan rows are assigned to batches and how the results of a running scan replace
 * the cached list. The first two tests cover the batch names and the choice of a batch from a
 * row's id and tool. The merge tests feed a baseline of cached rows, a set of finished batches and
 * the fresh snapshots into merge, then compare the ids in order. The helpers build rows whose
 * paths follow from the id, and shown() marks cached rows so that one string list checks order and
 * origin together.
 */
#include "linux/scan/LinuxScanProgress.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(LinuxScanProgress, BatchRawValues) {
    for (LinuxScanBatch batch : kAllLinuxScanBatches) {
        EXPECT_EQ(linuxScanBatch(rawValue(batch)), batch);
    }
    EXPECT_EQ(rawValue(kAllLinuxScanBatches[0]), "catalog");
    EXPECT_EQ(rawValue(kAllLinuxScanBatches[3]), "projects");
    // The lookup is case-sensitive, and an unknown name gives an empty result instead of a default
    // batch.
    EXPECT_FALSE(linuxScanBatch("Catalog"));
    EXPECT_FALSE(linuxScanBatch(""));
}

TEST(LinuxScanProgress, BatchOfARow) {
    struct Case {
        const char* id;
        const char* tool;
        LinuxScanBatch batch;
    };
    // Several rows set id and tool against each other to fix which one wins. The tool "Project
    // Artifacts" beats a "custom." id, a "project." id beats the tool "Custom Folders", and
    // "docker.images" is a command row unless its tool is "Version Managers". The last row shows
    // that neither match ignores case.
    const Case cases[] = {
        {"custom.abc", "Project Artifacts", LinuxScanBatch::projects},
        {"project.abc", "Custom Folders", LinuxScanBatch::projects},
        {"anything", "Custom Folders", LinuxScanBatch::inventory},
        {"custom.1", "Other", LinuxScanBatch::inventory},
        {"versions.stale.nvm.node.18", "Node.js", LinuxScanBatch::inventory},
        {"versions.nvm-downloads", "Version Managers", LinuxScanBatch::inventory},
        {"android.components.ndk/1", "Android", LinuxScanBatch::inventory},
        {"android.sysimages.a/b/c", "Android", LinuxScanBatch::inventory},
        {"editors.jetbrains-old.config/X1", "Editors", LinuxScanBatch::inventory},
        {"android.avd", "Android", LinuxScanBatch::catalog},
        {"docker.images", "Docker", LinuxScanBatch::commands},
        {"docker.images", "Version Managers", LinuxScanBatch::inventory},
        {"snap.disabled.core", "Snap", LinuxScanBatch::commands},
        {"flatpak.unused.org.x", "Flatpak", LinuxScanBatch::commands},
        {"snap.status", "Snap", LinuxScanBatch::commands},
        {"docker.status", "Docker", LinuxScanBatch::commands},
        {"model.llama3", "Ollama", LinuxScanBatch::catalog},
        {"node.npm", "Node.js", LinuxScanBatch::catalog},
        {"Project.abc", "project artifacts", LinuxScanBatch::catalog},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxScanProgress::batch(c.id, c.tool), c.batch) << c.id << " / " << c.tool;
    }
}

FileScanSnapshot snapshot(const std::string& id, const std::string& tool, std::int64_t size = 1) {
    return FileScanSnapshot(FileScanRule(id, tool, id, "", {"/x/" + id}, true), {"/x/" + id}, size,
                            true);
}

// Returns a LinuxScanRow through its implicit constructor, so a baseline can be written as a plain
// list.
LinuxScanRow cached(const std::string& id, const std::string& tool) {
    return LinuxCachedSnapshot(FileScanRule(id, tool, id, "", {"/x/" + id}, true), {"/x/" + id}, 1,
                               true);
}

std::vector<std::string> shown(const std::vector<LinuxScanRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        // A trailing "~" stands for a cached row, so "a" and "a~" tell a measured row from one
        // read back.
        out.push_back(row.id() + (row.isCached() ? "~" : ""));
    }
    return out;
}

TEST(LinuxScanProgress, MergeReplacesFinishedBatchesAndKeepsRunningOnes) {
    std::vector<LinuxScanRow> baseline = {cached("a", "Python"),
                                          cached("project.b", "Project Artifacts"),
                                          cached("docker.images", "Docker")};
    std::vector<FileScanSnapshot> fresh = {snapshot("a", "Python", 7), snapshot("d", "Go")};

    // Fresh rows come first in their own order, then the baseline rows whose batch is still
    // running.
    auto merged = LinuxScanProgress::merge(baseline, {LinuxScanBatch::catalog}, fresh);
    EXPECT_EQ(shown(merged), (std::vector<std::string>{"a", "d", "project.b~", "docker.images~"}));
    // Size 7 proves that the fresh "a" replaced the cached one, which has size 1.
    EXPECT_EQ(merged[0].sizeBytes(), 7);
    ASSERT_NE(merged[0].fresh(), nullptr);
    EXPECT_EQ(merged[2].fresh(), nullptr);  // a cached row is never a snapshot to clean

    // With projects finished too and no fresh row for it, "project.b" counts as gone and is
    // dropped.
    merged = LinuxScanProgress::merge(baseline, {LinuxScanBatch::catalog, LinuxScanBatch::projects},
                                      fresh);
    EXPECT_EQ(shown(merged), (std::vector<std::string>{"a", "d", "docker.images~"}));

    // A later merge starts from the previous result; duplicates in fresh pass through.
    auto next = LinuxScanProgress::merge(
        merged, {LinuxScanBatch::catalog, LinuxScanBatch::commands},
        {snapshot("a", "Python"), snapshot("d", "Go"), snapshot("d", "Go")});
    EXPECT_EQ(shown(next), (std::vector<std::string>{"a", "d", "d"}));
}

TEST(LinuxScanProgress, CatalogRowsOfTheVersionManagerToolWaitForTheInventory) {
    std::vector<LinuxScanRow> baseline = {cached("versions.nvm-downloads", "Version Managers")};
    // The row belongs to the inventory batch because of its tool, so a finished catalog without it
    // does not remove the cached copy.
    auto merged = LinuxScanProgress::merge(baseline, {LinuxScanBatch::catalog}, {});
    EXPECT_EQ(shown(merged), (std::vector<std::string>{"versions.nvm-downloads~"}));
    // A fresh row still replaces the cached row of the same id before its batch has finished, so
    // the id is not shown twice.
    merged = LinuxScanProgress::merge(baseline, {LinuxScanBatch::catalog},
                                      {snapshot("versions.nvm-downloads", "Version Managers")});
    EXPECT_EQ(shown(merged), (std::vector<std::string>{"versions.nvm-downloads"}));
    merged = LinuxScanProgress::merge(baseline, {LinuxScanBatch::inventory}, {});
    EXPECT_TRUE(merged.empty());
}

}  // namespace
}  // namespace quorvel
