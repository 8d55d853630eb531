/*
 * Maps a tool name to its process names by exact comparison; "claude" in lower case gives an empty
 * set.
 */
#include "core/uncalled/CLIAgentProcesses.hpp"

namespace quorvel {

std::set<std::string> CLIAgentProcesses::executableNames(std::string_view tool) {
    if (tool == "Claude") {
        return {"claude"};
    }
    if (tool == "Cursor") {
        return {"cursor", "cursor-agent"};
    }
    if (tool == "Codex") {
        return {"codex"};
    }
    return {};
}

}  // namespace quorvel
