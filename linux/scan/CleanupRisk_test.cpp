/*
 * Checks that each risk gives its stored text and title, that the stored text parses back, and
 * that near misses are refused.
 */
#include "linux/scan/CleanupRisk.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CleanupRisk, RawValuesTitlesAndParsing) {
    struct Case {
        CleanupRisk risk;
        const char* raw;
        const char* title;
    };
    for (const Case& c :
         {Case{CleanupRisk::safe, "safe", "Safe"}, Case{CleanupRisk::caution, "caution", "Warning"},
          Case{CleanupRisk::danger, "danger", "Danger"}, Case{CleanupRisk::high, "high", "Danger"},
          Case{CleanupRisk::protected_, "protected", "Protected"}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.risk), c.raw);
        EXPECT_EQ(title(c.risk), c.title);
        EXPECT_EQ(cleanupRiskFromRawValue(c.raw), c.risk);
    }
    // A parser that ignored case, trimmed spaces or took the enum's own spelling would accept one
    // of these and fail here.
    for (const char* other : {"Safe", "HIGH", "protected_", "warning", " safe", ""}) {
        EXPECT_FALSE(cleanupRiskFromRawValue(other).has_value()) << other;
    }
}

}  // namespace
}  // namespace quorvel
