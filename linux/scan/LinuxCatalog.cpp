/*
 * Builds the ordered list of folders that a Linux cleanup scan works from, and grades how risky
 * each entry is to remove. rules() reads the cache, config and Codex homes from the environment,
 * then joins three groups: the base table with its paths moved, rows built directly from those
 * homes, and the Codex rows. Grading needs only a finished rule: risk() looks at its id and two
 * flags, and isCleanable() and selectionNeedsConfirmation() build on that grade. The ids tie both
 * halves together, so renaming one can change its grade. The base table is built once and shared;
 * the other lists are made anew on each call.
 */
#include "linux/scan/LinuxCatalog.hpp"

#include <array>
#include <string_view>

#include "linux/scan/LinuxHomebrewLocations.hpp"

namespace quorvel {
namespace {

// The value of name when the environment holds it.
const std::string* lookup(const Environment& environment, const std::string& name) {
    // The result points into the environment map, so it is usable only while that entry stays in
    // place. A variable that is set but empty still gives a non-null pointer, so callers have to
    // test the content as well as the pointer.
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : &it->second;
}

// A home folder from the environment: only an absolute value counts, as the
// XDG rules say; anything else would make the catalog depend on the working
// folder.
std::string homeFrom(const Environment& environment, const std::string& name,
                     const std::string& fallback) {
    const std::string* value = lookup(environment, name);
    // The null test must come first, since lookup returns null for an unset name. An absolute
    // value is returned exactly as written: XDG_CACHE_HOME=/data/cache gives /data/cache, while
    // cache or ./cache gives the fallback.
    if (value != nullptr && value->starts_with("/")) {
        return *value;
    }
    // The fallbacks that rules() passes begin with ~, which is not expanded here. A home that was
    // not moved therefore keeps the same spelling as the table's patterns.
    return fallback;
}

// The base rules with the tool folders that the environment moves.
std::vector<FileScanRule> rewrittenBaseRules(const Environment& environment,
                                             const std::string& cacheHome) {
    // A present NPM_CONFIG_CACHE decides even when it is not absolute.
    const std::string* npmCache = lookup(environment, "NPM_CONFIG_CACHE");
    // The lower-case name is read only when the upper-case one is absent. With
    // NPM_CONFIG_CACHE=cache and npm_config_cache=/data/npm, the first is found, fails the
    // absolute test below, and the npm rows stay under ~/.npm.
    if (npmCache == nullptr) {
        npmCache = lookup(environment, "npm_config_cache");
    }
    const std::string* cargoHome = lookup(environment, "CARGO_HOME");
    const std::string* pipCache = lookup(environment, "PIP_CACHE_DIR");
    // Takes the pointer rather than the text so that an unset variable and a relative path get the
    // same answer. In both cases the pattern keeps what the table or the cache home gave it.
    auto absolute = [](const std::string* value) {
        return value != nullptr && value->starts_with("/");
    };

    // This has to be a copy: baseRules() hands out a shared constant table, and the loop below
    // edits patterns in place. Each call starts again from the unmoved paths, so two calls with
    // different environments do not affect each other.
    std::vector<FileScanRule> rules = LinuxCatalog::baseRules();
    for (FileScanRule& rule : rules) {
        for (std::string& pattern : rule.patterns) {
            // Keeps the table's own spelling, because pattern may be overwritten by an earlier
            // step of this loop body. The prefix tests and the substr calls all work on this text,
            // so their fixed offsets stay valid whatever the new home looks like.
            const std::string written = pattern;
            // The offset 8 is the length of ~/.cache, so the kept part starts with its slash. With
            // a cache home of /data/cache, ~/.cache/uv becomes /data/cache/uv; with the fallback
            // ~/.cache the result equals the input. ~/.yarn/berry/cache does not match and stays.
            if (written.starts_with("~/.cache/")) {
                pattern = cacheHome + written.substr(8);
            }
            // Moves the npm, npx and npm log rows together, since all three lie under ~/.npm.
            // Cutting 6 characters turns ~/.npm/_cacache into /data/npm/_cacache when the variable
            // holds /data/npm.
            if (absolute(npmCache) && written.starts_with("~/.npm/")) {
                pattern = *npmCache + written.substr(6);
            }
            // Covers the registry and Git rows of the base table. With CARGO_HOME=/opt/cargo,
            // ~/.cargo/registry/src becomes /opt/cargo/registry/src; again the first 8 characters
            // are dropped and the slash is kept.
            if (absolute(cargoHome) && written.starts_with("~/.cargo/")) {
                pattern = *cargoHome + written.substr(8);
            }
            // Must come after the cache step, because the pip pattern also starts with ~/.cache/
            // and this value has to win over the cache home. PIP_CACHE_DIR replaces the whole
            // pattern with nothing appended: /data/pip is used as it stands, not /data/pip/pip.
            // This fits a rule with a single pattern; a second one would end up as the same path.
            if (rule.id == "python.pip" && absolute(pipCache)) {
                pattern = *pipCache;
            }
        }
    }
    // Only pattern text has changed: the number of rules, their order, ids and flags are those of
    // the base table.
    return rules;
}

}  // namespace

// Returns the one shared table by reference; it is built on the first call and lives until the
// program ends. The patterns do not depend on the environment. Callers that need moved folders get
// them through rules(), which edits a copy.
const std::vector<FileScanRule>& LinuxCatalog::baseRules() {
    // Patterns must keep the exact prefixes ~/.cache/, ~/.npm/ and ~/.cargo/ to be moved by
    // rewrittenBaseRules, and the id python.pip is compared there by name. The ids also drive
    // risk(). A row whose id is on none of its lists is graded by the default selection flag:
    // node.yarn is selected by default and counts as safe, node.pnpm is not and counts as caution.
    // java.maven is listed as high, so its flag has no effect on the grade.
    static const std::vector<FileScanRule> kRules = {
        // clang-format off
        {"node.npm", "Node.js", "npm Cache",
         "Downloaded npm packages.",
         {"~/.npm/_cacache"},
         true},
        {"node.npx", "Node.js", "npx Cache",
         "Temporary npx downloads.",
         {"~/.npm/_npx"},
         true},
        {"node.logs", "Node.js", "npm Logs",
         "npm command logs.",
         {"~/.npm/_logs"},
         true},
        {"node.yarn", "Node.js", "Yarn Cache",
         "Downloaded Yarn packages.",
         {"~/.cache/yarn", "~/.yarn/berry/cache"},
         true},
        {"node.pnpm", "Node.js", "pnpm Store",
         "Shared content-addressed package store; packages must be downloaded again.",
         {"~/.local/share/pnpm/store", "~/.pnpm-store"},
         false},
        {"node.bun", "Node.js", "Bun Cache",
         "Downloaded Bun packages.",
         {"~/.bun/install/cache"},
         true},
        {"node.playwright", "Node.js", "Playwright Browsers",
         "Browser binaries downloaded by Playwright.",
         {"~/.cache/ms-playwright"},
         false},
        {"node.puppeteer", "Node.js", "Puppeteer Browsers",
         "Browser binaries downloaded by Puppeteer.",
         {"~/.cache/puppeteer"},
         false},
        {"python.pip", "Python", "pip Cache",
         "Downloaded Python wheels and archives.",
         {"~/.cache/pip"},
         true},
        {"python.uv", "Python", "uv Cache",
         "uv download and build cache.",
         {"~/.cache/uv"},
         true},
        {"python.poetry", "Python", "Poetry Cache",
         "Downloaded Poetry packages.",
         {"~/.cache/pypoetry"},
         true},
        {"python.pipx", "Python", "pipx Cache",
         "pipx download cache, not installed environments.",
         {"~/.cache/pipx"},
         true},
        {"rust.registry", "Rust", "Cargo Registry Cache",
         "Cargo package downloads and extracted sources.",
         {"~/.cargo/registry/cache", "~/.cargo/registry/src"},
         false},
        {"rust.git", "Rust", "Cargo Git Cache",
         "Cloned Git dependencies; Cargo will fetch them again.",
         {"~/.cargo/git/checkouts", "~/.cargo/git/db"},
         false},
        {"go.build", "Go", "Go Build Cache",
         "Compiled Go build artifacts.",
         {"~/.cache/go-build"},
         true},
        {"go.modules", "Go", "Go Module Cache",
         "Downloaded Go modules.",
         {"~/go/pkg/mod/cache/download"},
         false},
        {"go.tool-cache", "Go", "Go Tool Caches",
         "Caches from Go-based CLI tools (golangci-lint, goimports, …).",
         {"~/.cache/golangci-lint", "~/.cache/goimports"},
         true},
        {"java.gradle", "Java", "Gradle Caches",
         "Shared Gradle dependencies and transforms.",
         {"~/.gradle/caches"},
         false},
        {"java.maven", "Java", "Maven Local Repository",
         "Downloaded Maven dependencies, potentially including locally installed artifacts.",
         {"~/.m2/repository"},
         false},
        {"java.sbt", "Java", "sbt Cache",
         "Downloaded sbt artifacts.",
         {"~/.cache/coursier"},
         false},
        {"dotnet.nuget", ".NET", "NuGet Cache",
         "Downloaded NuGet packages.",
         {"~/.nuget/packages"},
         false},
        {"php.composer", "PHP", "Composer Cache",
         "Downloaded Composer packages.",
         {"~/.cache/composer"},
         true},
        {"flutter.pub", "Flutter", "Pub Cache",
         "Downloaded Dart and Flutter packages.",
         {"~/.pub-cache"},
         false},
        {"android.gradle", "Android", "Android Gradle Cache",
         "Android build dependencies, shared with Gradle.",
         {"~/.android/build-cache"},
         false},
        {"android.emulator", "Android", "Emulator Cache",
         "Transient Android emulator cache files.",
         {"~/.android/cache"},
         false},
        {"editors.vscode", "Editors", "VS Code Cached Data",
         "VS Code cached files, not extensions or settings.",
         {"~/.config/Code/Cache", "~/.config/Code/CachedData", "~/.config/Code/GPUCache"},
         true},
        {"editors.jetbrains", "Editors", "JetBrains Caches",
         "IDE indexes and caches; rebuilt on next launch.",
         {"~/.cache/JetBrains/*"},
         false},
        {"linux.thumbnails", "Linux Desktop", "Thumbnail Cache",
         "Generated image previews.",
         {"~/.cache/thumbnails"},
         true},
        {"linux.crash", "Linux Desktop", "User Crash Reports",
         "Crash diagnostics; inspect before deleting.",
         {"~/.local/share/apport", "~/.cache/abrt"},
         false},
        // clang-format on
    };
    return kRules;
}

// Fills in the standard Homebrew prefixes and forwards to the overload below, which does all the
// work. A change to the rows therefore belongs only there.
std::vector<FileScanRule> LinuxCatalog::additionalRules(const std::string& cacheHome,
                                                        const std::string& configHome) {
    return additionalRules(cacheHome, configHome, LinuxHomebrewLocations::prefixes());
}

// Returns the fixed rows below and, when a Homebrew prefix is found, one more at the end. The two
// homes are joined in as plain text with a slash after them, so they may be absolute paths or
// start with ~.
std::vector<FileScanRule> LinuxCatalog::additionalRules(
    const std::string& cacheHome, const std::string& configHome,
    const std::vector<std::string>& homebrewPrefixes) {
    // These are only shorter names for the arguments, not copies. Each sum below makes a new
    // string, so the finished rules do not refer back to the arguments.
    const std::string& cache = cacheHome;
    const std::string& config = configHome;
    // These rows do not pass through rewrittenBaseRules, so a path follows a moved home only if it
    // is built from cache or config. With a cache home of /data/cache, node.node-gyp gets
    // /data/cache/node-gyp beside the fixed ~/.node-gyp. A * is kept as part of the text and not
    // expanded here. Data of one tool is split over several ids so that each part gets its own
    // grade: ai.claude-cli is safe through its flag, while ai.claude-transcripts is listed as high
    // in risk().
    std::vector<FileScanRule> rules = {
        // clang-format off
        {"node.node-gyp", "Node.js", "node-gyp Cache",
         "Downloaded native build headers.",
         {cache + "/node-gyp", "~/.node-gyp"},
         true},
        {"node.electron", "Node.js", "Electron Cache",
         "Downloaded Electron binaries.",
         {cache + "/electron"},
         true},
        {"node.cypress", "Node.js", "Cypress Cache",
         "Downloaded Cypress test runner binaries.",
         {cache + "/Cypress"},
         false},
        {"node.corepack", "Node.js", "Corepack Cache",
         "Downloaded package-manager distributions.",
         {cache + "/node/corepack"},
         false},
        {"deno.cache", "Deno", "Deno Dependency Cache",
         "Downloaded Deno modules and npm dependencies; re-fetched as needed.",
         {"~/.cache/deno", "~/.deno/cache"},
         false},
        {"python.pipenv", "Python", "Pipenv Cache",
         "Cached virtualenv dependency downloads.",
         {cache + "/pipenv"},
         true},
        {"python.pdm", "Python", "PDM Cache",
         "Downloaded Python packages and metadata.",
         {cache + "/pdm"},
         true},
        {"python.rye", "Python", "Rye Cache",
         "Downloaded Rye packages and toolchain metadata.",
         {cache + "/rye"},
         false},
        {"python.hatch", "Python", "Hatch Cache",
         "Hatch download and build cache.",
         {cache + "/hatch"},
         false},
        {"python.pytest", "Python", "pytest Cache",
         "User-level pytest cache, not test results inside projects.",
         {cache + "/pytest"},
         true},
        {"conda.pkgs", "Conda", "Package Cache",
         "Downloaded and extracted packages; environments remain installed.",
         {"~/miniconda3/pkgs", "~/anaconda3/pkgs", "~/mambaforge/pkgs", "~/micromamba/pkgs"},
         false},
        {"conda.logs", "Conda", "Conda Logs",
         "Conda and mamba diagnostic logs.",
         {"~/.conda/logs"},
         true},
        {"conda.solver", "Conda", "Solver Caches",
         "Standalone conda/mamba solver and download caches outside the pkgs tree; recreated on the next solve.",
         {"~/.cache/conda", "~/.cache/mamba"},
         true},
        {"rust.registry-index", "Rust", "Cargo Registry Index",
         "Registry metadata rebuilt by Cargo.",
         {"~/.cargo/registry/index"},
         false},
        {"rust.bin-cache", "Rust", "Cargo Install Cache",
         "Cached crates downloaded by cargo install; installed binaries are untouched.",
         {"~/.cargo/.global-cache"},
         false},
        {"java.gradle-daemon", "Java", "Gradle Daemon Logs",
         "Gradle daemon logs; stop Gradle before cleaning.",
         {"~/.gradle/daemon"},
         false},
        {"java.gradle-wrapper", "Java", "Gradle Wrapper Distributions",
         "Downloaded Gradle releases; projects download them again.",
         {"~/.gradle/wrapper/dists"},
         false},
        {"java.gradle-native", "Java", "Gradle Native Cache",
         "Native integration cache; rebuilt by Gradle.",
         {"~/.gradle/native"},
         false},
        {"java.mill", "Java", "Mill Cache",
         "Downloaded Mill build-tool artifacts.",
         {cache + "/mill"},
         false},
        {"dotnet.http", ".NET", "NuGet HTTP Cache",
         "Downloaded NuGet HTTP responses.",
         {"~/.local/share/NuGet/http-cache"},
         true},
        {"dotnet.plugins", ".NET", "NuGet Plugin Cache",
         "NuGet credential and plugin cache; may require re-authentication.",
         {"~/.local/share/NuGet/plugins-cache"},
         false},
        {"flutter.sdk-cache", "Flutter", "Flutter SDK Artifact Cache",
         "Downloaded engine and tooling artifacts; Flutter redownloads them.",
         {"~/flutter/bin/cache", "~/.flutter/bin/cache"},
         false},
        {"flutter.dart-analysis", "Flutter", "Dart Analysis Cache",
         "Dart analysis server cache.",
         {"~/.dartServer"},
         true},
        {"flutter.fvm-cache", "Flutter", "FVM Cache",
         "Flutter version-manager download staging.",
         {"~/.fvm/cache", "~/fvm/.cache"},
         true},
        {"flutter.dart-sdk", "Flutter", "Dart SDK Cache",
         "Cached Dart SDK artifacts; re-downloaded when needed.",
         {"~/.cache/dart"},
         true},
        {"android.sdk-staging", "Android", "SDK Download Staging",
         "Incomplete Android SDK downloads and temporary files.",
         {"~/Android/Sdk/.downloadIntermediates", "~/Android/Sdk/.temp"},
         true},
        {"android.snapshots", "Android", "Emulator Snapshots",
         "Emulator snapshots; next boot starts clean.",
         {"~/.android/avd/*.avd/snapshots"},
         false},
        {"android.studio-cache", "Android", "Android Studio Index Cache",
         "IDE indexes and caches; recreated on restart.",
         {cache + "/Google/AndroidStudio*"},
         false},
        {"editors.vscode-code", "Editors", "VS Code Code Cache",
         "Compiled extension-host code cache.",
         {config + "/Code/Code Cache"},
         true},
        {"editors.vscode-logs", "Editors", "VS Code Logs",
         "VS Code diagnostics; keep while troubleshooting.",
         {config + "/Code/logs"},
         false},
        {"editors.vscodium", "Editors", "VSCodium Cache",
         "VSCodium renderer caches, not extensions or settings.",
         {config + "/VSCodium/Cache", config + "/VSCodium/CachedData", config + "/VSCodium/GPUCache"},
         true},
        {"editors.zed-cache", "Editors", "Zed Cache",
         "Editor download and language caches; settings remain untouched.",
         {cache + "/zed"},
         false},
        {"ai.zed-logs", "Editors", "Zed Logs & Crash Reports",
         "Zed diagnostic logs and crash reports; safe to clear after troubleshooting.",
         {config + "/zed/logs", config + "/zed/crash"},
         true},
        {"unity.cache", "Unity", "Unity Cache",
         "Asset import and shader caches; rebuilt by Unity.",
         {cache + "/unity3d", cache + "/Unity"},
         false},
        {"unity.asset-store", "Unity", "Asset Store Package Cache",
         "Downloaded Asset Store packages; re-downloaded when a project needs them again.",
         {config + "/unity3d/Asset Store-5.x"},
         false},
        {"ml.tensorflow", "ML Caches", "TensorFlow Datasets Cache",
         "Downloaded datasets and generated features.",
         {"~/tensorflow_datasets"},
         false},
        {"versions.nvm-downloads", "Version Managers", "nvm Download Cache",
         "Downloaded Node release archives; installed versions remain untouched.",
         {"~/.nvm/.cache"},
         false},
        {"versions.pyenv-downloads", "Version Managers", "pyenv Download Cache",
         "Downloaded Python source archives; installed interpreters remain untouched.",
         {"~/.pyenv/cache"},
         false},
        {"versions.rustup-downloads", "Version Managers", "rustup Downloads",
         "Downloaded Rust component archives; installed toolchains remain untouched.",
         {"~/.rustup/downloads"},
         false},
        {"versions.rustup-temp", "Version Managers", "rustup Temporary Files",
         "Temporary rustup installation files; avoid cleaning during an update.",
         {"~/.rustup/tmp"},
         false},
        {"versions.sdkman-temp", "Version Managers", "SDKMAN Temporary Files",
         "Download staging; installed SDK candidates remain untouched.",
         {"~/.sdkman/tmp"},
         false},
        {"versions.asdf-downloads", "Version Managers", "asdf Downloads",
         "Version download staging; installed versions remain untouched.",
         {"~/.asdf/downloads"},
         false},
        {"versions.mise-cache", "Version Managers", "mise Cache",
         "Tool metadata and build caches; installed tool versions remain untouched.",
         {cache + "/mise"},
         false},
        {"versions.mise-downloads", "Version Managers", "mise Downloads",
         "Downloaded tool archives; installed versions remain untouched.",
         {"~/.local/share/mise/downloads"},
         false},
        {"versions.fnm-downloads", "Version Managers", "fnm Downloads",
         "fnm download staging; installed Node versions remain untouched.",
         {"~/.fnm/downloads", "~/.local/share/fnm/downloads"},
         false},
        {"versions.rbenv-cache", "Version Managers", "rbenv Cache",
         "rbenv ruby-build download cache; installed Rubies remain untouched.",
         {"~/.rbenv/cache"},
         false},
        {"build.ccache", "Compiler Caches", "ccache",
         "C/C++ compilation cache; close builds before cleaning.",
         {cache + "/ccache"},
         false},
        {"build.sccache", "Compiler Caches", "sccache",
         "Rust/C/C++ compilation cache; stop its server before cleaning.",
         {cache + "/sccache"},
         false},
        {"build.bazel", "Compiler Caches", "Bazel Output Cache",
         "Bazel per-workspace outputs and action cache; run bazel clean for active workspaces first.",
         {cache + "/bazel"},
         false},
        {"ai.claude-cache", "Claude", "Desktop Cache",
         "Renderer cache only; conversations and sign-in stay untouched.",
         {cache + "/Claude/Cache", cache + "/Claude/Code Cache"},
         false},
        {"ai.claude-cli", "Claude", "Claude Code Cache",
         "CLI shell snapshots and diagnostics, not conversations or settings.",
         {"~/.claude/shell-snapshots", "~/.claude/statusbar", "~/.claude/debug"},
         true},
        {"ai.claude-telemetry", "Claude", "Telemetry & Backups",
         "Failed telemetry uploads and automatic settings backups.",
         {"~/.claude/telemetry", "~/.claude/backups"},
         false},
        {"ai.claude-memory-logs", "Claude", "Memory Extension Logs",
         "Diagnostic logs from the optional Claude memory extension.",
         {"~/.claude-mem/logs"},
         true},
        {"ai.claude-memory-data", "Claude", "Memory Extension Data",
         "Vector memory and observer sessions from the Claude memory extension; clearing it loses stored context.",
         {"~/.claude-mem/chroma", "~/.claude-mem/observer-sessions"},
         false},
        {"ai.claude-cli-nodejs", "Claude", "Claude Code Downloads",
         "Downloaded Claude Code CLI runtime files; sessions and settings stay untouched.",
         {"~/.cache/claude-cli-nodejs"},
         true},
        {"ai.claude-transcripts", "Claude", "Session Transcripts",
         "Past Claude Code chat transcripts; deleting them loses the ability to resume old conversations.",
         {"~/.claude/projects"},
         false},
        {"ai.gemini-tmp", "Gemini CLI", "Temporary Files",
         "Scratch files; Gemini settings and conversation history stay untouched.",
         {"~/.gemini/tmp"},
         true},
        {"ai.chatgpt-cache", "ChatGPT", "Desktop Cache",
         "ChatGPT desktop renderer cache; conversations and sign-in stay untouched.",
         {cache + "/ChatGPT", config + "/ChatGPT/*Cache*"},
         true},
        {"ai.chatgpt-crash", "ChatGPT", "Crash Reports & Diagnostics",
         "Desktop app crash dumps and diagnostic logs.",
         {config + "/ChatGPT/Crashpad", config + "/ChatGPT/sentry"},
         true},
        {"ai.cline-cache", "Cline", "Cline Cache",
         "Downloaded Cline metadata and provider cache; settings and task history stay untouched.",
         {cache + "/cline"},
         true},
        {"ai.cline-workspace", "Cline", "Workspace Data",
         "Per-workspace state stored by Cline; window layout and extension context may reset.",
         {"~/.cline/data/workspaces"},
         false},
        {"ai.lmstudio-logs", "LM Studio", "LM Studio Logs",
         "LM Studio diagnostics; downloaded models are listed separately.",
         {cache + "/lm-studio/logs"},
         true},
        {"ai.cursor-cache", "Cursor", "Renderer Cache",
         "Cursor renderer cache; workspace state stays untouched.",
         {config + "/Cursor/Cache", config + "/Cursor/CachedData", config + "/Cursor/GPUCache"},
         false},
        {"ai.cursor-logs", "Cursor", "Logs",
         "Cursor diagnostics; keep while troubleshooting.",
         {config + "/Cursor/logs", "~/.cursor/browser-logs"},
         false},
        {"ai.cursor-workspaces", "Cursor", "Workspace Storage",
         "Per-project editor state and extension context; open projects may lose layout.",
         {config + "/Cursor/User/workspaceStorage"},
         false},
        {"ai.windsurf-cache", "Windsurf", "Renderer Cache",
         "Windsurf renderer cache; workspace state stays untouched.",
         {config + "/Windsurf/Cache", config + "/Windsurf/CachedData", config + "/Windsurf/GPUCache"},
         false},
        {"ai.windsurf-workspaces", "Windsurf", "Workspace Storage",
         "Per-project editor state and extension context; open projects may lose layout.",
         {config + "/Windsurf/User/workspaceStorage"},
         false},
        {"ai.antigravity-cache", "Antigravity", "Antigravity Cache",
         "Antigravity editor caches; settings and extensions stay untouched.",
         {config + "/Antigravity/*Cache*", config + "/Antigravity/logs", config + "/Antigravity/Crashpad", config + "/Antigravity/sentry"},
         true},
        {"ai.antigravity-workspace", "Antigravity", "Workspace & History Storage",
         "Per-project editor state and local file history; open projects lose layout and backups.",
         {config + "/Antigravity/User/workspaceStorage", config + "/Antigravity/User/History"},
         false},
        {"ai.kiro-cache", "Kiro", "Kiro Cache",
         "Kiro editor caches and logs; settings and extensions stay untouched.",
         {config + "/Kiro/*Cache*", config + "/Kiro/logs", config + "/Kiro/Crashpad", config + "/Kiro/sentry"},
         true},
        {"ai.kiro-workspace", "Kiro", "Workspace & History Storage",
         "Per-project editor state and local file history; open projects lose layout and backups.",
         {config + "/Kiro/User/workspaceStorage", config + "/Kiro/User/History"},
         false},
        {"ai.kiro-cli", "Kiro", "CLI Data",
         "Kiro CLI agent state; clearing it loses agent plans and tracking.",
         {"~/.kiro"},
         false},
        {"ai.opencode-cache", "OpenCode", "Provider & Models Cache",
         "Downloaded provider metadata and models index; rebuilt when needed.",
         {cache + "/opencode"},
         true},
        {"ai.opencode-logs", "OpenCode", "Logs",
         "OpenCode diagnostics, not sessions.",
         {"~/.local/share/opencode/log"},
         true},
        {"ai.opencode-deps", "OpenCode", "Config Dependencies",
         "Regenerable node_modules; configuration files remain untouched.",
         {config + "/opencode/node_modules"},
         false},
        {"ai.continue-cache", "Continue", "Continue Cache",
         "Downloaded Continue metadata; configuration remains untouched.",
         {cache + "/continue"},
         false},
        {"ai.continue-index", "Continue", "Codebase Index",
         "Embeddings and search index; rebuilt when codebases are indexed again.",
         {"~/.continue/index"},
         false},
        {"ai.continue-devdata", "Continue", "Development Data",
         "Local telemetry and usage diagnostics.",
         {"~/.continue/dev_data"},
         false},
        {"ai.aider-cache", "Aider", "Aider Cache",
         "Temporary Aider caches, not project chat history.",
         {cache + "/aider", "~/.aider/caches"},
         false},
        {"ai.ollama-logs", "Ollama", "Ollama Logs",
         "Ollama server diagnostics; models and configuration stay untouched.",
         {"~/.ollama/logs"},
         true},
        {"ai.goose-logs", "Goose", "Logs",
         "Goose CLI and server diagnostics; secrets and sessions remain untouched.",
         {"~/.local/state/goose/logs"},
         true},
        {"ai.goose-models", "Goose", "Downloaded Models",
         "Model weights cached by Goose; large and slow to re-download.",
         {cache + "/goose"},
         false},
        {"ai.copilot-logs", "Copilot CLI", "Logs",
         "Copilot CLI session diagnostics; session data stays untouched.",
         {"~/.copilot/logs"},
         true},
        {"ai.copilot-sessions", "Copilot CLI", "Session History",
         "Local session transcripts and the Chronicle session store; settings and credentials are not touched.",
         {"~/.copilot/session-state", "~/.copilot/session-store.db", "~/.copilot/session-store.db-wal", "~/.copilot/session-store.db-shm", "~/.copilot/command-history-state"},
         false},
        {"ai.freebuff-bin", "Freebuff / Codebuff", "CLI Binary Cache",
         "Downloaded CLI binary; credentials and project chats stay untouched.",
         {config + "/manicode/freebuff", config + "/manicode/codebuff"},
         false},
        {"linux.mesa-shaders", "Linux Desktop", "Mesa Shader Cache",
         "Compiled GPU shaders; regenerated by the graphics driver.",
         {cache + "/mesa_shader_cache", cache + "/mesa_shader_cache_db"},
         true},
        {"linux.fontconfig", "Linux Desktop", "Fontconfig Cache",
         "Font metadata cache; rebuilt when applications start.",
         {cache + "/fontconfig"},
         true},
        {"linux.tracker", "Linux Desktop", "Tracker Index Cache",
         "GNOME file-search indexes; rebuilding may take time.",
         {cache + "/tracker3"},
         false},
        {"linux.flatpak-cache", "Linux Desktop", "Flatpak User Cache",
         "Flatpak application download cache, not installed applications.",
         {cache + "/flatpak"},
         false},
        {"linux.snap-download", "Linux Desktop", "Snap Download Cache",
         "User-level Snap download staging; installed revisions remain untouched.",
         {cache + "/snapd"},
         false},
        {"brew.downloads", "Homebrew", "Homebrew Download Cache",
         "Downloaded formula bottles and API metadata; installed packages remain untouched.",
         {cache + "/Homebrew"},
         false},
        {"ai.orca-workspaces", "Orca", "Workspaces",
         "Git worktrees Orca creates under ~/orca/workspaces by default. These are working copies, not a cache. Uncommitted work in a workspace is deleted. The original repository checkout is not in this folder. Quorvel does not run git worktree remove, so the parent repo can still list the workspace until you prune it. A custom workspace directory is not scanned. ~/.orca is not this category.",
         {"~/orca/workspaces"},
         false},
        {"ai.conductor-workspaces", "Conductor", "Workspaces",
         "Git worktrees Conductor creates under ~/conductor/workspaces by default. These are working copies, not a cache. Uncommitted work in a workspace is deleted. The original repository checkout stays put. Quorvel does not run git worktree remove, so the parent repo can still list the workspace until you prune it. A custom workspace location and ~/.conductor settings are not scanned.",
         {"~/conductor/workspaces"},
         false},
        // clang-format on
    };

    // Gathers the log folders of every prefix first, so that several Homebrew installations share
    // one rule and its id appears at most once.
    std::vector<std::string> logFolders;
    // Only what found() returns gets a folder, not every candidate in homebrewPrefixes. A returned
    // prefix /home/linuxbrew/.linuxbrew adds /home/linuxbrew/.linuxbrew/var/log.
    for (const std::string& prefix : LinuxHomebrewLocations::found(homebrewPrefixes)) {
        logFolders.push_back(prefix + "/var/log");
    }
    // Without a found prefix the row is left out entirely instead of being added with no patterns.
    // The length of the list thus depends on the machine, and a caller cannot count on
    // brew.service-logs being there.
    if (!logFolders.empty()) {
        // The id must match the entry in kSafe inside risk(). The folder list is moved into the
        // rule, which is fine only because its emptiness was tested before and nothing reads it
        // afterwards.
        rules.emplace_back(
            "brew.service-logs", "Homebrew", "Service Logs",
            "stdout and stderr from brew services, under that Homebrew prefix's var/log. Does not "
            "include formula databases under var, or the Homebrew download cache.",
            std::move(logFolders), true);
    }
    return rules;
}

// Takes three separate places: the Codex home for command-line data, and the desktop app's cache
// and config folders. Setting CODEX_HOME=/data/codex moves rows such as /data/codex/sessions,
// while the desktop rows follow the XDG homes instead.
std::vector<FileScanRule> LinuxCatalog::codexRules(const std::string& home,
                                                   const std::string& desktopCacheHome,
                                                   const std::string& desktopConfigHome) {
    const std::string& desktopCache = desktopCacheHome;
    const std::string& desktopConfig = desktopConfigHome;
    // No row names home itself, because the protected sessions and sqlite folders lie beside cache
    // and tmp in it, and a pattern for the whole folder would cover them too. The four rows that
    // end in two false values are the ones described as protected or never selected.
    // codex.memories and codex.archived lack the second false; it is their high grade in risk()
    // that makes isCleanable() refuse them.
    return {
        // clang-format off
        {"codex.cache", "Codex", "App & CLI Caches",
         "Downloaded metadata and caches; sessions, settings and sign-in data stay untouched.",
         {home + "/cache", home + "/vendor_imports", home + "/plugins/cache", home + "/plugins/.remote-plugin-install-staging"},
         true},
        {"codex.tmp", "Codex", "Temporary Files",
         "Scratch files from Codex runs.",
         {home + "/.tmp", home + "/tmp"},
         true},
        {"codex.logs", "Codex", "Logs & Diagnostics",
         "Diagnostic logs; keep them while troubleshooting.",
         {home + "/log"},
         true},
        {"codex.memories", "Codex", "Session Memories",
         "Saved context from conversations; clearing it loses learned context.",
         {home + "/memories"},
         false},
        {"codex.archived", "Codex", "Archived Conversations",
         "Past conversations kept for reference; deletion is irreversible.",
         {home + "/archived_sessions"},
         false},
        {"codex.sessions", "Codex", "Active Conversations",
         "Your current chats are protected and never counted as cleanable space.",
         {home + "/sessions"},
         false, false},
        {"codex.desktop-cache", "Codex", "Desktop Browser Cache",
         "Web content and code cache; close Codex before cleaning. App state and sign-in stay untouched.",
         {desktopCache + "/Default/Cache", desktopCache + "/Default/Code Cache"},
         false},
        {"codex.desktop-partitions", "Codex", "Other Desktop Storage",
         "Partitioned app data has not been classified as cache and remains protected.",
         {desktopCache + "/Default/Partitions"},
         false, false},
        {"codex.desktop-config", "Codex", "Desktop App Settings",
         "May contain sign-in and application state; never selected for cleanup.",
         {desktopConfig},
         false, false},
        {"codex.database", "Codex", "App Database",
         "Live database and chat index; never selected for cleanup.",
         {home + "/sqlite"},
         false, false},
        // clang-format on
    };
}

// Uses the standard Homebrew prefixes and otherwise behaves exactly like the overload below.
std::vector<FileScanRule> LinuxCatalog::rules(const Environment& environment) {
    return rules(environment, LinuxHomebrewLocations::prefixes());
}

// Joins the three groups in a fixed order: base rows, additional rows, Codex rows. Ids are not
// compared between the groups, so a new row needs an id that none of the three uses yet.
std::vector<FileScanRule> LinuxCatalog::rules(const Environment& environment,
                                              const std::vector<std::string>& homebrewPrefixes) {
    // The homes are worked out once and handed to all groups, so base and additional rows agree on
    // where the cache lies. With XDG_CACHE_HOME=/data/cache, both python.uv and python.pdm end up
    // under /data/cache; with the variable unset, both are under ~/.cache.
    const std::string cacheHome = homeFrom(environment, "XDG_CACHE_HOME", "~/.cache");
    const std::string configHome = homeFrom(environment, "XDG_CONFIG_HOME", "~/.config");
    const std::string codexHome = homeFrom(environment, "CODEX_HOME", "~/.codex");

    // Only the base rows need rewriting, as their paths are written out in full. The other two
    // groups receive the homes as arguments.
    std::vector<FileScanRule> result = rewrittenBaseRules(environment, cacheHome);
    // The returned list is a temporary that lives until the loop ends, so its rules can be moved
    // out rather than copied.
    for (FileScanRule& rule : additionalRules(cacheHome, configHome, homebrewPrefixes)) {
        result.push_back(std::move(rule));
    }
    // The desktop app gets its own Codex folder under each home, for example /data/cache/Codex,
    // giving /data/cache/Codex/Default/Cache. The two joined strings are temporaries, which works
    // because codexRules builds new strings from them before it returns.
    for (FileScanRule& rule : codexRules(codexHome, cacheHome + "/Codex", configHome + "/Codex")) {
        result.push_back(std::move(rule));
    }
    return result;
}

// Tells whether a rule may be cleaned at all, which is a different question from whether it is
// selected by default. Caution and danger still pass: ai.orca-workspaces is graded danger and
// gives true, while java.maven is graded high and gives false.
bool LinuxCatalog::isCleanable(const FileScanRule& rule) {
    // The flag has to be tested as well as the grade. A rule that is not actionable is graded
    // protected_, which differs from high, so codex.sessions would pass on the second test alone.
    return rule.isActionable && risk(rule) != CleanupRisk::high;
}

// Grades a rule in steps, and the first step that matches decides: not actionable, caution prefix,
// high, caution, danger, safe, and last the default selection flag. It reads nothing but the id
// and the two flags, never the patterns. It also grades ids that the tables above do not contain,
// such as docker.images. No id is on two lists at present, so the order of the lists matters only
// once one is added twice.
CleanupRisk LinuxCatalog::risk(const FileScanRule& rule) {
    // Families whose every member may lose something the user cannot simply
    // download again: models, old Snap revisions, SDK components, old IDEs.
    static constexpr std::array<std::string_view, 5> kCautionPrefixes = {
        "model.",
        "snap.disabled.",
        "android.components.",
        "android.sysimages.",
        "editors.jetbrains-old.",
    };
    // These ids are refused by isCleanable() even though their rules may be actionable. Adding an
    // id here therefore does more than change a label: it stops the rule from being cleaned.
    static constexpr std::array<std::string_view, 6> kHigh = {
        "codex.memories", "codex.archived", "java.maven",
        "docker.volumes", "podman.volumes", "ai.claude-transcripts",
    };
    // The entries that also occur in the tables above are not selected by default, so they would
    // be graded caution anyway. Listing them holds that grade even if their flag is changed later.
    static constexpr std::array<std::string_view, 13> kCaution = {
        "codex.desktop-cache",
        "docker.images",
        "docker.containers",
        "podman.images",
        "podman.containers",
        "apt.downloads",
        "brew.cleanup",
        "ai.claude-memory-data",
        "ai.copilot-sessions",
        "ai.cline-workspace",
        "ai.antigravity-workspace",
        "ai.kiro-workspace",
        "ai.kiro-cli",
    };
    // Both are working copies that can hold uncommitted work, not caches. Without this list their
    // flag would grade them only as caution. Unlike the high ids they stay cleanable.
    static constexpr std::array<std::string_view, 2> kDanger = {
        "ai.orca-workspaces",
        "ai.conductor-workspaces",
    };
    // The list matters most for unity.asset-store and brew.downloads, which are not selected by
    // default and would otherwise be graded caution. It makes them safe without selecting them in
    // advance.
    static constexpr std::array<std::string_view, 14> kSafe = {
        "ai.chatgpt-cache", "ai.chatgpt-crash",  "ai.cline-cache", "ai.lmstudio-logs",
        "ai.zed-logs",      "ai.ollama-logs",    "go.tool-cache",  "conda.solver",
        "flutter.dart-sdk", "unity.asset-store", "brew.downloads", "brew.service-logs",
        "docker.build",     "docker.dangling",
    };
    // The parameter is generic because arrays of different lengths are different types, and the
    // four lists differ in length. Ids are compared whole, so ai.kiro-cli does not also match a
    // longer id that begins with it.
    auto listed = [&rule](const auto& ids) {
        for (std::string_view id : ids) {
            if (rule.id == id) {
                return true;
            }
        }
        return false;
    };

    // Comes before every list, so a protected rule stays protected whatever its id or default flag
    // says. codex.database has no list entry and would otherwise fall through to caution.
    if (!rule.isActionable) {
        return CleanupRisk::protected_;
    }
    // The prefixes end in a dot, so model. matches an id such as model.x but not models. Keep the
    // declared array size equal to the number of entries: a spare slot would hold an empty prefix,
    // which every id starts with, and all actionable rules would become caution.
    for (std::string_view prefix : kCautionPrefixes) {
        if (rule.id.starts_with(prefix)) {
            return CleanupRisk::caution;
        }
    }
    // Tested before the default flag is looked at, so a high id keeps its grade even if its row is
    // selected by default.
    if (listed(kHigh)) {
        return CleanupRisk::high;
    }
    if (listed(kCaution)) {
        return CleanupRisk::caution;
    }
    if (listed(kDanger)) {
        return CleanupRisk::danger;
    }
    if (listed(kSafe)) {
        return CleanupRisk::safe;
    }
    // An id on no list is graded by its default selection. A new catalog row that is selected by
    // default is thus safe without further work, and one that is not needs confirmation. Data that
    // cannot be fetched or built again should be given a list entry instead of relying on this
    // line.
    return rule.defaultSelected ? CleanupRisk::safe : CleanupRisk::caution;
}

// Answers whether selecting all the rows that are still unselected would add anything riskier than
// safe. With node.yarn and node.pnpm both unselected, the first is safe and passed over, and the
// second is caution and gives true. If node.pnpm is already selected, the answer is false.
bool LinuxCatalog::selectionNeedsConfirmation(const std::vector<FileScanSnapshot>& rows) {
    for (const FileScanSnapshot& row : rows) {
        // Rows that cannot be acted on are skipped, because their protected_ grade differs from
        // safe and would otherwise always ask for confirmation. Selected rows are skipped because
        // they add nothing new.
        if (!row.rule().isActionable || row.isSelected()) {
            continue;
        }
        // One such row is enough, so the search stops here. Caution, danger and high all count;
        // the test does not ask isCleanable(), so an unselected high row also gives true.
        if (risk(row.rule()) != CleanupRisk::safe) {
            return true;
        }
    }
    // Reached when there are no rows, or when each one was skipped or graded safe.
    return false;
}

}  // namespace quorvel
