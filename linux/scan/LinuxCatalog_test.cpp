/*
 * Holds the Linux catalog to a hand-written table and checks the path rewrites, risk grades and
 * scans built on it. expectedRows() turns the table into the rules due for a given set of homes,
 * and expectCatalog() compares them field by field with what LinuxCatalog::rules() returns. Other
 * tests take single environment variables, Homebrew prefixes, grades and the confirmation question
 * case by case. One test fills a temporary home and runs FileScanEngine over it. Rules are built
 * from an environment and a prefix list passed as arguments; only the scan reads the process
 * environment, after changing it.
 */
#include "linux/scan/LinuxCatalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/FileScanEngine.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of CleanupRisk. Inside the unnamed namespace below it would not be found, and a failed grade
// comparison would be printed without its rawValue().
void PrintTo(CleanupRisk risk, std::ostream* out) {
    *out << rawValue(risk);
}

namespace {

// The catalog as users see it, row by row. Patterns keep their placeholders:
// <cache>, <config> and <codex> stand for the three homes, <prefix> for each
// Homebrew prefix found. Base rules (1 to 29) are listed as written.
struct CatalogRow {
    // Counted from 1 over the full catalog, Homebrew row included. It is the vector index plus one
    // only while "brew.service-logs" is present: without it "codex.cache" keeps position 124 but
    // sits at index 122. expectedRows() also uses it to tell base rules (up to 29) from the rest,
    // so inserting a row means renumbering those after it.
    int position;
    // Compared literally, and LinuxCatalog::risk() grades by it, so changing an id can change the
    // grade as well as the name.
    std::string id;
    std::string tool;
    std::string name;
    // Order counts, because the whole vector is compared with the rule's patterns. A placeholder
    // is replaced only at the start of a pattern.
    std::vector<std::string> patterns;
    // Feeds the grade when neither the id nor the actionable flag settles it: selected gives safe,
    // unselected gives caution.
    bool defaultSelected;
    // False for four Codex rows, whose grade is then protected_ whatever their id.
    bool actionable;
    // Written out by hand because a rule does not carry its grade; expectCatalog() asks
    // LinuxCatalog::risk() for it. It can't be read off the default selection: "unity.asset-store"
    // and "brew.downloads" are unselected and still safe.
    CleanupRisk risk;
    // Checked word for word, so a changed wording in the catalog has to be changed here too.
    std::string summary;
};

// The order of the rows is part of what is checked: base rules, additional rules, then Codex
// rules. A new catalog rule needs its row at the same place here, and the totals, family counts
// and fixed indexes in the tests below have to follow.
const std::vector<CatalogRow>& catalogTable() {
    // Built on the first call and shared by later ones. It is const, so users that need changed
    // patterns have to work on copies, as expectedRows() does.
    static const std::vector<CatalogRow> kRows = {
        // clang-format off
        {1, "node.npm", "Node.js", "npm Cache", {"~/.npm/_cacache"}, true, true, CleanupRisk::safe,
         "Downloaded npm packages."},
        {2, "node.npx", "Node.js", "npx Cache", {"~/.npm/_npx"}, true, true, CleanupRisk::safe,
         "Temporary npx downloads."},
        {3, "node.logs", "Node.js", "npm Logs", {"~/.npm/_logs"}, true, true, CleanupRisk::safe,
         "npm command logs."},
        {4, "node.yarn", "Node.js", "Yarn Cache", {"~/.cache/yarn", "~/.yarn/berry/cache"}, true, true, CleanupRisk::safe,
         "Downloaded Yarn packages."},
        {5, "node.pnpm", "Node.js", "pnpm Store", {"~/.local/share/pnpm/store", "~/.pnpm-store"}, false, true, CleanupRisk::caution,
         "Shared content-addressed package store; packages must be downloaded again."},
        {6, "node.bun", "Node.js", "Bun Cache", {"~/.bun/install/cache"}, true, true, CleanupRisk::safe,
         "Downloaded Bun packages."},
        {7, "node.playwright", "Node.js", "Playwright Browsers", {"~/.cache/ms-playwright"}, false, true, CleanupRisk::caution,
         "Browser binaries downloaded by Playwright."},
        {8, "node.puppeteer", "Node.js", "Puppeteer Browsers", {"~/.cache/puppeteer"}, false, true, CleanupRisk::caution,
         "Browser binaries downloaded by Puppeteer."},
        {9, "python.pip", "Python", "pip Cache", {"~/.cache/pip"}, true, true, CleanupRisk::safe,
         "Downloaded Python wheels and archives."},
        {10, "python.uv", "Python", "uv Cache", {"~/.cache/uv"}, true, true, CleanupRisk::safe,
         "uv download and build cache."},
        {11, "python.poetry", "Python", "Poetry Cache", {"~/.cache/pypoetry"}, true, true, CleanupRisk::safe,
         "Downloaded Poetry packages."},
        {12, "python.pipx", "Python", "pipx Cache", {"~/.cache/pipx"}, true, true, CleanupRisk::safe,
         "pipx download cache, not installed environments."},
        {13, "rust.registry", "Rust", "Cargo Registry Cache", {"~/.cargo/registry/cache", "~/.cargo/registry/src"}, false, true, CleanupRisk::caution,
         "Cargo package downloads and extracted sources."},
        {14, "rust.git", "Rust", "Cargo Git Cache", {"~/.cargo/git/checkouts", "~/.cargo/git/db"}, false, true, CleanupRisk::caution,
         "Cloned Git dependencies; Cargo will fetch them again."},
        {15, "go.build", "Go", "Go Build Cache", {"~/.cache/go-build"}, true, true, CleanupRisk::safe,
         "Compiled Go build artifacts."},
        {16, "go.modules", "Go", "Go Module Cache", {"~/go/pkg/mod/cache/download"}, false, true, CleanupRisk::caution,
         "Downloaded Go modules."},
        {17, "go.tool-cache", "Go", "Go Tool Caches", {"~/.cache/golangci-lint", "~/.cache/goimports"}, true, true, CleanupRisk::safe,
         "Caches from Go-based CLI tools (golangci-lint, goimports, …)."},
        {18, "java.gradle", "Java", "Gradle Caches", {"~/.gradle/caches"}, false, true, CleanupRisk::caution,
         "Shared Gradle dependencies and transforms."},
        {19, "java.maven", "Java", "Maven Local Repository", {"~/.m2/repository"}, false, true, CleanupRisk::high,
         "Downloaded Maven dependencies, potentially including locally installed artifacts."},
        {20, "java.sbt", "Java", "sbt Cache", {"~/.cache/coursier"}, false, true, CleanupRisk::caution,
         "Downloaded sbt artifacts."},
        {21, "dotnet.nuget", ".NET", "NuGet Cache", {"~/.nuget/packages"}, false, true, CleanupRisk::caution,
         "Downloaded NuGet packages."},
        {22, "php.composer", "PHP", "Composer Cache", {"~/.cache/composer"}, true, true, CleanupRisk::safe,
         "Downloaded Composer packages."},
        {23, "flutter.pub", "Flutter", "Pub Cache", {"~/.pub-cache"}, false, true, CleanupRisk::caution,
         "Downloaded Dart and Flutter packages."},
        {24, "android.gradle", "Android", "Android Gradle Cache", {"~/.android/build-cache"}, false, true, CleanupRisk::caution,
         "Android build dependencies, shared with Gradle."},
        {25, "android.emulator", "Android", "Emulator Cache", {"~/.android/cache"}, false, true, CleanupRisk::caution,
         "Transient Android emulator cache files."},
        {26, "editors.vscode", "Editors", "VS Code Cached Data", {"~/.config/Code/Cache", "~/.config/Code/CachedData", "~/.config/Code/GPUCache"}, true, true, CleanupRisk::safe,
         "VS Code cached files, not extensions or settings."},
        {27, "editors.jetbrains", "Editors", "JetBrains Caches", {"~/.cache/JetBrains/*"}, false, true, CleanupRisk::caution,
         "IDE indexes and caches; rebuilt on next launch."},
        {28, "linux.thumbnails", "Linux Desktop", "Thumbnail Cache", {"~/.cache/thumbnails"}, true, true, CleanupRisk::safe,
         "Generated image previews."},
        {29, "linux.crash", "Linux Desktop", "User Crash Reports", {"~/.local/share/apport", "~/.cache/abrt"}, false, true, CleanupRisk::caution,
         "Crash diagnostics; inspect before deleting."},
        {30, "node.node-gyp", "Node.js", "node-gyp Cache", {"<cache>/node-gyp", "~/.node-gyp"}, true, true, CleanupRisk::safe,
         "Downloaded native build headers."},
        {31, "node.electron", "Node.js", "Electron Cache", {"<cache>/electron"}, true, true, CleanupRisk::safe,
         "Downloaded Electron binaries."},
        {32, "node.cypress", "Node.js", "Cypress Cache", {"<cache>/Cypress"}, false, true, CleanupRisk::caution,
         "Downloaded Cypress test runner binaries."},
        {33, "node.corepack", "Node.js", "Corepack Cache", {"<cache>/node/corepack"}, false, true, CleanupRisk::caution,
         "Downloaded package-manager distributions."},
        {34, "deno.cache", "Deno", "Deno Dependency Cache", {"~/.cache/deno", "~/.deno/cache"}, false, true, CleanupRisk::caution,
         "Downloaded Deno modules and npm dependencies; re-fetched as needed."},
        {35, "python.pipenv", "Python", "Pipenv Cache", {"<cache>/pipenv"}, true, true, CleanupRisk::safe,
         "Cached virtualenv dependency downloads."},
        {36, "python.pdm", "Python", "PDM Cache", {"<cache>/pdm"}, true, true, CleanupRisk::safe,
         "Downloaded Python packages and metadata."},
        {37, "python.rye", "Python", "Rye Cache", {"<cache>/rye"}, false, true, CleanupRisk::caution,
         "Downloaded Rye packages and toolchain metadata."},
        {38, "python.hatch", "Python", "Hatch Cache", {"<cache>/hatch"}, false, true, CleanupRisk::caution,
         "Hatch download and build cache."},
        {39, "python.pytest", "Python", "pytest Cache", {"<cache>/pytest"}, true, true, CleanupRisk::safe,
         "User-level pytest cache, not test results inside projects."},
        {40, "conda.pkgs", "Conda", "Package Cache", {"~/miniconda3/pkgs", "~/anaconda3/pkgs", "~/mambaforge/pkgs", "~/micromamba/pkgs"}, false, true, CleanupRisk::caution,
         "Downloaded and extracted packages; environments remain installed."},
        {41, "conda.logs", "Conda", "Conda Logs", {"~/.conda/logs"}, true, true, CleanupRisk::safe,
         "Conda and mamba diagnostic logs."},
        {42, "conda.solver", "Conda", "Solver Caches", {"~/.cache/conda", "~/.cache/mamba"}, true, true, CleanupRisk::safe,
         "Standalone conda/mamba solver and download caches outside the pkgs tree; recreated on the next solve."},
        {43, "rust.registry-index", "Rust", "Cargo Registry Index", {"~/.cargo/registry/index"}, false, true, CleanupRisk::caution,
         "Registry metadata rebuilt by Cargo."},
        {44, "rust.bin-cache", "Rust", "Cargo Install Cache", {"~/.cargo/.global-cache"}, false, true, CleanupRisk::caution,
         "Cached crates downloaded by cargo install; installed binaries are untouched."},
        {45, "java.gradle-daemon", "Java", "Gradle Daemon Logs", {"~/.gradle/daemon"}, false, true, CleanupRisk::caution,
         "Gradle daemon logs; stop Gradle before cleaning."},
        {46, "java.gradle-wrapper", "Java", "Gradle Wrapper Distributions", {"~/.gradle/wrapper/dists"}, false, true, CleanupRisk::caution,
         "Downloaded Gradle releases; projects download them again."},
        {47, "java.gradle-native", "Java", "Gradle Native Cache", {"~/.gradle/native"}, false, true, CleanupRisk::caution,
         "Native integration cache; rebuilt by Gradle."},
        {48, "java.mill", "Java", "Mill Cache", {"<cache>/mill"}, false, true, CleanupRisk::caution,
         "Downloaded Mill build-tool artifacts."},
        {49, "dotnet.http", ".NET", "NuGet HTTP Cache", {"~/.local/share/NuGet/http-cache"}, true, true, CleanupRisk::safe,
         "Downloaded NuGet HTTP responses."},
        {50, "dotnet.plugins", ".NET", "NuGet Plugin Cache", {"~/.local/share/NuGet/plugins-cache"}, false, true, CleanupRisk::caution,
         "NuGet credential and plugin cache; may require re-authentication."},
        {51, "flutter.sdk-cache", "Flutter", "Flutter SDK Artifact Cache", {"~/flutter/bin/cache", "~/.flutter/bin/cache"}, false, true, CleanupRisk::caution,
         "Downloaded engine and tooling artifacts; Flutter redownloads them."},
        {52, "flutter.dart-analysis", "Flutter", "Dart Analysis Cache", {"~/.dartServer"}, true, true, CleanupRisk::safe,
         "Dart analysis server cache."},
        {53, "flutter.fvm-cache", "Flutter", "FVM Cache", {"~/.fvm/cache", "~/fvm/.cache"}, true, true, CleanupRisk::safe,
         "Flutter version-manager download staging."},
        {54, "flutter.dart-sdk", "Flutter", "Dart SDK Cache", {"~/.cache/dart"}, true, true, CleanupRisk::safe,
         "Cached Dart SDK artifacts; re-downloaded when needed."},
        {55, "android.sdk-staging", "Android", "SDK Download Staging", {"~/Android/Sdk/.downloadIntermediates", "~/Android/Sdk/.temp"}, true, true, CleanupRisk::safe,
         "Incomplete Android SDK downloads and temporary files."},
        {56, "android.snapshots", "Android", "Emulator Snapshots", {"~/.android/avd/*.avd/snapshots"}, false, true, CleanupRisk::caution,
         "Emulator snapshots; next boot starts clean."},
        {57, "android.studio-cache", "Android", "Android Studio Index Cache", {"<cache>/Google/AndroidStudio*"}, false, true, CleanupRisk::caution,
         "IDE indexes and caches; recreated on restart."},
        {58, "editors.vscode-code", "Editors", "VS Code Code Cache", {"<config>/Code/Code Cache"}, true, true, CleanupRisk::safe,
         "Compiled extension-host code cache."},
        {59, "editors.vscode-logs", "Editors", "VS Code Logs", {"<config>/Code/logs"}, false, true, CleanupRisk::caution,
         "VS Code diagnostics; keep while troubleshooting."},
        {60, "editors.vscodium", "Editors", "VSCodium Cache", {"<config>/VSCodium/Cache", "<config>/VSCodium/CachedData", "<config>/VSCodium/GPUCache"}, true, true, CleanupRisk::safe,
         "VSCodium renderer caches, not extensions or settings."},
        {61, "editors.zed-cache", "Editors", "Zed Cache", {"<cache>/zed"}, false, true, CleanupRisk::caution,
         "Editor download and language caches; settings remain untouched."},
        {62, "ai.zed-logs", "Editors", "Zed Logs & Crash Reports", {"<config>/zed/logs", "<config>/zed/crash"}, true, true, CleanupRisk::safe,
         "Zed diagnostic logs and crash reports; safe to clear after troubleshooting."},
        {63, "unity.cache", "Unity", "Unity Cache", {"<cache>/unity3d", "<cache>/Unity"}, false, true, CleanupRisk::caution,
         "Asset import and shader caches; rebuilt by Unity."},
        {64, "unity.asset-store", "Unity", "Asset Store Package Cache", {"<config>/unity3d/Asset Store-5.x"}, false, true, CleanupRisk::safe,
         "Downloaded Asset Store packages; re-downloaded when a project needs them again."},
        {65, "ml.tensorflow", "ML Caches", "TensorFlow Datasets Cache", {"~/tensorflow_datasets"}, false, true, CleanupRisk::caution,
         "Downloaded datasets and generated features."},
        {66, "versions.nvm-downloads", "Version Managers", "nvm Download Cache", {"~/.nvm/.cache"}, false, true, CleanupRisk::caution,
         "Downloaded Node release archives; installed versions remain untouched."},
        {67, "versions.pyenv-downloads", "Version Managers", "pyenv Download Cache", {"~/.pyenv/cache"}, false, true, CleanupRisk::caution,
         "Downloaded Python source archives; installed interpreters remain untouched."},
        {68, "versions.rustup-downloads", "Version Managers", "rustup Downloads", {"~/.rustup/downloads"}, false, true, CleanupRisk::caution,
         "Downloaded Rust component archives; installed toolchains remain untouched."},
        {69, "versions.rustup-temp", "Version Managers", "rustup Temporary Files", {"~/.rustup/tmp"}, false, true, CleanupRisk::caution,
         "Temporary rustup installation files; avoid cleaning during an update."},
        {70, "versions.sdkman-temp", "Version Managers", "SDKMAN Temporary Files", {"~/.sdkman/tmp"}, false, true, CleanupRisk::caution,
         "Download staging; installed SDK candidates remain untouched."},
        {71, "versions.asdf-downloads", "Version Managers", "asdf Downloads", {"~/.asdf/downloads"}, false, true, CleanupRisk::caution,
         "Version download staging; installed versions remain untouched."},
        {72, "versions.mise-cache", "Version Managers", "mise Cache", {"<cache>/mise"}, false, true, CleanupRisk::caution,
         "Tool metadata and build caches; installed tool versions remain untouched."},
        {73, "versions.mise-downloads", "Version Managers", "mise Downloads", {"~/.local/share/mise/downloads"}, false, true, CleanupRisk::caution,
         "Downloaded tool archives; installed versions remain untouched."},
        {74, "versions.fnm-downloads", "Version Managers", "fnm Downloads", {"~/.fnm/downloads", "~/.local/share/fnm/downloads"}, false, true, CleanupRisk::caution,
         "fnm download staging; installed Node versions remain untouched."},
        {75, "versions.rbenv-cache", "Version Managers", "rbenv Cache", {"~/.rbenv/cache"}, false, true, CleanupRisk::caution,
         "rbenv ruby-build download cache; installed Rubies remain untouched."},
        {76, "build.ccache", "Compiler Caches", "ccache", {"<cache>/ccache"}, false, true, CleanupRisk::caution,
         "C/C++ compilation cache; close builds before cleaning."},
        {77, "build.sccache", "Compiler Caches", "sccache", {"<cache>/sccache"}, false, true, CleanupRisk::caution,
         "Rust/C/C++ compilation cache; stop its server before cleaning."},
        {78, "build.bazel", "Compiler Caches", "Bazel Output Cache", {"<cache>/bazel"}, false, true, CleanupRisk::caution,
         "Bazel per-workspace outputs and action cache; run bazel clean for active workspaces first."},
        {79, "ai.claude-cache", "Claude", "Desktop Cache", {"<cache>/Claude/Cache", "<cache>/Claude/Code Cache"}, false, true, CleanupRisk::caution,
         "Renderer cache only; conversations and sign-in stay untouched."},
        {80, "ai.claude-cli", "Claude", "Claude Code Cache", {"~/.claude/shell-snapshots", "~/.claude/statusbar", "~/.claude/debug"}, true, true, CleanupRisk::safe,
         "CLI shell snapshots and diagnostics, not conversations or settings."},
        {81, "ai.claude-telemetry", "Claude", "Telemetry & Backups", {"~/.claude/telemetry", "~/.claude/backups"}, false, true, CleanupRisk::caution,
         "Failed telemetry uploads and automatic settings backups."},
        {82, "ai.claude-memory-logs", "Claude", "Memory Extension Logs", {"~/.claude-mem/logs"}, true, true, CleanupRisk::safe,
         "Diagnostic logs from the optional Claude memory extension."},
        {83, "ai.claude-memory-data", "Claude", "Memory Extension Data", {"~/.claude-mem/chroma", "~/.claude-mem/observer-sessions"}, false, true, CleanupRisk::caution,
         "Vector memory and observer sessions from the Claude memory extension; clearing it loses stored context."},
        {84, "ai.claude-cli-nodejs", "Claude", "Claude Code Downloads", {"~/.cache/claude-cli-nodejs"}, true, true, CleanupRisk::safe,
         "Downloaded Claude Code CLI runtime files; sessions and settings stay untouched."},
        {85, "ai.claude-transcripts", "Claude", "Session Transcripts", {"~/.claude/projects"}, false, true, CleanupRisk::high,
         "Past Claude Code chat transcripts; deleting them loses the ability to resume old conversations."},
        {86, "ai.gemini-tmp", "Gemini CLI", "Temporary Files", {"~/.gemini/tmp"}, true, true, CleanupRisk::safe,
         "Scratch files; Gemini settings and conversation history stay untouched."},
        {87, "ai.chatgpt-cache", "ChatGPT", "Desktop Cache", {"<cache>/ChatGPT", "<config>/ChatGPT/*Cache*"}, true, true, CleanupRisk::safe,
         "ChatGPT desktop renderer cache; conversations and sign-in stay untouched."},
        {88, "ai.chatgpt-crash", "ChatGPT", "Crash Reports & Diagnostics", {"<config>/ChatGPT/Crashpad", "<config>/ChatGPT/sentry"}, true, true, CleanupRisk::safe,
         "Desktop app crash dumps and diagnostic logs."},
        {89, "ai.cline-cache", "Cline", "Cline Cache", {"<cache>/cline"}, true, true, CleanupRisk::safe,
         "Downloaded Cline metadata and provider cache; settings and task history stay untouched."},
        {90, "ai.cline-workspace", "Cline", "Workspace Data", {"~/.cline/data/workspaces"}, false, true, CleanupRisk::caution,
         "Per-workspace state stored by Cline; window layout and extension context may reset."},
        {91, "ai.lmstudio-logs", "LM Studio", "LM Studio Logs", {"<cache>/lm-studio/logs"}, true, true, CleanupRisk::safe,
         "LM Studio diagnostics; downloaded models are listed separately."},
        {92, "ai.cursor-cache", "Cursor", "Renderer Cache", {"<config>/Cursor/Cache", "<config>/Cursor/CachedData", "<config>/Cursor/GPUCache"}, false, true, CleanupRisk::caution,
         "Cursor renderer cache; workspace state stays untouched."},
        {93, "ai.cursor-logs", "Cursor", "Logs", {"<config>/Cursor/logs", "~/.cursor/browser-logs"}, false, true, CleanupRisk::caution,
         "Cursor diagnostics; keep while troubleshooting."},
        {94, "ai.cursor-workspaces", "Cursor", "Workspace Storage", {"<config>/Cursor/User/workspaceStorage"}, false, true, CleanupRisk::caution,
         "Per-project editor state and extension context; open projects may lose layout."},
        {95, "ai.windsurf-cache", "Windsurf", "Renderer Cache", {"<config>/Windsurf/Cache", "<config>/Windsurf/CachedData", "<config>/Windsurf/GPUCache"}, false, true, CleanupRisk::caution,
         "Windsurf renderer cache; workspace state stays untouched."},
        {96, "ai.windsurf-workspaces", "Windsurf", "Workspace Storage", {"<config>/Windsurf/User/workspaceStorage"}, false, true, CleanupRisk::caution,
         "Per-project editor state and extension context; open projects may lose layout."},
        {97, "ai.antigravity-cache", "Antigravity", "Antigravity Cache", {"<config>/Antigravity/*Cache*", "<config>/Antigravity/logs", "<config>/Antigravity/Crashpad", "<config>/Antigravity/sentry"}, true, true, CleanupRisk::safe,
         "Antigravity editor caches; settings and extensions stay untouched."},
        {98, "ai.antigravity-workspace", "Antigravity", "Workspace & History Storage", {"<config>/Antigravity/User/workspaceStorage", "<config>/Antigravity/User/History"}, false, true, CleanupRisk::caution,
         "Per-project editor state and local file history; open projects lose layout and backups."},
        {99, "ai.kiro-cache", "Kiro", "Kiro Cache", {"<config>/Kiro/*Cache*", "<config>/Kiro/logs", "<config>/Kiro/Crashpad", "<config>/Kiro/sentry"}, true, true, CleanupRisk::safe,
         "Kiro editor caches and logs; settings and extensions stay untouched."},
        {100, "ai.kiro-workspace", "Kiro", "Workspace & History Storage", {"<config>/Kiro/User/workspaceStorage", "<config>/Kiro/User/History"}, false, true, CleanupRisk::caution,
         "Per-project editor state and local file history; open projects lose layout and backups."},
        {101, "ai.kiro-cli", "Kiro", "CLI Data", {"~/.kiro"}, false, true, CleanupRisk::caution,
         "Kiro CLI agent state; clearing it loses agent plans and tracking."},
        {102, "ai.opencode-cache", "OpenCode", "Provider & Models Cache", {"<cache>/opencode"}, true, true, CleanupRisk::safe,
         "Downloaded provider metadata and models index; rebuilt when needed."},
        {103, "ai.opencode-logs", "OpenCode", "Logs", {"~/.local/share/opencode/log"}, true, true, CleanupRisk::safe,
         "OpenCode diagnostics, not sessions."},
        {104, "ai.opencode-deps", "OpenCode", "Config Dependencies", {"<config>/opencode/node_modules"}, false, true, CleanupRisk::caution,
         "Regenerable node_modules; configuration files remain untouched."},
        {105, "ai.continue-cache", "Continue", "Continue Cache", {"<cache>/continue"}, false, true, CleanupRisk::caution,
         "Downloaded Continue metadata; configuration remains untouched."},
        {106, "ai.continue-index", "Continue", "Codebase Index", {"~/.continue/index"}, false, true, CleanupRisk::caution,
         "Embeddings and search index; rebuilt when codebases are indexed again."},
        {107, "ai.continue-devdata", "Continue", "Development Data", {"~/.continue/dev_data"}, false, true, CleanupRisk::caution,
         "Local telemetry and usage diagnostics."},
        {108, "ai.aider-cache", "Aider", "Aider Cache", {"<cache>/aider", "~/.aider/caches"}, false, true, CleanupRisk::caution,
         "Temporary Aider caches, not project chat history."},
        {109, "ai.ollama-logs", "Ollama", "Ollama Logs", {"~/.ollama/logs"}, true, true, CleanupRisk::safe,
         "Ollama server diagnostics; models and configuration stay untouched."},
        {110, "ai.goose-logs", "Goose", "Logs", {"~/.local/state/goose/logs"}, true, true, CleanupRisk::safe,
         "Goose CLI and server diagnostics; secrets and sessions remain untouched."},
        {111, "ai.goose-models", "Goose", "Downloaded Models", {"<cache>/goose"}, false, true, CleanupRisk::caution,
         "Model weights cached by Goose; large and slow to re-download."},
        {112, "ai.copilot-logs", "Copilot CLI", "Logs", {"~/.copilot/logs"}, true, true, CleanupRisk::safe,
         "Copilot CLI session diagnostics; session data stays untouched."},
        {113, "ai.copilot-sessions", "Copilot CLI", "Session History", {"~/.copilot/session-state", "~/.copilot/session-store.db", "~/.copilot/session-store.db-wal", "~/.copilot/session-store.db-shm", "~/.copilot/command-history-state"}, false, true, CleanupRisk::caution,
         "Local session transcripts and the Chronicle session store; settings and credentials are not touched."},
        {114, "ai.freebuff-bin", "Freebuff / Codebuff", "CLI Binary Cache", {"<config>/manicode/freebuff", "<config>/manicode/codebuff"}, false, true, CleanupRisk::caution,
         "Downloaded CLI binary; credentials and project chats stay untouched."},
        {115, "linux.mesa-shaders", "Linux Desktop", "Mesa Shader Cache", {"<cache>/mesa_shader_cache", "<cache>/mesa_shader_cache_db"}, true, true, CleanupRisk::safe,
         "Compiled GPU shaders; regenerated by the graphics driver."},
        {116, "linux.fontconfig", "Linux Desktop", "Fontconfig Cache", {"<cache>/fontconfig"}, true, true, CleanupRisk::safe,
         "Font metadata cache; rebuilt when applications start."},
        {117, "linux.tracker", "Linux Desktop", "Tracker Index Cache", {"<cache>/tracker3"}, false, true, CleanupRisk::caution,
         "GNOME file-search indexes; rebuilding may take time."},
        {118, "linux.flatpak-cache", "Linux Desktop", "Flatpak User Cache", {"<cache>/flatpak"}, false, true, CleanupRisk::caution,
         "Flatpak application download cache, not installed applications."},
        {119, "linux.snap-download", "Linux Desktop", "Snap Download Cache", {"<cache>/snapd"}, false, true, CleanupRisk::caution,
         "User-level Snap download staging; installed revisions remain untouched."},
        {120, "brew.downloads", "Homebrew", "Homebrew Download Cache", {"<cache>/Homebrew"}, false, true, CleanupRisk::safe,
         "Downloaded formula bottles and API metadata; installed packages remain untouched."},
        {121, "ai.orca-workspaces", "Orca", "Workspaces", {"~/orca/workspaces"}, false, true, CleanupRisk::danger,
         "Git worktrees Orca creates under ~/orca/workspaces by default. These are working copies, not a cache. Uncommitted work in a workspace is deleted. The original repository checkout is not in this folder. Quorvel does not run git worktree remove, so the parent repo can still list the workspace until you prune it. A custom workspace directory is not scanned. ~/.orca is not this category."},
        {122, "ai.conductor-workspaces", "Conductor", "Workspaces", {"~/conductor/workspaces"}, false, true, CleanupRisk::danger,
         "Git worktrees Conductor creates under ~/conductor/workspaces by default. These are working copies, not a cache. Uncommitted work in a workspace is deleted. The original repository checkout stays put. Quorvel does not run git worktree remove, so the parent repo can still list the workspace until you prune it. A custom workspace location and ~/.conductor settings are not scanned."},
        {123, "brew.service-logs", "Homebrew", "Service Logs", {"<prefix>/var/log"}, true, true, CleanupRisk::safe,
         "stdout and stderr from brew services, under that Homebrew prefix's var/log. Does not include formula databases under var, or the Homebrew download cache."},
        {124, "codex.cache", "Codex", "App & CLI Caches", {"<codex>/cache", "<codex>/vendor_imports", "<codex>/plugins/cache", "<codex>/plugins/.remote-plugin-install-staging"}, true, true, CleanupRisk::safe,
         "Downloaded metadata and caches; sessions, settings and sign-in data stay untouched."},
        {125, "codex.tmp", "Codex", "Temporary Files", {"<codex>/.tmp", "<codex>/tmp"}, true, true, CleanupRisk::safe,
         "Scratch files from Codex runs."},
        {126, "codex.logs", "Codex", "Logs & Diagnostics", {"<codex>/log"}, true, true, CleanupRisk::safe,
         "Diagnostic logs; keep them while troubleshooting."},
        {127, "codex.memories", "Codex", "Session Memories", {"<codex>/memories"}, false, true, CleanupRisk::high,
         "Saved context from conversations; clearing it loses learned context."},
        {128, "codex.archived", "Codex", "Archived Conversations", {"<codex>/archived_sessions"}, false, true, CleanupRisk::high,
         "Past conversations kept for reference; deletion is irreversible."},
        {129, "codex.sessions", "Codex", "Active Conversations", {"<codex>/sessions"}, false, false, CleanupRisk::protected_,
         "Your current chats are protected and never counted as cleanable space."},
        {130, "codex.desktop-cache", "Codex", "Desktop Browser Cache", {"<cache>/Codex/Default/Cache", "<cache>/Codex/Default/Code Cache"}, false, true, CleanupRisk::caution,
         "Web content and code cache; close Codex before cleaning. App state and sign-in stay untouched."},
        {131, "codex.desktop-partitions", "Codex", "Other Desktop Storage", {"<cache>/Codex/Default/Partitions"}, false, false, CleanupRisk::protected_,
         "Partitioned app data has not been classified as cache and remains protected."},
        {132, "codex.desktop-config", "Codex", "Desktop App Settings", {"<config>/Codex"}, false, false, CleanupRisk::protected_,
         "May contain sign-in and application state; never selected for cleanup."},
        {133, "codex.database", "Codex", "App Database", {"<codex>/sqlite"}, false, false, CleanupRisk::protected_,
         "Live database and chat index; never selected for cleanup."},
        // clang-format on
    };
    // A reference to the static table, which stays valid until the program ends.
    return kRows;
}

// The homes a test expects the catalog to use. The defaults are the fallbacks for an empty
// environment, so Homes{} describes a catalog with nothing moved and no Homebrew. One test fills
// it by position, so the order of the fields matters.
struct Homes {
    std::string cache = "~/.cache";
    std::string config = "~/.config";
    std::string codex = "~/.codex";
    // Prefixes expected to be found, in probe order, not those merely offered to the probe. Empty
    // means that the "brew.service-logs" row is left out altogether rather than kept without
    // patterns.
    std::vector<std::string> brewPrefixes;
};

// Swaps a leading placeholder for its home and keeps the rest: with cache "/var/tmp/c",
// "<cache>/mill" becomes "/var/tmp/c/mill". A pattern without one of the three, such as
// "~/.node-gyp", comes back unchanged. "<prefix>" is not known here; expectedRows() deals with it
// first, since it can turn into several patterns.
std::string replacedPlaceholder(const std::string& pattern, const Homes& homes) {
    // None of the three placeholders is the beginning of another, so the sorted order of the map
    // has no effect on which one matches. The temporary map lives until the loop ends.
    for (const auto& [placeholder, value] : std::map<std::string, std::string>{
             {"<cache>", homes.cache}, {"<config>", homes.config}, {"<codex>", homes.codex}}) {
        // Only the start is tested, so the same text further along a pattern would stay as it is.
        if (pattern.starts_with(placeholder)) {
            // The placeholder is cut without the slash after it, so a home has to be given without
            // a trailing slash, or the result would contain two.
            return value + pattern.substr(placeholder.size());
        }
    }
    // Literal paths end up here, among them "~/.cache/deno" of an additional rule, which has to
    // stay put even when the cache home moves.
    return pattern;
}

// Works out the rows the catalog should return for these homes, in table order. Three kinds of
// pattern are treated differently: Homebrew logs multiply by prefix, literal cache paths of base
// rules follow the cache home, and the others go through replacedPlaceholder(). Doing this apart
// from LinuxCatalog is what makes the comparison in expectCatalog() meaningful.
std::vector<CatalogRow> expectedRows(const Homes& homes) {
    std::vector<CatalogRow> rows;
    // Taken by value on purpose, because the patterns are overwritten below and the shared table
    // must keep its placeholders for the next call.
    for (CatalogRow row : catalogTable()) {
        // Leaves 132 of the 133 rows and moves the ten Codex rows up by one index.
        if (row.id == "brew.service-logs" && homes.brewPrefixes.empty()) {
            continue;
        }
        // Collected in a fresh list because one table pattern may yield several:
        // "<prefix>/var/log" gives two entries when two prefixes are found.
        std::vector<std::string> patterns;
        for (const std::string& pattern : row.patterns) {
            // The whole pattern is compared, so another pattern below "<prefix>" would not be
            // expanded here and would keep its placeholder.
            if (pattern == "<prefix>/var/log") {
                // Keeps the order of the prefixes, since the catalog lists the logs in probe
                // order.
                for (const std::string& prefix : homes.brewPrefixes) {
                    patterns.push_back(prefix + "/var/log");
                }
            } else if (row.position <= 29 && pattern.starts_with("~/.cache/")) {
                // "~/.cache" has 8 characters, so the slash stays with the rest: "~/.cache/yarn"
                // turns into "/var/tmp/c" plus "/yarn". With the default home the result is the
                // same text as before. The check for position 29 keeps literal cache paths of
                // later rules, such as "~/.cache/conda", out of this branch.
                patterns.push_back(homes.cache + pattern.substr(8));
            } else {
                // Base patterns outside the cache folder come this way too and contain no
                // placeholder. That is why "~/.config/Code/Cache" stays the same even when the
                // configuration home moves.
                patterns.push_back(replacedPlaceholder(pattern, homes));
            }
        }
        // Replaces the patterns of the copy only; id, texts, flags and grade are the same for all
        // homes.
        row.patterns = patterns;
        rows.push_back(row);
    }
    return rows;
}

// Compares a whole catalog with the table, order included. It returns void because ASSERT_EQ
// leaves the function with a plain return. That return ends only this helper, so the calling test
// goes on after a wrong size.
void expectCatalog(const std::vector<FileScanRule>& rules, const Homes& homes) {
    std::vector<CatalogRow> expected = expectedRows(homes);
    // Has to come before the loop, which indexes expected with the positions of rules and would
    // read past its end if the catalog had more rows than the table.
    ASSERT_EQ(rules.size(), expected.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const FileScanRule& rule = rules[i];
        const CatalogRow& row = expected[i];
        // Adds position and id to each failure in this round. Without it, a mismatch in a bool
        // would not tell which of more than a hundred rules it belongs to.
        SCOPED_TRACE("row " + std::to_string(row.position) + " " + row.id);
        EXPECT_EQ(rule.id, row.id);
        EXPECT_EQ(rule.tool, row.tool);
        EXPECT_EQ(rule.name, row.name);
        EXPECT_EQ(rule.summary, row.summary);
        // Compares text only; none of these folders needs to exist, which is why made-up homes
        // such as "/x" will do.
        EXPECT_EQ(rule.patterns, row.patterns);
        EXPECT_EQ(rule.defaultSelected, row.defaultSelected);
        EXPECT_EQ(rule.isActionable, row.actionable);
        // Catalog rules name fixed places in the home folder, so the field for project artifacts
        // has to stay empty in all of them.
        EXPECT_FALSE(rule.projectArtifact.has_value());
        // The grade is worked out from the rule just returned, so a changed id or flag can show up
        // here as well as in its own comparison.
        EXPECT_EQ(LinuxCatalog::risk(rule), row.risk);
    }
}

// Looks a rule up by id so that tests need not know its index, which shifts with Homebrew. The
// result refers into the given vector, so that vector has to outlive it; a temporary passed here
// would leave the reference dangling after the statement.
const FileScanRule& ruleWithId(const std::vector<FileScanRule>& rules, const std::string& id) {
    // The first match wins. That is enough because CountsIdsAndFamilies checks that no id occurs
    // twice.
    for (const FileScanRule& rule : rules) {
        if (rule.id == id) {
            return rule;
        }
    }
    // There is no rule to return a reference to, so a missing id throws. GoogleTest reports the
    // exception as a failure of the running test, with the id in the message.
    throw std::runtime_error("no rule " + id);
}

// With an empty environment each home falls back to its default. The empty prefix list matters
// just as much: the overload without it would probe the usual Homebrew places, and the result
// would depend on the machine running the test.
TEST(LinuxCatalogTable, EveryRowWithTheDefaultHomes) {
    std::vector<FileScanRule> rules = LinuxCatalog::rules({}, {});
    // If the sizes differ, only the helper stops, so the size is asserted once more below before
    // fixed indexes are used.
    expectCatalog(rules, Homes{});
    // Without Homebrew the Codex rules follow the last fixed additional rule.
    ASSERT_EQ(rules.size(), 132u);
    // Position 122 in the table, thus index 121: 29 base rules and 93 additional ones come before
    // the Codex rules.
    EXPECT_EQ(rules[121].id, "ai.conductor-workspaces");
    EXPECT_EQ(rules[122].id, "codex.cache");
}

// The counterpart with all three homes moved and one Homebrew prefix found, so each placeholder is
// replaced by something other than its default and no row is left out.
TEST(LinuxCatalogTable, EveryRowWithMovedHomesAndHomebrew) {
    testing::TempHome home;
    // The path returned here goes both to the catalog and into the expected homes, so the two
    // sides agree wherever the temporary home lies.
    std::string prefix = home.mkdirs("brew");
    // An executable bin/brew is what lets this folder count as a Homebrew prefix; the next test
    // uses the other layout, a Homebrew folder.
    home.write("brew/bin/brew", "#!/bin/sh\n", 0755);
    // The values only have to be absolute to be accepted. They become part of pattern texts and
    // are not looked up on disk here.
    Environment environment = {
        {"XDG_CACHE_HOME", "/var/tmp/c"},
        {"XDG_CONFIG_HOME", "/etc/xdg-user"},
        {"CODEX_HOME", "/x"},
    };
    // Filled by position as cache, config, codex and prefixes. The first three are all strings, so
    // swapping two of them would compile and then show up as wrong patterns in many rows.
    Homes homes{"/var/tmp/c", "/etc/xdg-user", "/x", {prefix}};

    std::vector<FileScanRule> rules = LinuxCatalog::rules(environment, {prefix});
    expectCatalog(rules, homes);
    // expectCatalog() compares the catalog with the table, so losing the same row from both would
    // go unnoticed there; the fixed number catches it.
    EXPECT_EQ(rules.size(), 133u);
}

// Checks totals that a row-by-row comparison doesn't state. Adding or removing a catalog rule
// changes the size, one family and one grade here, and perhaps the number of selected or protected
// rules.
TEST(LinuxCatalogTable, CountsIdsAndFamilies) {
    testing::TempHome home;
    // A folder named Homebrew is enough to make "brew" count as a prefix, without a bin/brew. This
    // brings in the 133rd rule.
    home.mkdirs("brew/Homebrew");
    std::vector<FileScanRule> rules = LinuxCatalog::rules({}, {home.path("brew")});
    ASSERT_EQ(rules.size(), 133u);

    // A set drops repeats, so a size below the number of rules gives away a duplicate id.
    std::set<std::string> ids;
    std::map<std::string, int> families;
    std::map<CleanupRisk, int> grades;
    int selected = 0;
    int informational = 0;
    for (const FileScanRule& rule : rules) {
        ids.insert(rule.id);
        // The family is the text before the first dot, so "ai.zed-logs" counts under "ai" although
        // its tool is "Editors". A missing key starts at zero in the map, and an id without a dot
        // would count under its whole text.
        families[rule.id.substr(0, rule.id.find('.'))]++;
        grades[LinuxCatalog::risk(rule)]++;
        selected += rule.defaultSelected ? 1 : 0;
        informational += rule.isActionable ? 0 : 1;
    }
    // Ids have to be unique because other code uses them as keys: the scan takes its selection
    // choices by id, and ruleWithId() stops at the first match.
    EXPECT_EQ(ids.size(), rules.size());
    // 14 base rules, 33 additional ones including the Homebrew logs, and 3 Codex rules. Without
    // Homebrew it would be 49.
    EXPECT_EQ(selected, 50);
    EXPECT_EQ(informational, 4);
    // The five numbers add up to 133. The 52 safe rules are the 50 selected by default plus
    // "unity.asset-store" and "brew.downloads", which are safe by their id.
    EXPECT_EQ(grades, (std::map<CleanupRisk, int>{{CleanupRisk::safe, 52},
                                                  {CleanupRisk::caution, 71},
                                                  {CleanupRisk::danger, 2},
                                                  {CleanupRisk::high, 4},
                                                  {CleanupRisk::protected_, 4}}));
    // Comparing the whole map also catches a misspelt family, which would appear as an extra key
    // even if the total still came out at 133.
    EXPECT_EQ(families,
              (std::map<std::string, int>{
                  {"ai", 39},   {"node", 12}, {"versions", 10}, {"codex", 10},  {"python", 9},
                  {"java", 7},  {"linux", 7}, {"editors", 6},   {"flutter", 5}, {"android", 5},
                  {"rust", 4},  {"go", 3},    {"dotnet", 3},    {"conda", 3},   {"build", 3},
                  {"unity", 2}, {"brew", 2},  {"php", 1},       {"deno", 1},    {"ml", 1}}));
}

// One environment and the patterns it should give a single rule. The other rules of that catalog
// are not looked at.
struct RewriteCase {
    const char* label;
    // The complete environment for the case, not an addition to that of the process, so a variable
    // missing here counts as unset.
    Environment environment;
    std::string id;
    // The full list in order, including patterns that should not move, such as
    // "~/.yarn/berry/cache" beside a moved "/var/tmp/c/yarn".
    std::vector<std::string> patterns;
};

// Shows how far each variable reaches and what happens when it is empty or relative. Many cases
// name a rule that must not change, because moving too much would point a clean-up at the wrong
// folder.
TEST(LinuxCatalogEnvironment, MovedToolFolders) {
    // Some results are easy to get wrong. NPM_CONFIG_CACHE hides npm_config_cache as soon as it is
    // set, even to an empty or relative value, and "~/.npm" is then used. CARGO_HOME moves
    // "rust.registry" and "rust.git" but not "rust.registry-index" or "rust.bin-cache".
    // PIP_CACHE_DIR replaces the whole pattern, giving "/p/wheels" and not "/p/wheels/pip"; when
    // it is relative, XDG_CACHE_HOME still applies and gives "/c/pip".
    const std::vector<RewriteCase> cases = {
        {"cache home moves base and placeholder patterns",
         {{"XDG_CACHE_HOME", "/var/tmp/c"}},
         "node.yarn",
         {"/var/tmp/c/yarn", "~/.yarn/berry/cache"}},
        {"cache home, additional rule",
         {{"XDG_CACHE_HOME", "/var/tmp/c"}},
         "node.node-gyp",
         {"/var/tmp/c/node-gyp", "~/.node-gyp"}},
        {"cache home, Codex desktop",
         {{"XDG_CACHE_HOME", "/var/tmp/c"}},
         "codex.desktop-cache",
         {"/var/tmp/c/Codex/Default/Cache", "/var/tmp/c/Codex/Default/Code Cache"}},
        {"literal cache path of an additional rule",
         {{"XDG_CACHE_HOME", "/var/tmp/c"}},
         "deno.cache",
         {"~/.cache/deno", "~/.deno/cache"}},
        {"literal cache path, conda",
         {{"XDG_CACHE_HOME", "/var/tmp/c"}},
         "conda.solver",
         {"~/.cache/conda", "~/.cache/mamba"}},
        {"literal cache path, dart",
         {{"XDG_CACHE_HOME", "/var/tmp/c"}},
         "flutter.dart-sdk",
         {"~/.cache/dart"}},
        {"literal cache path, claude",
         {{"XDG_CACHE_HOME", "/var/tmp/c"}},
         "ai.claude-cli-nodejs",
         {"~/.cache/claude-cli-nodejs"}},
        {"empty cache home is unset",
         {{"XDG_CACHE_HOME", ""}},
         "node.yarn",
         {"~/.cache/yarn", "~/.yarn/berry/cache"}},
        {"relative cache home is ignored",
         {{"XDG_CACHE_HOME", "cache"}},
         "node.yarn",
         {"~/.cache/yarn", "~/.yarn/berry/cache"}},
        {"tilde cache home is not absolute",
         {{"XDG_CACHE_HOME", "~/c"}},
         "node.node-gyp",
         {"~/.cache/node-gyp", "~/.node-gyp"}},
        {"config home leaves base rules",
         {{"XDG_CONFIG_HOME", "/cfg"}},
         "editors.vscode",
         {"~/.config/Code/Cache", "~/.config/Code/CachedData", "~/.config/Code/GPUCache"}},
        {"config home moves placeholders",
         {{"XDG_CONFIG_HOME", "/cfg"}},
         "editors.vscode-code",
         {"/cfg/Code/Code Cache"}},
        {"config home, Codex desktop settings",
         {{"XDG_CONFIG_HOME", "/cfg"}},
         "codex.desktop-config",
         {"/cfg/Codex"}},
        {"relative config home is ignored",
         {{"XDG_CONFIG_HOME", "cfg"}},
         "editors.vscode-code",
         {"~/.config/Code/Code Cache"}},
        {"npm cache", {{"NPM_CONFIG_CACHE", "/srv/npm"}}, "node.npm", {"/srv/npm/_cacache"}},
        {"npx cache", {{"NPM_CONFIG_CACHE", "/srv/npm"}}, "node.npx", {"/srv/npm/_npx"}},
        {"npm logs", {{"NPM_CONFIG_CACHE", "/srv/npm"}}, "node.logs", {"/srv/npm/_logs"}},
        {"relative npm cache disables the lower-case one",
         {{"NPM_CONFIG_CACHE", "npm"}, {"npm_config_cache", "/srv/npm"}},
         "node.npm",
         {"~/.npm/_cacache"}},
        {"empty npm cache disables the lower-case one",
         {{"NPM_CONFIG_CACHE", ""}, {"npm_config_cache", "/srv/npm"}},
         "node.npx",
         {"~/.npm/_npx"}},
        {"lower-case npm cache alone",
         {{"npm_config_cache", "/srv/npm2"}},
         "node.npm",
         {"/srv/npm2/_cacache"}},
        {"cargo registry",
         {{"CARGO_HOME", "/opt/cargo"}},
         "rust.registry",
         {"/opt/cargo/registry/cache", "/opt/cargo/registry/src"}},
        {"cargo git",
         {{"CARGO_HOME", "/opt/cargo"}},
         "rust.git",
         {"/opt/cargo/git/checkouts", "/opt/cargo/git/db"}},
        {"cargo index stays",
         {{"CARGO_HOME", "/opt/cargo"}},
         "rust.registry-index",
         {"~/.cargo/registry/index"}},
        {"cargo install cache stays",
         {{"CARGO_HOME", "/opt/cargo"}},
         "rust.bin-cache",
         {"~/.cargo/.global-cache"}},
        {"relative cargo home",
         {{"CARGO_HOME", "cargo"}},
         "rust.git",
         {"~/.cargo/git/checkouts", "~/.cargo/git/db"}},
        {"pip cache replaces the whole pattern",
         {{"PIP_CACHE_DIR", "/p/wheels"}, {"XDG_CACHE_HOME", "/c"}},
         "python.pip",
         {"/p/wheels"}},
        {"relative pip cache keeps the cache home",
         {{"PIP_CACHE_DIR", "p"}, {"XDG_CACHE_HOME", "/c"}},
         "python.pip",
         {"/c/pip"}},
        {"pip cache touches no other rule",
         {{"PIP_CACHE_DIR", "/p"}},
         "python.uv",
         {"~/.cache/uv"}},
        {"codex home", {{"CODEX_HOME", "/x"}}, "codex.logs", {"/x/log"}},
        {"empty codex home", {{"CODEX_HOME", ""}}, "codex.logs", {"~/.codex/log"}},
        {"relative codex home is ignored",
         {{"CODEX_HOME", "x"}},
         "codex.cache",
         {"~/.codex/cache", "~/.codex/vendor_imports", "~/.codex/plugins/cache",
          "~/.codex/plugins/.remote-plugin-install-staging"}},
    };
    for (const RewriteCase& c : cases) {
        // The label is the only thing that tells cases apart when several of them check the same
        // rule, as with "node.yarn".
        SCOPED_TRACE(c.label);
        // Builds a new catalog for each case, so nothing carries over from the environment before
        // it. The empty prefix list keeps the Homebrew probe out.
        std::vector<FileScanRule> rules = LinuxCatalog::rules(c.environment, {});
        EXPECT_EQ(ruleWithId(rules, c.id).patterns, c.patterns);
    }
}

// Covers the four things that can happen to a prefix: found by either layout, present but not
// Homebrew, written with a tilde, and listed twice.
TEST(LinuxCatalogEnvironment, ServiceLogsOfEveryFoundPrefixInProbeOrder) {
    testing::TempHome home;
    home.write("first/bin/brew", "#!/bin/sh\n", 0755);
    home.mkdirs("second/Homebrew");
    // The folder exists but has neither bin/brew nor Homebrew in it, so existing alone must not
    // make it a prefix.
    home.mkdirs("absent");
    // The order differs from the one in which the folders were made, so the result shows that the
    // order of the list counts. "~/first" has to be expanded against the temporary home, and the
    // second mention of "second" must not add another pattern.
    std::vector<FileScanRule> rules = LinuxCatalog::rules(
        {}, {home.path("second"), home.path("absent"), "~/first", home.path("second")});
    const FileScanRule& logs = ruleWithId(rules, "brew.service-logs");
    // Four prefixes go in and two patterns come out, both absolute: the tilde of "~/first" is
    // gone, "absent" is dropped and "second" appears once.
    EXPECT_EQ(logs.patterns, (std::vector<std::string>{home.path("second") + "/var/log",
                                                       home.path("first") + "/var/log"}));
    // Position 123 in the table: right after "ai.conductor-workspaces" and before "codex.cache",
    // which moves on to index 123. The row takes up one index however many prefixes are found.
    EXPECT_EQ(rules[122].id, "brew.service-logs");
}

// baseRules() is built once and shared, so rules() has to rewrite copies. If it changed the shared
// rules, one call with a moved home would alter the result of later calls with another
// environment.
TEST(LinuxCatalogEnvironment, BaseRulesStayAsWritten) {
    std::vector<FileScanRule> moved = LinuxCatalog::rules(
        {{"XDG_CACHE_HOME", "/c"}, {"NPM_CONFIG_CACHE", "/n"}, {"CARGO_HOME", "/k"}}, {});
    // Shows first that the rewrite took place; without that, unchanged base rules would prove
    // nothing. Index 0 is "node.npm".
    ASSERT_EQ(moved[0].patterns, std::vector<std::string>{"/n/_cacache"});
    EXPECT_EQ(LinuxCatalog::baseRules()[0].patterns, std::vector<std::string>{"~/.npm/_cacache"});
    // Index 3 is "node.yarn", which follows XDG_CACHE_HOME, so this covers the cache home in
    // addition to the npm rewrite checked before.
    EXPECT_EQ(LinuxCatalog::baseRules()[3].patterns,
              (std::vector<std::string>{"~/.cache/yarn", "~/.yarn/berry/cache"}));
}

// Runs the catalog through the real scan: variables, wildcards, empty places, a broken link and
// selection choices together. Rules whose places hold nothing must not appear, so only six rows
// are expected from the whole catalog.
TEST(LinuxCatalogScan, FindsTheLocationsOfAHome) {
    testing::TempHome home;
    // The variables have to be set before processEnvironment() is called below, as the rules take
    // their homes from that call. XDG_CONFIG_HOME is not set here, and the ChatGPT files are laid
    // out under the fallback ".config".
    home.env().set("XDG_CACHE_HOME", home.path("xdg-cache"));
    home.env().set("CODEX_HOME", home.path("codex-home"));
    // Gives each file some content, so the check for a size above zero can hold for each row
    // found.
    const std::string data(8192, 'x');
    home.write(".npm/_cacache/index", data);
    // Found only if the base pattern "~/.cache/yarn" really follows the moved cache home. The row
    // is expected to name the yarn folder, not the file deep inside it.
    home.write("xdg-cache/yarn/v6/pkg", data);
    home.write("xdg-cache/JetBrains/IdeaIC2024.1/index", data);
    home.write("xdg-cache/JetBrains/PyCharm2024.2/index", data);
    // Here the wildcard stands in the middle of the pattern: "*.avd" matches "Pixel.avd" and the
    // path goes on to its snapshots folder.
    home.write(".android/avd/Pixel.avd/snapshots/default", data);
    // Matches "*.avd" as well but has no snapshots folder, so it must not add a path to the row.
    home.mkdirs(".android/avd/Tablet.avd");
    // "*Cache*" has to match both "GPUCache" and "Code Cache", the latter with a space in its
    // name, while "Preferences" beside them must be left out.
    home.write(".config/ChatGPT/GPUCache/data", data);
    home.write(".config/ChatGPT/Code Cache/js", data);
    home.write(".config/ChatGPT/Preferences", data);
    // Belongs to a rule that is not actionable. It should still be listed with its size, but must
    // not become selected.
    home.write("codex-home/sessions/today.jsonl", data);
    // Points at a target that doesn't exist. "java.maven" is missing from the expected rows, so a
    // broken link must neither count as a location nor stop the scan.
    home.symlink(home.path("gone"), ".m2/repository");

    std::vector<FileScanRule> rules = LinuxCatalog::rules(processEnvironment(), {});
    // The map holds choices by rule id that go before the default. One tries to select a protected
    // row, the other turns off a row that is selected by default, so both directions are tried.
    std::vector<FileScanSnapshot> snapshots =
        FileScanEngine::scan(rules, {{"codex.sessions", true}, {"node.npm", false}});

    // The outer vector keeps the order of the rows, which should follow the catalog. The inner set
    // ignores the order of the paths within a row, so the test doesn't depend on how a wildcard
    // lists its matches.
    std::vector<std::pair<std::string, std::set<std::string>>> found;
    std::vector<std::string> selected;
    for (const FileScanSnapshot& snapshot : snapshots) {
        // Both iterators have to belong to the same container, so this relies on paths() returning
        // a reference and not a fresh copy for each call.
        found.emplace_back(snapshot.id(),
                           std::set<std::string>(snapshot.paths().begin(), snapshot.paths().end()));
        // Places without content yield no row, so a row of size zero would be an error. The id is
        // added to the message because no trace is set in this loop.
        EXPECT_GT(snapshot.sizeBytes(), 0) << snapshot.id();
        if (snapshot.isSelected()) {
            selected.push_back(snapshot.id());
        }
    }
    using Found = std::vector<std::pair<std::string, std::set<std::string>>>;
    // Compares ids, order and paths at once, so an unexpected extra row fails as surely as a
    // missing one.
    EXPECT_EQ(
        found,
        (Found{
            {"node.npm", {home.path(".npm/_cacache")}},
            {"node.yarn", {home.path("xdg-cache/yarn")}},
            {"editors.jetbrains",
             {home.path("xdg-cache/JetBrains/IdeaIC2024.1"),
              home.path("xdg-cache/JetBrains/PyCharm2024.2")}},
            {"android.snapshots", {home.path(".android/avd/Pixel.avd/snapshots")}},
            {"ai.chatgpt-cache",
             {home.path(".config/ChatGPT/Code Cache"), home.path(".config/ChatGPT/GPUCache")}},
            {"codex.sessions", {home.path("codex-home/sessions")}},
        }));
    // Defaults hold unless chosen; a protected row is never selected.
    EXPECT_EQ(selected, (std::vector<std::string>{"node.yarn", "ai.chatgpt-cache"}));
}

// One input for LinuxCatalog::risk() and its grade. The flags stand in the opposite order to the
// last two arguments of the FileScanRule constructor, so take care when passing them on.
struct RiskCase {
    std::string id;
    bool actionable;
    bool defaultSelected;
    CleanupRisk risk;
};

// Uses ids outside the fixed catalog too, such as those of Docker, Podman, snap and installed
// models, because one function grades them all.
TEST(LinuxCatalogRisk, GradesByIdActionableAndDefault) {
    // The groups follow precedence. A rule that is not actionable is protected_ even when
    // "java.maven" would be high. Family prefixes and named ids then beat the default:
    // "docker.images" is caution although selected, and "docker.dangling" safe although not. A
    // family needs its dot, so "model" alone is graded by its default. Named ids must match in
    // full: "java.maven.extra" is only caution. The rest are safe when selected and caution when
    // not, even with an empty id.
    const std::vector<RiskCase> cases = {
        // Not actionable wins over every list.
        {"codex.sessions", false, false, CleanupRisk::protected_},
        {"java.maven", false, false, CleanupRisk::protected_},
        {"docker.build", false, true, CleanupRisk::protected_},
        {"model.llama3:8b", false, true, CleanupRisk::protected_},
        // Prefix families, whatever the default.
        {"model.llama3:8b", true, true, CleanupRisk::caution},
        {"snap.disabled.core.123", true, false, CleanupRisk::caution},
        {"android.components.platforms;android-33", true, true, CleanupRisk::caution},
        {"android.sysimages.x86_64", true, true, CleanupRisk::caution},
        {"editors.jetbrains-old.IdeaIC2022.1", true, true, CleanupRisk::caution},
        {"model", true, true, CleanupRisk::safe},
        {"Model.x", true, false, CleanupRisk::caution},
        // Named grades.
        {"java.maven", true, false, CleanupRisk::high},
        {"codex.memories", true, true, CleanupRisk::high},
        {"docker.volumes", true, false, CleanupRisk::high},
        {"podman.volumes", true, true, CleanupRisk::high},
        {"ai.kiro-cli", true, true, CleanupRisk::caution},
        {"docker.images", true, true, CleanupRisk::caution},
        {"apt.downloads", true, true, CleanupRisk::caution},
        {"ai.orca-workspaces", true, true, CleanupRisk::danger},
        {"ai.conductor-workspaces", true, false, CleanupRisk::danger},
        {"flutter.dart-sdk", true, false, CleanupRisk::safe},
        {"unity.asset-store", true, false, CleanupRisk::safe},
        {"docker.dangling", true, false, CleanupRisk::safe},
        // Whole-id comparison only.
        {"java.maven.extra", true, false, CleanupRisk::caution},
        {"docker.build.x", true, true, CleanupRisk::safe},
        // Everything else by default selection.
        {"project.node_modules", true, true, CleanupRisk::safe},
        {"versions.node.18.0.0", true, false, CleanupRisk::caution},
        {"", true, false, CleanupRisk::caution},
    };
    for (const RiskCase& c : cases) {
        // The flags are part of the trace because the id alone is not unique here:
        // "model.llama3:8b" occurs once as actionable and once as not.
        SCOPED_TRACE(c.id + (c.actionable ? " actionable" : "") +
                     (c.defaultSelected ? " selected" : ""));
        // Default selection comes before actionable in this call. Both are bool, so swapping them
        // would compile and grade the wrong rule. The texts and the empty pattern list are filler,
        // as the grade doesn't depend on them.
        FileScanRule rule(c.id, "Tool", "Name", "Summary", {}, c.defaultSelected, c.actionable);
        EXPECT_EQ(LinuxCatalog::risk(rule), c.risk);
    }
}

// Builds a scanned row for the confirmation test. Its parameters are actionable, default and
// current selection, while the rule wants the default first, so the two are swapped on the way.
// defaultSelected affects the grade, and selected says whether the row is already ticked; mixing
// them up changes the meaning of a case.
FileScanSnapshot row(const std::string& id, bool actionable, bool defaultSelected, bool selected) {
    return FileScanSnapshot(
        FileScanRule(id, "Tool", "Name", "Summary", {"~/x"}, defaultSelected, actionable), {"/x"},
        1, selected);
}

// A row raises the question only if three conditions hold together. The cases break them one at a
// time and then let a single row meet all three.
TEST(LinuxCatalogRisk, SelectionNeedsConfirmationOnlyForUnselectedRiskyRows) {
    struct Case {
        const char* label;
        std::vector<FileScanSnapshot> rows;
        bool needed;
    };
    // "node.pnpm" is actionable, unselected and, by its default, caution, so it needs a question
    // even beside a safe row. "java.maven" is high but already selected, so there is nothing left
    // to ask. Protected rows don't count even though they are unselected and not safe. In the last
    // case the risky row comes at the end, so the search must not stop at the first harmless one.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"only protected",
         {row("codex.sessions", false, false, false), row("x", false, true, false)},
         false},
        {"only safe",
         {row("node.npm", true, true, false), row("docker.build", true, true, false)},
         false},
        {"only already selected",
         {row("java.maven", true, false, true), row("ai.orca-workspaces", true, false, true)},
         false},
        {"one caution among others",
         {row("node.npm", true, true, false), row("node.pnpm", true, false, false)},
         true},
        {"one danger", {row("ai.orca-workspaces", true, false, false)}, true},
        {"one high after safe ones",
         {row("node.npm", true, true, true), row("node.npx", true, true, false),
          row("codex.archived", true, false, false)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the yes or no is checked; which row caused the question is not part of the result.
        EXPECT_EQ(LinuxCatalog::selectionNeedsConfirmation(c.rows), c.needed);
    }
}

}  // namespace
}  // namespace quorvel
