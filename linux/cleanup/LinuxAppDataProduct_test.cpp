/*
 * Checks the product table and the plans built from it against real folders in a temporary home.
 * Each plan test lays out folders, files or links, calls appDataPlan() with a hand-made
 * environment, and compares both the entries and the skipped lines. Together they cover missing
 * folders, environment fallbacks, the Codex name rule, links, paths outside home, wildcard roots
 * and duplicates.
 */
#include "linux/cleanup/LinuxAppDataProduct.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

std::vector<std::string> urls(const LinuxCleanupPlan& plan) {
    std::vector<std::string> out;
    for (const auto& entry : plan.entries) {
        out.push_back(entry.url);
    }
    return out;
}

TEST(LinuxAppDataProduct, TableAndToolLookup) {
    const auto& table = LinuxAppDataProduct::supported();
    ASSERT_EQ(table.size(), 38u);
    std::set<std::string> ids;
    for (const auto& product : table) {
        // A repeated id would make its later row unreachable, since appDataPlan() stops at the
        // first match.
        EXPECT_TRUE(ids.insert(product.id).second) << product.id;
        EXPECT_FALSE(product.roots.empty()) << product.id;
    }
    EXPECT_EQ(table.front().id, "codex.uninstall");
    EXPECT_EQ(table.back().roots, std::vector<std::string>{"%CONFIG%/containers"});
    std::vector<std::string> editors;
    for (const auto& product : LinuxAppDataProduct::forTool("Editors")) {
        editors.push_back(product.name);
    }
    EXPECT_EQ(editors, (std::vector<std::string>{"VS Code", "VSCodium", "Zed", "JetBrains IDEs"}));
    EXPECT_TRUE(LinuxAppDataProduct::forTool("Nothing").empty());
    // The tool name is compared with its case, so the lower-case spelling finds nothing.
    EXPECT_TRUE(LinuxAppDataProduct::forTool("editors").empty());
}

TEST(LinuxAppDataProduct, UnknownProductAndNothingOnDisk) {
    TempHome home;
    auto unknown = LinuxCleanup::appDataPlan("nope", home.home(), {});
    EXPECT_TRUE(unknown.entries.empty());
    EXPECT_EQ(unknown.skippedPaths, std::vector<std::string>{"Unknown app-data product."});
    // Missing roots add neither entries nor lines, and the wildcard roots, whose parent folders
    // are missing too, add none either, so the plan equals a default one.
    EXPECT_EQ(LinuxCleanup::appDataPlan("android.uninstall", home.home(), {}), LinuxCleanupPlan{});
}

TEST(LinuxAppDataProduct, WholeFoldersWithProtectedContent) {
    TempHome home;
    std::string code = home.mkdirs(".config/Code");
    home.write(".config/Code/User/settings.json", "{}");
    home.write(".config/Code/Cookies", "c");
    // The relative XDG_CONFIG_HOME is ignored in favour of .config, which is why the folder made
    // above is found.
    auto plan = LinuxCleanup::appDataPlan("editors.vscode-uninstall", home.home(),
                                          {{"XDG_CONFIG_HOME", "relative/config"}});
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_TRUE(plan.skippedPaths.empty());
    const auto& entry = plan.entries[0];
    EXPECT_EQ(entry.categoryID, "editors.vscode-uninstall");
    EXPECT_EQ(entry.categoryName, "VS Code");
    EXPECT_EQ(entry.url, code);
    EXPECT_EQ(entry.root, code);
    EXPECT_EQ(entry.canonicalPath, code);
    EXPECT_EQ(entry.canonicalRootPath, code);
    EXPECT_EQ(entry.canonicalParentPath, home.path(".config"));
    EXPECT_EQ(entry.sizeBytes, DiskUsageCalculator::size(code));
    EXPECT_EQ(entry.fileIdentity, LinuxCleanup::itemIdentity(code));
    EXPECT_FALSE(entry.isSymbolicLink);
    EXPECT_TRUE(entry.allowProtectedContent);
}

