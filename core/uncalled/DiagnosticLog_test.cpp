/*
 * Runs sample log lines through the redaction and compares the whole result, then checks the tool
 * name lookup. Most rows aim at one rule, but all rules run on a line without the debug marker, so
 * a row also shows that the others leave it alone.
 */
#include <gtest/gtest.h>

#include "core/uncalled/CLIAgentProcesses.hpp"
#include "core/uncalled/DiagnosticLog.hpp"

namespace quorvel {
namespace {

TEST(DiagnosticLog, RedactionTable) {
    struct Case {
        // "\x01" and "b" are separate literals in the control character row because a hex escape
        // swallows following hex digits: "\x01b" would be one character.
        std::string line;
        std::string expected;
    } cases[] = {
        {"scan a@b.io [DEBUG] token=abc /home/u [DEBUG] x",
         "scan a@b.io [DEBUG] [verbose detail omitted]"},
        {"Authorization: Bearer abc.def-1", "Authorization: [credential]"},
        {"Authorization=Basic dXNlcjpwYXNz", "Authorization=[credential]"},
        {"header bearer abc then", "header [credential] then"},
        {R"({"api_key": "sk 123", "user": "x"})", R"({"api_key": [credential], "user": "x"})"},
        {"password=hunter2, next; GITHUB_TOKEN 'a b' x",
         "password=[credential], next; GITHUB_TOKEN [credential] x"},
        {"mytokens=5 license-key:AB12", "mytokens=5 license-key:[credential]"},
        {"mail Jane.Doe@Example.org now", "mail [email] now"},
        {"fetch https://example.com/a?b=c done", "fetch [url] done"},
        {std::string("a\x01"
                     "b\tc\x7f\x1b"
                     "d\r"),
         "ab\tcd\r"},
        {"spawn argv=git -C /x status", "spawn argv=git [arguments omitted]"},
        {"opened /home/u/proj/file.txt for reading", "opened [path]"},
        {"read \"/etc/x y\" ok and '~/z' too", "read [path] ok and [path] too"},
        {"ratio 3/4 and a/b", "ratio 3/4 and a/b"},
        {"home /home/user2 is not /home/u", "home [path]"},
    };
    // In the last row "/home/user2" is not shortened, since "s" continues the name after
    // "/home/u"; the path rule then takes everything from there to the end.
    for (const auto& c : cases) {
        EXPECT_EQ(DiagnosticLog::redact(c.line, "/home/u"), c.expected) << c.line;
    }
    // The home folder becomes "~" before paths are taken out.
    EXPECT_EQ(DiagnosticLog::redact("cwd=/home/u", "/home/u"), "cwd=~");
    // An empty home skips the shortening, so the path rule sees the full path.
    EXPECT_EQ(DiagnosticLog::redact("cwd=/home/u", ""), "cwd=[path]");
}

TEST(CLIAgentProcesses, NamesByExactToolName) {
    EXPECT_EQ(CLIAgentProcesses::executableNames("Claude"), (std::set<std::string>{"claude"}));
    EXPECT_EQ(CLIAgentProcesses::executableNames("Cursor"),
              (std::set<std::string>{"cursor", "cursor-agent"}));
    EXPECT_EQ(CLIAgentProcesses::executableNames("Codex"), (std::set<std::string>{"codex"}));
    // A process name is not accepted as a tool name.
    EXPECT_TRUE(CLIAgentProcesses::executableNames("claude").empty());
}

}  // namespace
}  // namespace quorvel
