/*
 * Holds the table of developer tools' data folders and builds the plan that removes one product's
 * folders. A product id selects a table row; its root patterns are turned into paths using the
 * environment and the home folder, a trailing "*" is expanded by listing the parent, and each
 * resulting path is checked on disk. Accepted folders become plan entries, while refused ones that
 * exist become lines in skippedPaths. Building a plan only reads the disk.
 */
#include "linux/cleanup/LinuxAppDataProduct.hpp"

#include <sys/stat.h>

#include <optional>
#include <set>
#include <utility>

#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxTrustedHome.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

const std::vector<LinuxAppDataProduct>& LinuxAppDataProduct::supported() {
    // A function-local static keeps pointers into the table, such as the one appDataPlan() takes,
    // valid after the call returns. The tests pin the number of rows, the unique ids, and the
    // first and last rows, so adding or moving a product may need changes there and in the
    // header's count.
    static const std::vector<LinuxAppDataProduct> products = {
        {"codex.uninstall",
         "Codex",
         "Codex",
         {"%CODEX_HOME%", "%CACHE%/Codex", "%CONFIG%/Codex", "%DATA%/Codex"}},
        {"ai.claude-uninstall",
         "Claude",
         "Claude",
         {"~/.claude", "%CACHE%/Claude", "%CONFIG%/Claude", "%DATA%/Claude"}},
        {"ai.cursor-uninstall",
         "Cursor",
         "Cursor",
         {"~/.cursor", "%CACHE%/Cursor", "%CONFIG%/Cursor", "%DATA%/Cursor"}},
        {"ai.windsurf-uninstall",
         "Windsurf",
         "Windsurf",
         {"~/.windsurf", "%CACHE%/Windsurf", "%CONFIG%/Windsurf", "%DATA%/Windsurf"}},
        {"ai.opencode-uninstall",
         "OpenCode",
         "OpenCode",
         {"%CACHE%/opencode", "%CONFIG%/opencode", "%DATA%/opencode", "%STATE%/opencode"}},
        {"ai.continue-uninstall", "Continue", "Continue", {"~/.continue", "%CACHE%/continue"}},
        {"ai.aider-uninstall", "Aider", "Aider", {"~/.aider", "%CACHE%/aider"}},
        {"ai.ollama-uninstall", "Ollama", "Ollama", {"~/.ollama"}},
        {"ai.goose-uninstall",
         "Goose",
         "Goose",
         {"%CACHE%/goose", "%CONFIG%/goose", "%DATA%/goose", "%STATE%/goose"}},
        {"ai.copilot-uninstall", "Copilot CLI", "Copilot CLI", {"~/.copilot"}},
        {"ai.gemini-uninstall", "Gemini CLI", "Gemini CLI", {"~/.gemini"}},
        {"ai.freebuff-uninstall",
         "Freebuff / Codebuff",
         "Freebuff / Codebuff",
         {"%CONFIG%/manicode"}},
        {"ai.chatgpt-uninstall",
         "ChatGPT",
         "ChatGPT",
         {"%CACHE%/ChatGPT", "%CONFIG%/ChatGPT", "%DATA%/ChatGPT"}},
        {"ai.cline-uninstall", "Cline", "Cline", {"~/.cline", "%CACHE%/cline"}},
        {"ai.lmstudio-uninstall", "LM Studio", "LM Studio", {"~/.lmstudio", "%CACHE%/lm-studio"}},
        {"ai.antigravity-uninstall",
         "Antigravity",
         "Antigravity",
         {"%CONFIG%/Antigravity", "%CACHE%/Antigravity", "%DATA%/antigravity"}},
        {"ai.kiro-uninstall",
         "Kiro",
         "Kiro",
         {"~/.kiro", "%CONFIG%/Kiro", "%CACHE%/Kiro", "%DATA%/Kiro"}},
        {"editors.vscode-uninstall",
         "Editors",
         "VS Code",
         {"%CONFIG%/Code", "%CACHE%/Code", "%DATA%/code"}},
        {"editors.vscodium-uninstall",
         "Editors",
         "VSCodium",
         {"%CONFIG%/VSCodium", "%CACHE%/VSCodium", "%DATA%/VSCodium"}},
        {"editors.zed-uninstall", "Editors", "Zed", {"%CONFIG%/zed", "%CACHE%/zed", "%DATA%/zed"}},
        {"editors.jetbrains-uninstall",
         "Editors",
         "JetBrains IDEs",
         {"%CONFIG%/JetBrains", "%CACHE%/JetBrains", "%DATA%/JetBrains"}},
        {"android.uninstall",
         "Android",
         "Android Studio user data",
         {"~/.android", "%CONFIG%/Google/AndroidStudio*", "%CACHE%/Google/AndroidStudio*",
          "%DATA%/Google/AndroidStudio*"}},
        {"unity.uninstall",
         "Unity",
         "Unity user data",
         {"%CONFIG%/unity3d", "%CACHE%/unity3d", "%DATA%/unity3d"}},
        {"node.uninstall",
         "Node.js",
         "Node.js user data",
         {"~/.npm", "~/.yarn", "~/.pnpm-store", "~/.bun", "%DATA%/pnpm"}},
        {"python.uninstall",
         "Python",
         "Python package data",
         {"%CACHE%/pip", "%DATA%/virtualenvs"}},
        {"rust.uninstall", "Rust", "Rust user toolchains", {"~/.cargo", "~/.rustup"}},
        {"go.uninstall", "Go", "Go downloaded modules", {"%CACHE%/go-build", "~/go/pkg/mod"}},
        {"java.uninstall", "Java", "Java build data", {"~/.gradle", "~/.m2", "~/.ivy2"}},
        {"dotnet.uninstall", ".NET", ".NET user data", {"~/.nuget", "~/.dotnet", "%DATA%/NuGet"}},
        {"php.uninstall", "PHP", "Composer user data", {"%CONFIG%/composer", "%CACHE%/composer"}},
        {"deno.uninstall", "Deno", "Deno user data", {"~/.deno", "%CACHE%/deno"}},
        {"conda.uninstall", "Conda", "Conda user data", {"~/.conda"}},
        {"flutter.uninstall",
         "Flutter",
         "Flutter user data",
         {"~/.pub-cache", "~/.dartServer", "~/.fvm"}},
        {"versions.uninstall",
         "Version Managers",
         "Version-manager data",
         {"~/.nvm", "~/.pyenv", "~/.sdkman", "~/.asdf", "%DATA%/mise"}},
        {"ml.uninstall",
         "ML Caches",
         "Downloaded ML data",
         {"%CACHE%/huggingface", "%CACHE%/torch", "~/tensorflow_datasets"}},
        {"build.uninstall",
         "Compiler Caches",
         "Compiler cache data",
         {"%CACHE%/ccache", "%CACHE%/sccache", "%CACHE%/bazel"}},
        {"docker.uninstall", "Docker", "Docker CLI user data", {"~/.docker"}},
        {"podman.uninstall", "Podman", "Podman CLI configuration", {"%CONFIG%/containers"}},
    };
    return products;
}

