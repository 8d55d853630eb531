/*
 * Pins down the version order and the split it rests on. The first test runs a table of pairs
 * through compare in both directions and then checks isNewer; the second checks components
 * directly, mostly on odd colons and hyphens.
 */
#include <gtest/gtest.h>

#include "linux/automation/LinuxVersionOrder.hpp"

namespace quorvel {
namespace {

using Ordering = LinuxVersionOrder::Ordering;

TEST(LinuxVersionOrder, SortsVersionsInDebianOrder) {
    struct Case {
        const char* a;
        const char* b;
        Ordering expected;
    };
    // The table covers each deciding step: epoch, "~", leading zeros, letters against other
    // characters, digit runs and revisions. The 30-digit pair shows that runs are not limited to
    // the 64 bits an epoch has.
    const Case cases[] = {
        {"1:0.9", "2.0", Ordering::descending},
        {"1.0~rc1", "1.0", Ordering::ascending},
        {"1.0~rc1", "1.0~rc2", Ordering::ascending},
        {"1.0~", "1.0", Ordering::ascending},
        {"1.0", "1.00", Ordering::same},
        {"01", "1", Ordering::same},
        {"1.0a", "1.0", Ordering::descending},
        {"1.0+1", "1.0a", Ordering::descending},
        {"2.0", "10.0", Ordering::ascending},
        {"1.0-1", "1.0", Ordering::descending},
        {"1.0-0", "1.0", Ordering::same},
        {"1.0-2", "1.0-10", Ordering::ascending},
        {"1.2.3", "1.2.3", Ordering::same},
        {"123456789012345678901234567890", "123456789012345678901234567889", Ordering::descending},
        {"0:1.0", "1.0", Ordering::same},
        {"a:1.0", "1.0", Ordering::descending},  // the colon is an ordinary character
        {":1.0", "1.0", Ordering::descending},   // ":" weighs 58 + 256 against a digit
        {"99999999999999999999:1", "1:1", Ordering::ascending},
        {"", "", Ordering::same},
        {"1.0", "1.0.0", Ordering::ascending},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxVersionOrder::compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Negating works because the enumerators are -1, 0 and 1, so same stays same.
        Ordering reverse = Ordering(-static_cast<int>(c.expected));
        EXPECT_EQ(LinuxVersionOrder::compare(c.b, c.a), reverse) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(LinuxVersionOrder::isNewer("1.2", "1.1"));
    EXPECT_FALSE(LinuxVersionOrder::isNewer("1.1", "1.1"));
    EXPECT_FALSE(LinuxVersionOrder::isNewer("1.1~beta", "1.1"));
}

TEST(LinuxVersionOrder, SplitsEpochUpstreamAndRevision) {
    using C = LinuxVersionOrder::Components;
    EXPECT_EQ(LinuxVersionOrder::components("1.0-1-2"), (C{0, "1.0-1", "2"}));
    EXPECT_EQ(LinuxVersionOrder::components("3:2.1"), (C{3, "2.1", "0"}));
    // A trailing hyphen gives an empty revision, not the "0" used when there is no hyphen.
    EXPECT_EQ(LinuxVersionOrder::components("2.1-"), (C{0, "2.1", ""}));
    EXPECT_EQ(LinuxVersionOrder::components(":1.0"), (C{0, ":1.0", "0"}));
    EXPECT_EQ(LinuxVersionOrder::components("a:1.0"), (C{0, "a:1.0", "0"}));
    // Twenty nines do not fit 64 bits, so the epoch stays 0 and the whole text becomes upstream.
    EXPECT_EQ(LinuxVersionOrder::components("99999999999999999999:1"),
              (C{0, "99999999999999999999:1", "0"}));
}

}  // namespace
}  // namespace quorvel
