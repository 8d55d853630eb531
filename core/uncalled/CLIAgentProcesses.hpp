#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quorvel {

// Process names of the command-line agent tools.
struct CLIAgentProcesses {
    // By exact tool name: "Claude", "Cursor", "Codex"; any other name has none.
    static std::set<std::string> executableNames(std::string_view tool);
};

}  // namespace quorvel
