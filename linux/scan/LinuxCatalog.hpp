#pragma once

#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "linux/scan/CleanupRisk.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// The fixed catalog of places in the home folder where developer tools keep
// caches, logs, downloads and state, adapted to the process environment, and
// the risk grade of every row the system shows.
struct LinuxCatalog {
    // The catalog in its order: the base rules, the additional rules (with
    // "brew.service-logs" last when Homebrew is found under one of
    // LinuxHomebrewLocations::prefixes()), then the Codex rules. 133 rules at
    // most, 132 without Homebrew. Reads the file system only for that probe.
    //
    // Homes: XDG_CACHE_HOME, XDG_CONFIG_HOME and CODEX_HOME are used when they
    // hold an absolute path; an unset, empty or relative value falls back to
    // "~/.cache", "~/.config" or "~/.codex" (so what is cleaned never depends on
    // the folder the program was started in). NPM_CONFIG_CACHE (else
    // npm_config_cache), CARGO_HOME and PIP_CACHE_DIR move npm's, Cargo's and
    // pip's base rules when they begin with "/".
    static std::vector<FileScanRule> rules(const Environment& environment);

    // The same with the Homebrew prefixes to probe given by the caller.
    static std::vector<FileScanRule> rules(const Environment& environment,
                                           const std::vector<std::string>& homebrewPrefixes);

    // The base rules as written, before any environment rewrite; built once.
    static const std::vector<FileScanRule>& baseRules();

    // The additional rules for the given cache and configuration homes, with
    // the Homebrew probe over LinuxHomebrewLocations::prefixes() or the given
    // prefixes.
    static std::vector<FileScanRule> additionalRules(const std::string& cacheHome,
                                                     const std::string& configHome);
    static std::vector<FileScanRule> additionalRules(
        const std::string& cacheHome, const std::string& configHome,
        const std::vector<std::string>& homebrewPrefixes);

    // The Codex rules: home is the Codex home; the desktop app's folders are
    // given whole (normally cache home and configuration home + "/Codex").
    static std::vector<FileScanRule> codexRules(const std::string& home,
                                                const std::string& desktopCacheHome,
                                                const std::string& desktopConfigHome);

    // The grade of a rule from its id, actionable flag and default selection
    // only. A rule that is not actionable is protected_.
    static CleanupRisk risk(const FileScanRule& rule);
    // Actionable and not graded high: a clean-up may take its rows.
    static bool isCleanable(const FileScanRule& rule);

    // True when some row is actionable, not yet selected and not graded safe:
    // selecting such rows asks the user first. False for an empty list.
    static bool selectionNeedsConfirmation(const std::vector<FileScanSnapshot>& rows);
};

}  // namespace quorvel
