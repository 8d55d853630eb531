/*
 * Checks what an artifact tells about itself from its three paths alone: its path relative to the
 * project root, whether it is a dependency folder, the hint for rebuilding it, and its equality.
 * The paths are invented and need not exist.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/ProjectArtifact.hpp"

namespace quorvel {
namespace {

// In the last case the root has 12 characters but 14 bytes. Cutting the path by the character
// count as if it were bytes would leave part of the root in the result.
TEST(ProjectArtifact, RelativePathCountsWholeCharacters) {
    EXPECT_EQ(
        ProjectArtifact("/home/u/code/app/node_modules", "/home/u/code/app", "/home/u/code/app")
            .relativePath(),
        "node_modules");
    EXPECT_EQ(ProjectArtifact("/home/u/Projects/alpha/web/node_modules",
                              "/home/u/Projects/alpha/web", "/home/u/Projects/alpha")
                  .relativePath(),
              "web/node_modules");
    // "é" written as e + combining accent is one character in the root, two bytes
    // more than its length in characters.
    EXPECT_EQ(ProjectArtifact("/home/u/cafe\u0301/\u00e9t\u00e9/target",
                              "/home/u/cafe\u0301/\u00e9t\u00e9", "/home/u/cafe\u0301")
                  .relativePath(),
              "\u00e9t\u00e9/target");
}

// Names outside the special ones, including "Node_Modules" with its different case, get the
// general hint and are no dependencies.
TEST(ProjectArtifact, HintsAndDependencyNames) {
    struct Case {
        const char* name;
        bool dependency;
        const char* hintStart;
    } cases[] = {
        {"target", false, "Run your usual Cargo / Tauri build."},
        {".build", false, "Run your usual Swift build."},
        {"node_modules", true, "Run the project's package manager install command"},
        {"Pods", true, "Run pod install before building again."},
        {".venv", true, "Recreate the environment"},
        {"venv", true, "Recreate the environment"},
        {".tox", true, "Recreate the environment"},
        {"dist", false, "Run the project's usual build or test command"},
        {"coverage", false, "Run the project's usual build or test command"},
        {"build", false, "Run the project's usual build or test command"},
        {"Node_Modules", false, "Run the project's usual build or test command"},
    };
    for (const auto& c : cases) {
        ProjectArtifact a(std::string("/p/app/") + c.name, "/p/app", "/p/app");
        EXPECT_EQ(a.isDependency(), c.dependency) << c.name;
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // hint.
        EXPECT_EQ(a.rebuildHint().rfind(c.hintStart, 0), 0u) << c.name << ": " << a.rebuildHint();
    }
    EXPECT_EQ(ProjectArtifact("/p/x/target", "/p/x", "/p").rebuildHint(),
              "Run your usual Cargo / Tauri build. The next build may take longer.");
}

TEST(ProjectArtifact, EqualityCoversAllThreeFields) {
    ProjectArtifact a("/r/p/node_modules", "/r/p", "/r/p");
    // Differs from a in the project root alone.
    ProjectArtifact b("/r/p/node_modules", "/r/p", "/r");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ProjectArtifact(a));
    // The repeated a must be recognised through hash and equality together, which leaves two
    // elements.
    std::unordered_set<ProjectArtifact> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace quorvel
