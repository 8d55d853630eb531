#include <gtest/gtest.h>

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/Text.hpp"

namespace quorvel {
namespace {

TEST(Text, GraphemesAreUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"caf\u00e9", 4},
        {"cafe\u0301", 4},                                  // e + combining accent
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // family emoji
        {"\U0001F1E9\U0001F1EA!", 2},                       // flag + "!"
        {"\r\n", 1},
        {"a\r\nb\rc\n\n", 7},  // ASCII: a grapheme a byte, but CR LF is one
        {"a\r\n\u00e9\r\n", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::graphemeCount(c.text), c.count) << c.text;
    }
    EXPECT_EQ(text::dropGraphemes("/home/j\u00fcrgen/x", 13), "x");
    EXPECT_EQ(text::dropGraphemes("cafe\u0301/x", 5), "x");
    EXPECT_EQ(text::dropGraphemes("cafe\u0301/x", 4), "/x");
    EXPECT_EQ(text::dropGraphemes("ab", 3), "");
    EXPECT_EQ(text::dropGraphemes("ab", 0), "ab");
    EXPECT_EQ(text::dropGraphemes("/home/me/app/node_modules", 13), "node_modules");
    EXPECT_EQ(text::dropGraphemes("x\r\ny", 2), "y");
}

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
    EXPECT_EQ(text::trim("  a b \n\t"), "a b");
    EXPECT_EQ(text::trim("\u00A0\u2003x\u3000"), "x");
    EXPECT_EQ(text::trim(" \n "), "");
    EXPECT_EQ(text::trim("x\u200B"), "x\u200B");  // zero-width space is not white space
}

TEST(Text, LowerCaseAndIconSlugs) {
    EXPECT_EQ(text::lowercase("ÄPFEL Cache"), "äpfel cache");
    EXPECT_EQ(text::asciiLowercase("ÄBC-Def"), "Äbc-def");
    struct Case {
        const char* name;
        const char* slug;
    };
    const Case cases[] = {
        {"Node.js", "nodejs"},
        {".NET", "net"},
        {"Freebuff / Codebuff", "freebuff---codebuff"},
        {"JetBrains IDEs", "jetbrains-ides"},
        {"ÄPFEL Cache", "äpfel-cache"},
        {"../../etc/passwd", "--etc-passwd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::iconSlug(c.name), c.slug) << c.name;
    }
}

TEST(Text, Utf8Validity) {
    EXPECT_TRUE(text::isValidUtf8(""));
    EXPECT_TRUE(text::isValidUtf8("caf\u00e9 \U0001F600"));
    for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
        EXPECT_FALSE(text::isValidUtf8(bad)) << bad;
    }
    // Each maximal invalid part becomes one U+FFFD; NUL and valid text stay.
    EXPECT_EQ(text::replacingInvalidUtf8(std::string("a\0\xff\xc3", 4)),
              std::string("a\0\uFFFD\uFFFD", 8));
    EXPECT_EQ(text::replacingInvalidUtf8("\xe2\x82x\xf0\x9f\x98\x80"), "\uFFFDx\U0001F600");
    EXPECT_EQ(text::replacingInvalidUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");
}

TEST(Text, OneLineTurnsEveryControlCharacterIntoOneSpace) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"Vote\nnow", "Vote now"},
        {"a\r\nb\tc", "a  b c"},
        {std::string("nul\0x", 5), "nul x"},
        {"esc\x1b[31mred\x7f", "esc [31mred "},
        {"next\u0085line", "next line"},                                 // C1 next-line
        {"keep\u2028\u00e9 \U0001F600", "keep\u2028\u00e9 \U0001F600"},  // not controls
        {"bad\xff\n", "bad\uFFFD "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::oneLine(c.in), c.out) << c.in;
    }
}

TEST(Text, WhiteSpaceFieldsSplitAtUnicodeWhiteSpaceAndKeepInvalidBytes) {
    using Fields = std::vector<std::string_view>;
    EXPECT_EQ(text::whiteSpaceFields("  a\tbb\u00A0\u2003c\n"), (Fields{"a", "bb", "c"}));
    EXPECT_EQ(text::whiteSpaceFields("x\xff y"), (Fields{"x\xff", "y"}));
    EXPECT_EQ(text::whiteSpaceFields(" \t "), Fields{});
}

TEST(Text, FirstNonEmptyLineIsUntrimmed) {
    EXPECT_EQ(text::firstNonEmptyLine("\n\n  two \nthree"), "  two ");
    EXPECT_EQ(text::firstNonEmptyLine("last"), "last");
    EXPECT_EQ(text::firstNonEmptyLine("\n\n"), std::nullopt);
    EXPECT_EQ(text::firstNonEmptyLine(""), std::nullopt);
}

TEST(Text, ByteCountsMatchGlib) {
    const std::int64_t values[] = {0,
                                   1,
                                   2,
                                   999,
                                   1000,
                                   1049,
                                   1050,
                                   1250,
                                   1350,
                                   1949,
                                   1950,
                                   999949,
                                   999950,
                                   1000000,
                                   1500000,
                                   2500000,
                                   123456789,
                                   1000000000,
                                   1000000000000,
                                   1000000000000000,
                                   1000000000000000000,
                                   INT64_MAX};
    for (std::int64_t v : values) {
        gchar* expected = g_format_size(static_cast<guint64>(v));
        EXPECT_EQ(text::formatByteCount(v), expected) << v;
        g_free(expected);
    }
    EXPECT_EQ(text::formatByteCount(-5), "0 bytes");
    // GLib tests run with the GLib leak suppressions.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    EXPECT_NE(std::string(lsan ? lsan : "").find("lsan-glib.supp"), std::string::npos);
}

TEST(Text, CountsAreGroupedByThousands) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {6006, "6,006"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {-7322, "-7,322"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& [count, expected] : cases) {
        EXPECT_EQ(text::groupedCount(count), expected) << count;
    }
}

}  // namespace
}  // namespace quorvel
