#include "linux/cleanup/LinuxHistorySummary.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace quorvel {
namespace {

using State = CleanupRecord::State;

std::unique_ptr<icu::Calendar> calendarIn(const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(zone), status);
    EXPECT_TRUE(U_SUCCESS(status));
    return calendar;
}

std::unique_ptr<icu::Calendar> prague() {
    return calendarIn("Europe/Prague");
}

// 2026-12-07 12:00:00 in Prague (UTC+1).
const Date kNow = Date::fromUnix(1796641200);

CleanupRecord record(Date date, std::vector<std::pair<std::string, std::int64_t>> items,
                     State state = State::trashed) {
    CleanupRecord r;
    r.date = date;
    for (auto& [name, bytes] : items) {
        CleanupRecord::Item item;
        item.categoryName = name;
        item.estimatedBytes = bytes;
        item.state = state;
        r.items.push_back(item);
    }
    return r;
}

Date plusSeconds(Date d, double seconds) {
    return Date{d.sinceReferenceDate + seconds};
}

TEST(LinuxHistorySummary, EmptyHistory) {
    auto s = LinuxHistorySummary::make(std::vector<CleanupRecord>{}, kNow, *prague());
    EXPECT_TRUE(s.isEmpty);
    EXPECT_EQ(s.last30Bytes, 0);
    EXPECT_EQ(s.allTimeBytes, 0);
    EXPECT_EQ(s.acrossText, "across 0 cleanups");
    EXPECT_EQ(s.recordedText, "0 cleanups recorded");
    EXPECT_EQ(s.biggestBytes, 0);
    EXPECT_EQ(s.biggestDetail, "—");
    ASSERT_EQ(s.days.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(s.days[i].bytes, 0);
        EXPECT_EQ(s.days[i].fraction, 0);
        EXPECT_EQ(s.days[i].axisLabel.empty(), i % 7 != 0) << i;
    }
    // 29 days before 7 December, and the last bar is today.
    EXPECT_EQ(s.days[0].axisLabel, "8. 11.");
    EXPECT_EQ(s.days[28].axisLabel, "6. 12.");
    EXPECT_EQ(s.days[29].day, Date::fromUnix(1796598000));  // 2026-12-07 00:00 in Prague
    EXPECT_EQ(s.ticks,
              (std::vector<LinuxHistorySummary::Tick>{
                  {0, "0.0 MB"}, {1000000, "1.0 MB"}, {2000000, "2.0 MB"}, {3000000, "3.0 MB"}}));
    EXPECT_TRUE(s.rows.empty());
}

