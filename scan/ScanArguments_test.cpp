/*
 * Runs a table of argument lists through ScanArguments::parse, pairing accepted forms with near
 * misses such as a wrong case, a missing value or an extra word. The cleanup mode is not part of
 * the table and is checked separately after it.
 */
#include <gtest/gtest.h>

#include "scan/ScanArguments.hpp"

namespace quorvel {
namespace {

using Mode = ScanArguments::Mode;

TEST(ScanArguments, EveryShapeAndItsNeighbours) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<Mode> mode;  // nothing: the usage line
        // Compared for every accepted row, so modes that take no number must leave the field at
        // its default of 0.
        int gigabytes = 0;
    } cases[] = {
        {{}, Mode::report},
        {{"--watch-app-quits"}, Mode::watchAppQuits},
        {{"--panel-snapshot"}, Mode::panelSnapshot},
        {{"--quick-clean-safe", "trash"}, Mode::quickClean},
        {{"--quick-clean-safe", "permanent"}, Mode::quickClean},
        {{"--notify-threshold-gb", "5"}, Mode::notifyThreshold, 5},
        {{"--notify-threshold-gb", "+5"}, Mode::notifyThreshold, 5},
        {{"--notify-threshold-gb", "05"}, Mode::notifyThreshold, 5},
        {{"--notify-threshold-gb", "-0"}, Mode::notifyThreshold, 0},
        {{"--background-cycle", "0"}, Mode::backgroundCycle, 0},
        {{"--background-cycle", "1000"}, Mode::backgroundCycle, 1000},
        {{"--background-cycle", "0001000"}, Mode::backgroundCycle, 1000},
        {{"--background-cycle", "1001"}, std::nullopt},
        {{"--background-cycle", "-1"}, std::nullopt},
        {{"--background-cycle", "99999999999999999999999"}, std::nullopt},
        {{"--notify-threshold-gb", "5GB"}, std::nullopt},
        {{"--notify-threshold-gb", " 5"}, std::nullopt},
        {{"--notify-threshold-gb", "5 "}, std::nullopt},
        {{"--notify-threshold-gb", "+"}, std::nullopt},
        {{"--notify-threshold-gb", ""}, std::nullopt},
        {{"--notify-threshold-gb", "2.5"}, std::nullopt},
        {{"--notify-threshold-gb", "0x10"}, std::nullopt},
        {{"--notify-threshold-gb"}, std::nullopt},
        {{"--notify-threshold-gb", "5", "6"}, std::nullopt},
        {{"--panel-snapshot", "extra"}, std::nullopt},
        {{"--watch-app-quits", "--panel-snapshot"}, std::nullopt},
        {{"--quick-clean-safe", "TRASH"}, std::nullopt},
        {{"--quick-clean-safe", "Permanent"}, std::nullopt},
        {{"--quick-clean-safe"}, std::nullopt},
        {{"--quick-clean-safe", "trash", "now"}, std::nullopt},
        {{"--PANEL-SNAPSHOT"}, std::nullopt},
        {{"--help"}, std::nullopt},
        {{""}, std::nullopt},
        {{"report"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Brackets around each argument make spaces and empty strings visible in a failure: " 5"
        // shows as [--notify-threshold-gb][ 5].
        std::string shown;
        for (const auto& a : c.arguments) {
            shown += "[" + a + "]";
        }
        auto parsed = ScanArguments::parse(c.arguments);
        // ASSERT ends the test at the first mismatch, so once parsed holds a value below, c.mode
        // does too and can be dereferenced.
        ASSERT_EQ(parsed.has_value(), c.mode.has_value()) << shown;
        if (parsed) {
            EXPECT_EQ(parsed->mode, *c.mode) << shown;
            EXPECT_EQ(parsed->gigabytes, c.gigabytes) << shown;
        }
    }
    // Dereferencing without a check relies on the table having accepted both forms already. Trash
    // is also the field's default, so it is the permanent case that proves the word is carried
    // over.
    EXPECT_EQ(ScanArguments::parse({"--quick-clean-safe", "permanent"})->cleaningMode,
              CleanupMode::permanent);
    EXPECT_EQ(ScanArguments::parse({"--quick-clean-safe", "trash"})->cleaningMode,
              CleanupMode::trash);
}

}  // namespace
}  // namespace quorvel
