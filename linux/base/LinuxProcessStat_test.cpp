/*
 * Feeds written-out stat lines to the parser, then reads the test process's own entry to check the
 * same field positions against the real kernel. The table mixes valid lines, whose four values
 * must match exactly, with damaged ones, which must be refused as a whole.
 */
#include "linux/base/LinuxProcessStat.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(LinuxProcessStat, FieldsAreCountedAfterTheLastParenthesis) {
    // state ppid pgrp session tty_nr tpgid flags, ten more, the start time, more.
    const std::string rest = " 4194560 7 8 9 10 11 12 13 14 15 16 17 18 4242 99 100";
    // The filler numbers in the lines equal their index after the parenthesis, counted from 0 at
    // the state: 1 to 5, then 7 to 18. A parser that is off by one therefore reads a neighbouring
    // number and fails the comparison.
    struct Case {
        std::string line;
        std::optional<LinuxProcessStat> parsed;
    };
    // In member order: state, parent, flags, start ticks.
    const LinuxProcessStat sleeping{'S', 1, 4194560, 4242};
    for (const auto& c : std::vector<Case>{
             {"123 (quorvel) S 1 2 3 4 5" + rest, sleeping},
             // A command name with blanks and a ") " of its own.
             {"123 (a b) 7 8 (c) S 1 2 3 4 5" + rest, sleeping},
             {"123 ((sd-pam)) S 1 2 3 4 5" + rest, sleeping},
             {"123 () S 1 2 3 4 5" + rest, sleeping},
             {"9 (npm run dev) Z 4000 2 3 4 5 4194564 7 8 9 10 11 12 13 14 15 16 17 18 77",
              LinuxProcessStat{'Z', 4000, 4194564, 77}},
             // Nothing after the start time is needed.
             {"9 (x) R 0 2 3 4 5 0 7 8 9 10 11 12 13 14 15 16 17 18 0", LinuxProcessStat{'R'}},
             {"123 (quorvel) S 1 2 3", std::nullopt},
             {"123 (quorvel)", std::nullopt},
             {"no parenthesis at all", std::nullopt},
             {"123 quorvel) S 1 2 3 4 5" + rest, std::nullopt},
             {"123 (quorvel) SS 1 2 3 4 5" + rest, std::nullopt},
             {"123 (quorvel) S x 2 3 4 5" + rest, std::nullopt},
             {"123 (quorvel) S 1 2 3 4 5 -4 7 8 9 10 11 12 13 14 15 16 17 18 4242", std::nullopt},
             {"123 (quorvel) S 1 2 3 4 5 4 7 8 9 10 11 12 13 14 15 16 17 18 x12 99", std::nullopt},
             {"123 (quorvel) S 99999999999 2 3 4 5" + rest, std::nullopt},
         }) {
        EXPECT_EQ(LinuxProcessStat::parse(c.line), c.parsed) << c.line;
    }
    EXPECT_TRUE((LinuxProcessStat{'Z'}).hasEnded());
    EXPECT_TRUE((LinuxProcessStat{'X'}).hasEnded());
    EXPECT_FALSE(sleeping.hasEnded());
    EXPECT_FALSE(sleeping.isExiting());
    // 0x400044 has the bit 0x4 set among others, so the flag must be masked out and not compared
    // with the whole value.
    EXPECT_TRUE((LinuxProcessStat{'R', 1, 0x400044}).isExiting());
}

TEST(LinuxProcessStat, ThisProcessReadsAsRunningUnderItsParent) {
    auto self = LinuxProcessStat::read("/proc/" + std::to_string(::getpid()));
    ASSERT_TRUE(self.has_value());
    // The process is running at the moment it reads its own entry, so no other state is expected.
    EXPECT_EQ(self->state, 'R');
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_GT(self->startTicks, 0u);
    // A missing folder gives nullopt, not an exception.
    EXPECT_FALSE(LinuxProcessStat::read("/proc/no-such-process").has_value());
}

}  // namespace
}  // namespace quorvel
