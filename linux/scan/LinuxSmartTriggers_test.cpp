#include <gtest/gtest.h>

#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxSmartTriggers.hpp"
#include "platform/Environment.hpp"

namespace quorvel {
namespace {

using Names = std::set<std::string>;

FileScanRule rule(std::string id, std::string tool, bool defaultSelected = true,
                  bool actionable = true) {
    return FileScanRule(std::move(id), std::move(tool), "n", "", {"~/x"}, defaultSelected,
                        actionable);
}

// ChatGPT and Editors are watched; the other rows are not, each for its own reason.
const std::vector<FileScanRule>& catalog() {
    static const std::vector<FileScanRule> rules = {
        rule("ai.chatgpt-cache", "ChatGPT", false),    // graded safe by name
        rule("editors.vscode", "Editors"),             // "code"
        rule("java.maven", "Java"),                    // high risk
        rule("ai.zed-logs", "Editors"),                // "zed"
        rule("docker.build", "Docker"),                // a command row
        rule("codex.sessions", "Codex", true, false),  // informational
        rule("custom.folder", "Custom Folders"),       // safe, but no process names
        rule("node.npm", "Node.js", false),            // not selected by default: caution
        rule("ai.chatgpt-crash", "ChatGPT"),
    };
    return rules;
}

TEST(LinuxSmartTriggers, RunningToolsAreTheWatchedToolsWithARunningProcess) {
    struct Case {
        Names processes;
        Names tools;
    } cases[] = {
        {{}, {}},
        {{"chatgpt"}, {"ChatGPT"}},
        // A tool runs while any one of its processes does.
        {{"zed"}, {"Editors"}},
        {{"code", "zed", "chatgpt"}, {"ChatGPT", "Editors"}},
        {{"java", "mvn", "docker", "codex", "node", "bash"}, {}},
        {{"ChatGPT"}, {}},  // names are compared as the process table gives them (lower case)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxSmartTriggers::runningTools(c.processes, catalog()), c.tools);
    }
}

TEST(LinuxSmartTriggers, EndedToolsWereRunningAndAreNoLonger) {
    EXPECT_EQ(LinuxSmartTriggers::endedTools({"A", "B", "C"}, {"B", "D"}), (Names{"A", "C"}));
    EXPECT_EQ(LinuxSmartTriggers::endedTools({}, {"A"}), Names{});
    EXPECT_EQ(LinuxSmartTriggers::endedTools({"A"}, {"A"}), Names{});
}

TEST(LinuxSmartTriggers, SafeRulesAreTheToolsWatchedRulesInCatalogOrder) {
    auto ids = [](const std::vector<FileScanRule>& rules) {
        std::vector<std::string> out;
        for (const auto& r : rules) {
            out.push_back(r.id);
        }
        return out;
    };
    EXPECT_EQ(ids(LinuxSmartTriggers::safeRules("ChatGPT", catalog())),
              (std::vector<std::string>{"ai.chatgpt-cache", "ai.chatgpt-crash"}));
    EXPECT_EQ(ids(LinuxSmartTriggers::safeRules("Editors", catalog())),
              (std::vector<std::string>{"editors.vscode", "ai.zed-logs"}));
    for (const char* tool : {"Java", "Docker", "Codex", "Custom Folders", "Node.js", "chatgpt"}) {
        EXPECT_TRUE(LinuxSmartTriggers::safeRules(tool, catalog()).empty()) << tool;
    }

    // The real catalog watches the ChatGPT desktop app through both its rows.
    const auto live = LinuxCatalog::rules(processEnvironment());
    EXPECT_EQ(ids(LinuxSmartTriggers::safeRules("ChatGPT", live)),
              (std::vector<std::string>{"ai.chatgpt-cache", "ai.chatgpt-crash"}));
    EXPECT_EQ(LinuxSmartTriggers::runningTools({"chatgpt", "sh"}, live), Names{"ChatGPT"});
}

}  // namespace
}  // namespace quorvel
