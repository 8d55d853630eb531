/*
 * Pins the exact bytes of the scanner's record lines, and checks free text against expected output
 * as well as two general rules: valid UTF-8, and no TAB, carriage return or line feed.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/Text.hpp"
#include "scan/ScanProtocol.hpp"

namespace quorvel {
namespace {

TEST(ScanProtocol, RecordsAreTheWordAndTabSeparatedFields) {
    EXPECT_EQ(ScanProtocol::record("PANEL", {"1"}), "PANEL\t1");
    EXPECT_EQ(ScanProtocol::record("HISTORY_UNAVAILABLE", {ScanProtocol::flag(true)}),
              "HISTORY_UNAVAILABLE\t1");
    EXPECT_EQ(ScanProtocol::record("QUICK_RESULT", {"0", "0", "0", ScanProtocol::flag(false)}),
              "QUICK_RESULT\t0\t0\t0\t0");
    EXPECT_EQ(ScanProtocol::record("TODAY", {}), "TODAY");
    EXPECT_EQ(ScanProtocol::integer(0), "0");
    EXPECT_EQ(ScanProtocol::integer(1'000'000'000'000), "1000000000000");
    EXPECT_EQ(ScanProtocol::integer(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(ScanProtocol::integer(-5), "-5");
}

// The number of replacements matters. The cut e2 82 begins a valid sequence and gives one U+FFFD,
// while c0 af gives two and ed a0 80 three, since c0 starts no valid sequence and a0 may not
// follow ed. Control characters give one space per character, not per byte: CR LF becomes two
// spaces, the two-byte c2 85 one.
TEST(ScanProtocol, TextFieldsStayOnOneLineOfValidUtf8) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain: /home/a/.cache/x", "plain: /home/a/.cache/x"},
        {"a\tb\rc\nd", "a b c d"},
        {"two\r\n", "two  "},
        {std::string("nul") + '\0' + "bell\a esc\x1b del\x7f", "nul bell  esc  del "},
        {"C1 \xc2\x85 next line", "C1   next line"},
        {"Ünïcödé · 字", "Ünïcödé · 字"},
        {"bad \xff byte", "bad \uFFFD byte"},
        {"cut \xe2\x82", "cut \uFFFD"},
        {"overlong \xc0\xaf slash", "overlong \uFFFD\uFFFD slash"},
        {"surrogate \xed\xa0\x80!", "surrogate \uFFFD\uFFFD\uFFFD!"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string got = ScanProtocol::text(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_TRUE(text::isValidUtf8(got)) << c.in;
        EXPECT_EQ(got.find_first_of("\t\r\n"), std::string::npos) << c.in;
    }
}

}  // namespace
}  // namespace quorvel