// Compares case-sensitively and returns copies: "Editors" gives four products, "editors" none.
std::vector<LinuxAppDataProduct> LinuxAppDataProduct::forTool(const std::string& tool) {
    std::vector<LinuxAppDataProduct> out;
    for (const auto& product : supported()) {
        if (product.tool == tool) {
            out.push_back(product);
        }
    }
    return out;
}

namespace {

// Ties a token in the root patterns to the variable that overrides it; fallback is a path relative
// to home, used by base() when the variable gives no usable folder.
struct Placeholder {
    const char* token;
    const char* variable;
    const char* fallback;
};

// Each token closes with its own "%" and is matched either whole or followed by "/", so no token
// can be mistaken for the start of another and the order here does not affect the result.
constexpr Placeholder kPlaceholders[] = {
    {"%CODEX_HOME%", "CODEX_HOME", ".codex"},      {"%CACHE%", "XDG_CACHE_HOME", ".cache"},
    {"%CONFIG%", "XDG_CONFIG_HOME", ".config"},    {"%DATA%", "XDG_DATA_HOME", ".local/share"},
    {"%STATE%", "XDG_STATE_HOME", ".local/state"},
};

// The folder a placeholder stands for: "~" and "~/..." count from home, an
// absolute value as it is; unset, empty or relative values fall back.
std::string base(const Environment& environment, const Placeholder& placeholder,
                 const std::string& home) {
    auto found = environment.find(placeholder.variable);
    std::string value = found == environment.end() ? std::string() : found->second;
    if (value == "~") {
        return home;
    }
    // With home /home/u, "~/shared" becomes /home/u/shared. The environment is read as plain data
    // here, so no shell has expanded the tilde.
    if (value.rfind("~/", 0) == 0) {
        return paths::join(home, value.substr(2));
    }
    if (!value.empty() && value[0] == '/') {
        return value;
    }
    return paths::join(home, placeholder.fallback);
}

// stat follows links, so a link to an existing target counts as present and its refusal gets
// reported, while a dangling link counts as absent and is passed over silently.
bool existsFollowing(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Works root by root: resolve the pattern, list the candidates, check each one, then record an
// entry or a skipped line. An unknown id gives a plan with a single line and no entries; a product
// with nothing on disk gives an empty plan, except that a custom Codex home with another name is
// still reported.
LinuxCleanupPlan LinuxCleanup::appDataPlan(const std::string& productID, const std::string& home,
                                           const Environment& environment) {
    LinuxCleanupPlan plan;
    const LinuxAppDataProduct* product = nullptr;
    for (const auto& candidate : LinuxAppDataProduct::supported()) {
        if (candidate.id == productID) {
            product = &candidate;
            break;
        }
    }
    if (product == nullptr) {
        plan.skippedPaths.push_back("Unknown app-data product.");
        return plan;
    }
    // Patterns are joined to home as the caller spelled it, and rebase() later respells each
    // candidate from the trusted path. The checks below compare against that path, so both sides
    // must use the same spelling.
    LinuxTrustedHome trusted(home);
    const std::string& homePath = trusted.path();
    std::vector<std::pair<std::string, std::string>> folders;  // token -> folder
    for (const auto& placeholder : kPlaceholders) {
        folders.emplace_back(placeholder.token, base(environment, placeholder, home));
    }
    // Turns a pattern into a path. With home /home/u and XDG_CACHE_HOME unset, "%CACHE%/pip"
    // matches the 7-character token, whose folder is /home/u/.cache; the text from position 8 is
    // "pip", giving /home/u/.cache/pip. A pattern of another form yields nullopt, and the caller
    // skips it without a line.
    auto resolve = [&](const std::string& pattern) -> std::optional<std::string> {
        if (pattern.rfind("~/", 0) == 0) {
            return paths::join(home, pattern.substr(2));
        }
        for (const auto& [token, folder] : folders) {
            if (pattern == token) {
                return folder;
            }
            if (pattern.rfind(token + "/", 0) == 0) {
                return paths::join(folder, pattern.substr(token.size() + 1));
            }
        }
        return std::nullopt;
    };

    // Holds the accepted paths across all roots, because two placeholders may lead to the same
    // folder.
    std::set<std::string> seen;
    for (const auto& pattern : product->roots) {
        auto resolved = resolve(pattern);
        if (!resolved) {
            continue;
        }
        std::vector<std::string> candidates;
        // For "%CONFIG%/Google/AndroidStudio*" the last component loses its "*" and leaves the
        // prefix "AndroidStudio", so AndroidStudio2023.1 matches. AndroidStudioNotes.txt matches
        // too and is only turned away by the folder check below. A parent that cannot be listed
        // gives no candidates.
        if (!pattern.empty() && pattern.back() == '*') {
            std::string prefix = paths::lastComponent(*resolved);
            prefix.pop_back();
            std::string parent = paths::parent(*resolved);
            for (const auto& name :
                 paths::listFolder(parent).value_or(std::vector<std::string>{})) {
                if (name.rfind(prefix, 0) == 0) {
                    candidates.push_back(paths::join(parent, name));
                }
            }
        } else {
            candidates.push_back(*resolved);
        }
        for (const auto& candidate : candidates) {
            // Spelled from the resolved home: only links below it count.
            std::string standardized = trusted.rebase(candidate);
            // CODEX_HOME can name any folder, and an accepted folder is planned whole, so the last
            // component must be one of two known names. The fallback .codex passes. This check
            // comes before any look at the disk, so a badly named folder is reported even if it
            // does not exist.
            if (pattern == "%CODEX_HOME%") {
                std::string name = paths::lastComponent(candidate);
                if (name != ".codex" && name != "Codex") {
                    plan.skippedPaths.push_back(
                        "Custom Codex home is not a known Codex data folder: " + candidate);
                    continue;
                }
            }
            // These three readings describe the path as it is now; a missing path leaves them
            // without the values that the test below requires.
            auto canonical = paths::realPath(standardized);
            auto metadata = fileMetadata(standardized);
            auto parentMetadata = fileMetadata(paths::parent(standardized));
            // Equality with the real path rejects a link in any component below home, not just the
            // last: if ~/.cargo links to ~/real-cargo, the real path differs from the spelled one.
            // The metadata tests then demand a real folder, so a plain file is refused as well.
            bool accepted = paths::isInside(standardized, homePath) && canonical &&
                            *canonical == standardized && metadata && !metadata->isSymbolicLink &&
                            metadata->isDirectory && parentMetadata && parentMetadata->isDirectory;
            if (!accepted) {
                // Most tools are not installed, so a root that is missing is normal and leaves no
                // line; only something that exists but was refused is reported.
                if (existsFollowing(candidate)) {
                    plan.skippedPaths.push_back(
                        "App data path is outside the home folder, linked, or changed: " +
                        candidate);
                }
                continue;
            }
            // Checked after acceptance, so a folder reached twice is planned and measured once, in
            // the place of its first root. Refused paths are not remembered and may be reported
            // again by another root.
            if (!seen.insert(standardized).second) {
                continue;
            }
            LinuxCleanupEntry entry;
            entry.categoryID = product->id;
            entry.categoryName = product->name;
            // The plain and canonical fields can share one value because acceptance required the
            // real path to equal the standardized one. The folder is its own root, since it is
            // removed whole.
            entry.root = standardized;
            entry.canonicalRootPath = standardized;
            entry.url = standardized;
            entry.canonicalPath = standardized;
            entry.canonicalParentPath = paths::parent(standardized);
            entry.sizeBytes = DiskUsageCalculator::size(standardized);
            // An identity that cannot be read does not drop the entry; it is recorded with the
            // marker value instead.
            entry.fileIdentity =
                itemIdentity(standardized).value_or(std::string(kUnavailableIdentity));
            entry.isSymbolicLink = false;
            // Both metadata values are known to be present here, because acceptance tested them.
            entry.itemID = metadata->fileID;
            entry.parentID = parentMetadata->fileID;
            // Needed because the whole folder goes, whatever it holds. It also makes
            // LinuxAutoClean::ageFilteredSafePlan() refuse a plan containing this entry, which
            // keeps these folders out of automatic cleaning.
            entry.allowProtectedContent = true;
            plan.entries.push_back(std::move(entry));
        }
    }
    return plan;
}

}  // namespace quorvel
