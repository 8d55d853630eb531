/*
 * Pins down how the tray reads scanner output, from single number fields up to whole runs with
 * their exit status. The tests feed literal text to the parsers and compare the resulting records,
 * with no scanner process or widgets involved. Two themes recur: a wrong first record rejects the
 * output as a whole, while damage further down costs only the line or figure it touches. The trash
 * mode has a table of its own, because misreading it would turn a restorable clean into a
 * permanent one.
 */
#include "TrayProtocol.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quorvel::tray {
namespace {

using namespace std::string_literals;

TEST(TrayProtocol, ParseBytesAcceptsOnlyWholeNonNegativeIntegers) {
    struct Case {
        const char* field;
        std::int64_t want;
    };
    // The last three rows sit around the 64-bit limits: 9223372036854775807 is the largest value
    // that fits, one more overflows to 0, and the negative one underflows to 0. "0x10" stops at
    // the x because the base is fixed at 10.
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"42", 42},
        {"  42", 42},
        {"+7", 7},
        {"-5", 0},
        {"42 ", 0},
        {"4x", 0},
        {"1.5", 0},
        {"0x10", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0},
        {"-9223372036854775809", 0},
    };
    for (const Case& c : cases) {
        // The fallback text matters for the nullptr row, as a null char pointer must not be
        // streamed.
        EXPECT_EQ(parse_bytes(c.field), c.want) << (c.field ? c.field : "(absent)");
    }
}

// SAFE and RECLAIMABLE are words the parser does not know and must pass over. Seven CATEGORY lines
// stand here so that the limit of five rows is exceeded, and the figures after them show that
// parsing goes on once the rows are full.
constexpr const char* kGoodSnapshot =
    "PANEL\t1\n"
    "SAFE\t5000\n"
    "QUICK\t1234567\n"
    "TRASH_MODE\t0\n"
    "TOTAL_FOUND\t9876543210\n"
    "RECLAIMABLE\t777\n"
    "CATEGORY\tNode.js\t500000000\n"
    "CATEGORY\tFreebuff / Codebuff\t250000000\n"
    "CATEGORY\tRust\t3\n"
    "CATEGORY\tGo\t2\n"
    "CATEGORY\tJava\t1\n"
    "CATEGORY\tSixth\t1\n"
    "CATEGORY\tSeventh\t1\n"
    "TODAY\t10\n"
    "ALL_TIME\t123456\n"
    "LAST_FREED\t1000\n"
    "LAST_AT\t1700000000\n";

TEST(TrayProtocol, GoodSnapshotFillsEveryFigureAndAtMostFiveRows) {
    auto snap = parsePanelSnapshot(kGoodSnapshot);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->quickBytes, 1234567);
    ASSERT_TRUE(snap->trashMode);
    EXPECT_EQ(*snap->trashMode, 0);
    EXPECT_EQ(snap->totalFound, 9876543210);
    EXPECT_EQ(snap->today, 10);
    EXPECT_EQ(snap->allTime, 123456);
    EXPECT_EQ(snap->lastFreed, 1000);
    EXPECT_EQ(snap->lastAt, 1700000000);
    EXPECT_FALSE(snap->historyUnavailable);
    // Rows keep the output order and the surplus is dropped from the end, so Java, the fifth line,
    // is the last one kept and Sixth and Seventh vanish.
    ASSERT_EQ(snap->categories.size(), 5u);
    EXPECT_EQ(snap->categories[0].tool, "Node.js");
    EXPECT_EQ(snap->categories[0].bytes, 500000000);
    EXPECT_EQ(snap->categories[1].tool, "Freebuff / Codebuff");
    EXPECT_EQ(snap->categories[4].tool, "Java");
}

TEST(TrayProtocol, SnapshotWithoutTheFormatMarkerIsRejectedWhole) {
    // Each entry misses the marker in one way: nothing there, no line feed, another version
    // number, a carriage return, lower case, or text ahead of it. The valid QUICK lines that
    // follow must not rescue the output.
    const char* outputs[] = {
        "",
        "PANEL\t1",  // cut before the first line feed
        "PANEL\t2\nQUICK\t5\n",
        "PANEL\t1\r\nQUICK\t5\n",
        "panel\t1\nQUICK\t5\n",
        "Usage: quorvel-scan [--panel-snapshot]\nPANEL\t1\nQUICK\t5\n",
        " PANEL\t1\nQUICK\t5\n",
    };
    for (const char* out : outputs) {
        EXPECT_FALSE(parsePanelSnapshot(out)) << out;
    }
}