TEST(LinuxAppDataProduct, CodexHomeMustBeACodexFolder) {
    TempHome home;
    home.mkdirs(".codex");
    home.mkdirs("codex-data");
    // entries holds the expected urls and lines the expected skippedPaths for one environment.
    struct Case {
        Environment environment;
        std::vector<std::string> entries;
        std::vector<std::string> lines;
    };
    // Unset, empty, home-relative and absolute values all lead to the same .codex folder. The last
    // case names an existing folder inside home and is still refused, because its last component
    // is neither .codex nor Codex.
    const std::vector<Case> cases = {
        {{}, {home.path(".codex")}, {}},
        {{{"CODEX_HOME", ""}}, {home.path(".codex")}, {}},
        {{{"CODEX_HOME", "~/.codex"}}, {home.path(".codex")}, {}},
        {{{"CODEX_HOME", home.path(".codex")}}, {home.path(".codex")}, {}},
        {{{"CODEX_HOME", home.path("codex-data")}},
         {},
         {"Custom Codex home is not a known Codex data folder: " + home.path("codex-data")}},
    };
    for (const auto& c : cases) {
        auto plan = LinuxCleanup::appDataPlan("codex.uninstall", home.home(), c.environment);
        EXPECT_EQ(urls(plan), c.entries);
        EXPECT_EQ(plan.skippedPaths, c.lines);
    }
}

TEST(LinuxAppDataProduct, RefusesWhatIsOutsideLinkedOrNotAFolder) {
    TempHome home;
    // This folder sits beside the home folder in the temporary root, so it is real and unlinked
    // but fails the inside-home check.
    std::string outside = home.root() + "/data";
    testing::makeFolders(outside + "/Codex");
    home.mkdirs("real-cargo");
    // The link's target is a real folder inside home, so the refusal of .cargo below can only come
    // from the link itself.
    home.symlink(home.path("real-cargo"), ".cargo");
    home.mkdirs(".rustup");
    home.mkdirs(".config/Google/AndroidStudio2023.1");
    home.mkdirs(".config/Google/AndroidStudio2024.2");
    // Its name starts with the wildcard's prefix, so it becomes a candidate and must be refused
    // for not being a folder.
    home.write(".config/Google/AndroidStudioNotes.txt", "notes");
    home.mkdirs("shared/zed");
    const std::string changed = "App data path is outside the home folder, linked, or changed: ";

    auto codex =
        LinuxCleanup::appDataPlan("codex.uninstall", home.home(), {{"XDG_DATA_HOME", outside}});
    EXPECT_TRUE(codex.entries.empty());
    // The other three Codex roots do not exist, so they leave no line and only the outside folder
    // is reported.
    EXPECT_EQ(codex.skippedPaths, std::vector<std::string>{changed + outside + "/Codex"});

    auto rust = LinuxCleanup::appDataPlan("rust.uninstall", home.home(), {});
    EXPECT_EQ(urls(rust), std::vector<std::string>{home.path(".rustup")});
    EXPECT_EQ(rust.skippedPaths, std::vector<std::string>{changed + home.path(".cargo")});

    auto android = LinuxCleanup::appDataPlan("android.uninstall", home.home(), {});
    auto found = urls(android);
    // Sorted so that the comparison does not depend on the order in which the parent folder is
    // listed.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{home.path(".config/Google/AndroidStudio2023.1"),
                                               home.path(".config/Google/AndroidStudio2024.2")}));
    EXPECT_EQ(
        android.skippedPaths,
        std::vector<std::string>{changed + home.path(".config/Google/AndroidStudioNotes.txt")});

    // The same folder reached through two placeholders is planned once.
    auto zed = LinuxCleanup::appDataPlan(
        "editors.zed-uninstall", home.home(),
        {{"XDG_CONFIG_HOME", home.path("shared")}, {"XDG_CACHE_HOME", "~/shared"}});
    // Both "%CONFIG%/zed" and "%CACHE%/zed" resolve to shared/zed here, one from an absolute value
    // and one from "~/shared". The second is dropped without a line, as is the missing data
    // folder.
    EXPECT_EQ(urls(zed), std::vector<std::string>{home.path("shared/zed")});
    EXPECT_TRUE(zed.skippedPaths.empty());
}

}  // namespace
}  // namespace quorvel
