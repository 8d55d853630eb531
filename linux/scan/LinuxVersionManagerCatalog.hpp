#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileScanRule.hpp"

namespace quorvel {

// Language runtimes that version managers installed in the home folder (nvm,
// fnm, asdf, mise, pyenv, rbenv, SDKMAN): every install that is neither the
// newest of its manager and tool nor the one in use becomes a cleanup rule
// naming the command that brings it back. Reads folders and the managers'
// small version and alias files; never runs a manager, measures or deletes.
struct LinuxVersionManagerCatalog {
    static constexpr const char* kTool = "Version Managers";  // every rule's tool family

    // The rules sorted by id ("versions.stale.<manager>.<tool>.<version>"), a
    // pure function of what is on disk, so a cleaner can compute them again
    // and check that a folder is still offered. Never fails.
    //
    // The version in use is never offered. For nvm and fnm the default alias
    // may name a version only in part ("18", "18.19"): the highest install
    // matching it stays. "lts/<name>" and other alias names are followed
    // through the manager's own alias files; an alias that leads nowhere keeps
    // the newest install of every major line.
    static std::vector<FileScanRule> rules(const std::string& home);

    // The tool and version of each line of a .tool-versions file with at
    // least two fields (white space between them), the version without a
    // leading "v"; of a tool named twice, the last line's.
    static std::map<std::string, std::string> parseToolVersions(std::string_view text);
};

}  // namespace quorvel