TEST(TrayProtocol, TruncatedSnapshotKeepsWhatArrived) {
    // The output stops inside the word TOTAL_FOUND. The fragment "TOTAL_FO" matches no known word,
    // so the total keeps its default of 0 while the earlier lines count.
    auto snap = parsePanelSnapshot("PANEL\t1\nSAFE\t5\nQUICK\t42\nTRASH_MODE\t1\nTOTAL_FO");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->quickBytes, 42);
    EXPECT_EQ(snap->totalFound, 0);
    // Compares the optional itself with 1, so an absent mode would fail here as well.
    EXPECT_EQ(snap->trashMode, 1);

    auto bare = parsePanelSnapshot("PANEL\t1\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->quickBytes, 0);
    EXPECT_FALSE(bare->trashMode);  // the previous mode stays
    EXPECT_TRUE(bare->categories.empty());
}

TEST(TrayProtocol, OddAndInvalidLinesAreIgnored) {
    // The s suffix on the line with the NUL keeps the bytes after it; as a plain C string the
    // literal would end at "Nul" and the case would test something else.
    std::string out = "PANEL\t1\n"s + "QUICK\tlots\n" +       // not a number
                      "TOTAL_FOUND\t12\r\n" +                 // trailing carriage return
                      "quick\t99\n" +                         // words are exact
                      "CATEGORY\tBad \xff\xfe name\t100\n" +  // not UTF-8
                      "CATEGORY\tNul\0name\t100\n"s +         // NUL inside
                      "CATEGORY\tOnlyTool\n" +                // no bytes piece
                      "CATEGORY\tExtra\t5\tmore\n" +          // third piece keeps the TAB
                      "CATEGORY\tNégatif\t-3\n" + "WHATEVER\t1\n" + "\n" +
                      "TRASH_MODE\t7\n" +  // anything but 0 is Trash
                      "LAST_AT\t1700000000\n" + "HISTORY_UNAVAILABLE\n";
    auto snap = parsePanelSnapshot(out);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->quickBytes, 0);
    EXPECT_EQ(snap->totalFound, 0);
    // Of the five CATEGORY lines, three are dropped: invalid UTF-8, a NUL, and a missing bytes
    // piece. An unreadable or negative size only zeroes the figure, so Extra ("5\tmore") and
    // Négatif (-3) keep their rows.
    ASSERT_EQ(snap->categories.size(), 2u);
    EXPECT_EQ(snap->categories[0].tool, "Extra");
    EXPECT_EQ(snap->categories[0].bytes, 0);
    EXPECT_EQ(snap->categories[1].tool, "Négatif");
    EXPECT_EQ(snap->categories[1].bytes, 0);
    ASSERT_TRUE(snap->trashMode);
    EXPECT_EQ(*snap->trashMode, 1);
    EXPECT_TRUE(snap->historyUnavailable);
    EXPECT_EQ(snap->lastAt, 1700000000);
}

TEST(TrayProtocol, OnlyAPlainZeroSelectsPermanentDeletion) {
    // Zero may carry a sign or leading space, but nothing after the digit: "0\r", "0x" and "0.0"
    // all mean Trash. An empty field and a missing one take different paths in the parser, hence
    // both "TRASH_MODE\t" and "TRASH_MODE". The last value overflows.
    struct Case {
        std::string line;
        int mode;
    } cases[] = {
        {"TRASH_MODE\t0", 0},
        {"TRASH_MODE\t+0", 0},
        {"TRASH_MODE\t 0", 0},
        {"TRASH_MODE\t1", 1},
        {"TRASH_MODE\t7", 1},
        {"TRASH_MODE\t-1", 1},
        {"TRASH_MODE\t", 1},
        {"TRASH_MODE", 1},
        {"TRASH_MODE\tfalse", 1},
        {"TRASH_MODE\t0x", 1},
        {"TRASH_MODE\t0\r", 1},
        {"TRASH_MODE\t0.0", 1},
        {"TRASH_MODE\t99999999999999999999999", 1},
    };
    for (const Case& c : cases) {
        auto snap = parsePanelSnapshot("PANEL\t1\n" + c.line + "\n");
        // Requires a mode to be present before it is dereferenced below; a TRASH_MODE line sets
        // one even when its value is unreadable.
        ASSERT_TRUE(snap && snap->trashMode) << c.line;
        EXPECT_EQ(*snap->trashMode, c.mode) << c.line;
    }
}

