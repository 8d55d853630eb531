/*
 * Checks the notification decision, the byte total behind it and the stamp file. The decision and
 * the total are tested as plain functions with a fixed now, so the real clock plays no part. The
 * stamp tests write in a temporary home, then compare the exact text on disk as well as the date
 * read back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "linux/automation/LinuxBackgroundScan.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

TEST(LinuxBackgroundScan, NotifiesAboveTheThresholdAtMostEveryTwelveHours) {
    const Date now = Date::fromUnix(1'700'000'000);
    // Counts backwards from now; a negative argument therefore gives a stamp in the future, so
    // ago(-60) is one minute ahead.
    auto ago = [&](double seconds) {
        return std::optional<Date>(Date::fromUnix(now.unixTime() - seconds));
    };
    struct Case {
        std::int64_t safeBytes;
        std::int64_t thresholdGB;
        std::optional<Date> last;
        bool notifies;
    };
    // The pairs sit on either side of each boundary: one byte short of 5 GB, 43,199 against 43,200
    // seconds, and 86,400 against 86,401 seconds ahead. The INT64_MAX threshold times 10^9 does
    // not fit in 64 bits and must not wrap round to a small number. Negative bytes never reach a
    // threshold.
    const Case cases[] = {
        {9'000'000'000'000, 0, std::nullopt, false},  // 0 turns notifications off
        {5'000'000'000, 5, std::nullopt, true},
        {4'999'999'999, 5, std::nullopt, false},
        {5'000'000'000, 5, ago(43'199), false},
        {5'000'000'000, 5, ago(43'200), true},
        {5'000'000'000, 5, ago(-60), false},  // a date in the future blocks
        {5'000'000'000, 5, ago(-86'400), false},
        {5'000'000'000, 5, ago(-86'401), true},  // more than a day ahead counts as none
        {5'000'000'000, 5, ago(-1e9), true},
        {INT64_MAX, INT64_MAX, std::nullopt, false},
        {-1, 1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxBackgroundScan::shouldNotify(c.safeBytes, c.thresholdGB, c.last, now),
                  c.notifies)
            << c.safeBytes << " bytes, " << c.thresholdGB << " GB";
    }
}

TEST(LinuxBackgroundScan, SafeBytesAddTheActionableSafeRowsWhateverTheirSelection) {
    // Title, note and path list are fillers. The arguments that vary are the id, the two rule
    // flags, the size and the row's selection.
    auto row = [](std::string id, bool defaultSelected, bool actionable, std::int64_t bytes,
                  bool selected) {
        return FileScanSnapshot(
            FileScanRule(std::move(id), "T", "n", "", {}, defaultSelected, actionable), {}, bytes,
            selected);
    };
    // Each size occupies its own decimal place, so a wrong total shows at once which row slipped
    // in or fell out. The expected 21,000 is 1,000 from node.npm plus 20,000 from docker.build.
    // The first is unselected and the second selected, so selection cannot be what decides.
    const std::vector<FileScanSnapshot> rows = {
        row("node.npm", true, true, 1'000, false),               // safe by its default, unselected
        row("docker.build", false, true, 20'000, true),          // listed safe
        row("docker.dangling", false, true, 300'000, true),      // safe, but overlaps the images
        row("docker.images", false, true, 4'000'000, true),      // caution
        row("codex.sessions", true, false, 50'000'000, false),   // informational
        row("model.llama3", true, true, 600'000'000, true),      // models are never safe
        row("custom.folder", false, true, 7'000'000'000, true),  // caution by its default
    };
    EXPECT_EQ(LinuxBackgroundScan::safeBytes(rows), 21'000);
    EXPECT_EQ(LinuxBackgroundScan::safeBytes({}), 0);
}

TEST(LinuxBackgroundScan, TheTimeStampIsSecondsSince1970WithAPointAndALineFeed) {
    testing::TempHome home;
    // Before anything is recorded the file is missing, which must read as no date and not as an
    // error.
    EXPECT_FALSE(LinuxBackgroundScan::lastNotifiedAt(home.home()));

    LinuxBackgroundScan::recordNotification(Date::fromUnix(1'700'000'000), home.home());
    const std::string file = home.path(".local/state/quorvel-linux/last-storage-notification");
    EXPECT_EQ(LinuxBackgroundScan::stateFile(home.home()), file);
    EXPECT_EQ(testing::readFile(file), "1700000000.0\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LinuxBackgroundScan::lastNotifiedAt(home.home()), Date::fromUnix(1'700'000'000));

    // An eighth of a second is exact in binary, so the shortest text is ".125" and the date
    // compares equal after reading. Recording again also shows that an existing stamp is replaced,
    // not appended to.
    const Date fractional = Date::fromUnix(1'700'000'000.125);
    LinuxBackgroundScan::recordNotification(fractional, home.home());
    EXPECT_EQ(testing::readFile(file), "1700000000.125\n");
    EXPECT_EQ(LinuxBackgroundScan::lastNotifiedAt(home.home()), fractional);

    // Accepts a stamp with a leading space, no fraction and no line feed, a form
    // recordNotification itself does not write.
    home.write(".local/state/quorvel-linux/last-storage-notification", " 1699999999");
    EXPECT_EQ(LinuxBackgroundScan::lastNotifiedAt(home.home()), Date::fromUnix(1'699'999'999));
    // "nan" and "inf" parse as numbers but are not finite, and "12abc" begins with a number but
    // does not end there.
    for (const char* unusable : {"soon\n", "", "nan", "inf", "12abc"}) {
        home.write(".local/state/quorvel-linux/last-storage-notification", unusable);
        EXPECT_FALSE(LinuxBackgroundScan::lastNotifiedAt(home.home())) << unusable;
    }
}

TEST(LinuxBackgroundScan, FollowsAnAbsoluteStateHomeOfTheCurrentUser) {
    testing::TempHome home;
    home.env().set("XDG_STATE_HOME", home.root() + "/state");
    // One second after 1970 shows that a small whole number also gets its point.
    LinuxBackgroundScan::recordNotification(Date::fromUnix(1), home.home());
    EXPECT_EQ(testing::readFile(home.root() + "/state/quorvel-linux/last-storage-notification"),
              "1.0\n");
    // A relative XDG_STATE_HOME is ignored, so the path returns to .local/state below the home.
    home.env().set("XDG_STATE_HOME", "state");
    EXPECT_EQ(LinuxBackgroundScan::stateFile(home.home()),
              home.path(".local/state/quorvel-linux/last-storage-notification"));
}

}  // namespace
}  // namespace quorvel