TEST(LinuxHistorySummary, WindowChartBiggestAndRows) {
    Date windowStart = Date::fromUnix(1796598000 - 29 * 86400);  // 2026-11-08 00:00 in Prague
    std::vector<CleanupRecord> records = {
        record(plusSeconds(kNow, -3600), {{" npm ", 2'000'000'000}, {"npm", 500'000'000}}),
        record(windowStart, {{"Gradle", 100}}),
        record(plusSeconds(windowStart, -1), {{"Old", 3'000'000'000}}),
        record(plusSeconds(kNow, -7200), {{"Failed", 999}}, State::failed),
    };
    records[3].commands.push_back({"docker.build", "Build Cache", 10, true});
    records[3].commands.push_back({"docker.images", "Images", 10, false});

    auto s = LinuxHistorySummary::make(records, kNow, *prague());
    EXPECT_FALSE(s.isEmpty);
    EXPECT_EQ(s.last30Count, 3);
    EXPECT_EQ(s.last30Bytes, 2'500'000'100);
    EXPECT_EQ(s.acrossText, "across 3 cleanups");
    EXPECT_EQ(s.allTimeBytes, 5'500'000'100);
    EXPECT_EQ(s.recordedText, "4 cleanups recorded");
    // The record before the window is still the biggest.
    EXPECT_EQ(s.biggestBytes, 3'000'000'000);
    EXPECT_EQ(s.biggestDetail, "7. 11. 2026 · Old");

    // Busiest day 2.5 GB: step 1 GB, top 3 GB.
    EXPECT_EQ(s.ticks, (std::vector<LinuxHistorySummary::Tick>{{0, "0.0 GB"},
                                                               {1'000'000'000, "1.0 GB"},
                                                               {2'000'000'000, "2.0 GB"},
                                                               {3'000'000'000, "3.0 GB"}}));
    EXPECT_EQ(s.days[29].bytes, 2'500'000'000);
    EXPECT_DOUBLE_EQ(s.days[29].fraction, 2.5 / 3);
    EXPECT_EQ(s.days[0].bytes, 100);

    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(s.rows[0].categories, "npm");
    EXPECT_EQ(s.rows[0].relativeTime, "1 hr ago");
    EXPECT_EQ(s.rows[1].categories, "Build Cache");  // failed items and commands left out
    EXPECT_EQ(s.rows[1].bytes, 0);
    EXPECT_EQ(s.rows[3].id, records[2].id);
}

// Items put back from the Trash come off every figure; the record keeps its
// row and its categories.
TEST(LinuxHistorySummary, RestoredItemsComeOffTheTotals) {
    CleanupRecord partly =
        record(plusSeconds(kNow, -60), {{"npm", 98'500'000}, {"Gradle", 118'500'000}});
    partly.items[1].state = State::restored;
    CleanupRecord back = record(plusSeconds(kNow, -120), {{"pip", 300'000'000}}, State::restored);
    auto s = LinuxHistorySummary::make({partly, back}, kNow, *prague());
    EXPECT_EQ(s.last30Bytes, 98'500'000);
    EXPECT_EQ(s.allTimeBytes, 98'500'000);
    EXPECT_EQ(s.days[29].bytes, 98'500'000);
    EXPECT_EQ(s.biggestBytes, 98'500'000);
    EXPECT_EQ(s.biggestDetail, "7. 12. 2026 · npm, Gradle");
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].bytes, 98'500'000);
    EXPECT_EQ(s.rows[1].bytes, 0);
    EXPECT_EQ(s.rows[1].categories, "pip");
    EXPECT_EQ(s.last30Count, 2);
}

TEST(LinuxHistorySummary, AxisSteps) {
    struct Case {
        std::int64_t busiest;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {550'000'000, {"0.0 MB", "200 MB", "400 MB", "600 MB"}},
        {3'000'000, {"0.0 MB", "1.0 MB", "2.0 MB", "3.0 MB"}},
        {3'000'001, {"0.0 MB", "2.0 MB", "4.0 MB", "6.0 MB"}},
        {40'000'000'000, {"0.0 GB", "20 GB", "40 GB", "60 GB"}},
        {2'000'000'000'000, {"0.0 GB", "2000 GB", "4000 GB", "6000 GB"}},
    };
    for (const auto& c : cases) {
        auto s = LinuxHistorySummary::make({record(kNow, {{"x", c.busiest}})}, kNow, *prague());
        std::vector<std::string> labels;
        for (const auto& tick : s.ticks) {
            labels.push_back(tick.label);
        }
        EXPECT_EQ(labels, c.labels) << c.busiest;
    }
}

TEST(LinuxHistorySummary, SingleRecordsAndTies) {
    auto one = LinuxHistorySummary::make({record(kNow, {{"x", 5}})}, kNow, *prague());
    EXPECT_EQ(one.acrossText, "across 1 cleanup");
    EXPECT_EQ(one.recordedText, "1 cleanup recorded");

    std::vector<CleanupRecord> tie = {record(kNow, {{"First", 5}}), record(kNow, {{"Second", 5}})};
    auto s = LinuxHistorySummary::make(tie, kNow, *prague());
    EXPECT_EQ(s.biggestDetail, "7. 12. 2026 · First");
    EXPECT_EQ(s.rows[0].categories, "First");  // equal dates keep the given order

    auto failed =
        LinuxHistorySummary::make({record(kNow, {{"x", 5}}, State::failed)}, kNow, *prague());
    EXPECT_EQ(failed.biggestDetail, "7. 12. 2026");
    EXPECT_EQ(failed.rows[0].categories, "Cleanup");

    CleanupRecord many = record(kNow, {{"A", 1}, {"B", 1}, {" A", 1}, {"C", 1}});
    EXPECT_EQ(LinuxHistorySummary::make({many}, kNow, *prague()).biggestDetail,
              "7. 12. 2026 · A, B");
}

// A row names a few categories; a clean-up of a thousand is one line, not
// several screens, and its record keeps every item.
TEST(LinuxHistorySummary, ARowNamesTheFirstCategoriesAndCountsTheRest) {
    auto names = [](std::size_t count) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back("C" + std::to_string(i));
        }
        return out;
    };
    struct Case {
        std::size_t count;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {0, "Cleanup"},
             {1, "C0"},
             {6, "C0, C1, C2, C3, C4, C5"},
             {7, "C0, C1, C2, C3, C4 and 2 more"},
             {1400, "C0, C1, C2, C3, C4 and 1,395 more"},
         }) {
        EXPECT_EQ(LinuxHistorySummary::rowCategories(names(c.count)), c.shown) << c.count;
    }

    std::vector<std::pair<std::string, std::int64_t>> items;
    for (const std::string& name : names(1400)) {
        items.emplace_back(name, 1);
    }
    const CleanupRecord big = record(kNow, items);
    auto s = LinuxHistorySummary::make({big}, kNow, *prague());
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].categories, "C0, C1, C2, C3, C4 and 1,395 more");
    EXPECT_EQ(s.biggestDetail, "7. 12. 2026 · C0, C1");
}

TEST(LinuxHistorySummary, DaysWhoseMidnightIsSkippedOrRepeated) {
    struct Case {
        const char* zone;
        Date now;
        std::vector<Date> onTheDay;  // records of the transition day
    };
    const std::vector<Case> cases = {
        // Clocks go back from 01:00 to 00:00: the day has two midnights, and
        // 00:30 before the change belongs to it.
        {"America/Havana",
         Date::fromUnix(1762448400),
         {Date::fromUnix(1762057800), Date::fromUnix(1762102800)}},
        // Clocks jump from 24:00 to 01:00: the day has no midnight.
        {"America/Santiago", Date::fromUnix(1757516400), {Date::fromUnix(1757257200)}},
    };
    for (const auto& c : cases) {
        std::vector<CleanupRecord> records;
        for (Date date : c.onTheDay) {
            records.push_back(record(date, {{"x", 1000}}));
        }
        auto s = LinuxHistorySummary::make(records, c.now, *calendarIn(c.zone));
        ASSERT_EQ(s.days.size(), 30u) << c.zone;
        std::vector<LinuxHistorySummary::Day> busy;
        for (const auto& day : s.days) {
            if (day.bytes > 0) {
                busy.push_back(day);
            }
        }
        ASSERT_EQ(busy.size(), 1u) << c.zone;
        EXPECT_EQ(busy[0].bytes, s.last30Bytes) << c.zone;
        EXPECT_EQ(busy[0].bytes, 1000 * static_cast<std::int64_t>(c.onTheDay.size())) << c.zone;
        EXPECT_LE(busy[0].day, c.onTheDay.front()) << c.zone;
    }
}

}  // namespace
}  // namespace quorvel