TEST(TrayProtocol, OnlyACleanExitWithReadOutputCounts) {
    struct Case {
        ScannerRun run;
        bool counts;
    };
    // The last row passes the run check and is refused by the parser instead, for want of the
    // marker.
    const Case cases[] = {
        {{true, true, 0, kGoodSnapshot}, true},
        {{true, true, 1, kGoodSnapshot}, false},     // non-zero exit
        {{true, false, -1, kGoodSnapshot}, false},   // killed by a signal
        {{false, false, -1, kGoodSnapshot}, false},  // reading failed
        {{true, true, 0, ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapshotFromRun(c.run).has_value(), c.counts)
            << c.run.readOk << c.run.exited << c.run.exitStatus;
    }
    // The same output is tried twice, so that only the change of exit status from 3 to 0 can
    // explain the different result.
    ScannerRun quick{true, true, 3, "QUICK_RESULT\t1\t2\t0\t0\n"};
    EXPECT_FALSE(quickCleanFromRun(quick));
    quick.exitStatus = 0;
    EXPECT_TRUE(quickCleanFromRun(quick));
}

TEST(TrayProtocol, QuickCleanReportReadsFirstLineAndSkipLines) {
    // "SKIPPED\t" must not be taken for "SKIP\t": the TAB is part of the prefix. The prefix is
    // stripped rather than the line split, which is why later TABs survive in the text.
    auto report = parseQuickCleanResult(
        "QUICK_RESULT\t3\t1000\t2\t1\n"
        "SKIP\t~/.cache/pip: changed since the scan\n"
        "something else\n"
        "SKIP\twith\ttab kept\n"
        "SKIPPED\tnot a skip line\n");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->completed, 3);
    EXPECT_EQ(report->bytes, 1000);
    EXPECT_EQ(report->skipped, 2);
    EXPECT_TRUE(report->historyFailed);
    ASSERT_EQ(report->skipTexts.size(), 2u);
    EXPECT_EQ(report->skipTexts[0], "~/.cache/pip: changed since the scan");
    EXPECT_EQ(report->skipTexts[1], "with\ttab kept");
}

TEST(TrayProtocol, QuickCleanFieldsAreTrimmedAndMissingOnesAreZero) {
    // The carriage return clings to the fourth figure and is trimmed along with the spaces.
    auto padded = parseQuickCleanResult("QUICK_RESULT\t 4 \t 10\t0\t0\r\n");
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->completed, 4);
    EXPECT_EQ(padded->bytes, 10);
    EXPECT_FALSE(padded->historyFailed);

    // Neither a final line feed nor all four figures are required once the word and its TAB are
    // there.
    auto shortLine = parseQuickCleanResult("QUICK_RESULT\t4");
    ASSERT_TRUE(shortLine);
    EXPECT_EQ(shortLine->completed, 4);
    EXPECT_EQ(shortLine->bytes, 0);
    EXPECT_EQ(shortLine->skipped, 0);
    EXPECT_FALSE(shortLine->historyFailed);

    // A fifth piece keeps further TABs and so does not parse: not a failure flag.
    auto extra = parseQuickCleanResult("QUICK_RESULT\t1\t2\t3\t1\t9\n");
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->historyFailed);
    EXPECT_EQ(extra->skipped, 3);
}

TEST(TrayProtocol, QuickCleanNeedsItsFirstRecord) {
    // The bare word fails for lack of its TAB, and so does the version separated by spaces. A
    // warning printed ahead of the record also rejects the output.
    for (const char* out : {"", "QUICK_RESULT", "QUICK_RESULT 1 2 3 0\n", "PANEL\t1\n",
                            "warning: something\nQUICK_RESULT\t1\t2\t0\t0\n"}) {
        EXPECT_FALSE(parseQuickCleanResult(out)) << out;
    }
}

TEST(TrayProtocol, SkipTextWithBrokenBytesStaysVisibleAsValidText) {
    // Both literals need the s suffix for the embedded NUL to reach the parser as part of the
    // output.
    auto report = parseQuickCleanResult("QUICK_RESULT\t0\t0\t1\t0\nSKIP\tbad \xff name\n"s +
                                        "SKIP\tnul\0here\n"s);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->skipTexts.size(), 2u);
    for (const std::string& text : report->skipTexts) {
        EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
        EXPECT_EQ(text.find('\0'), std::string::npos);
    }
    // Checks only the start of the text, leaving open what stands in for the broken byte.
    EXPECT_EQ(report->skipTexts[0].rfind("bad ", 0), 0u);
    EXPECT_EQ(report->skipTexts[1], "nul here");
}

}  // namespace
}  // namespace quorvel::tray
