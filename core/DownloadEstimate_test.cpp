/*
 * Covers the two halves of a download estimate: turning a transfer into a speed sample that
 * survives JSON, and turning an installed size plus an optional sample into a range of seconds and
 * its text. The first test builds samples through make() and reads others from text. The second
 * gives samples straight to the estimate, skipping the checks in make(), and then formats
 * hand-made ranges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/DownloadEstimate.hpp"
#include "platform/Json.hpp"

namespace quorvel {
namespace {

TEST(DownloadSpeedSample, UsableSamplesOnlyAndTheirJsonForm) {
    auto sample = DownloadSpeedSample::make(2'097'152, 0.5, Date{10});
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->bytesPerSecond, 4'194'304);
    EXPECT_EQ(sample->measuredAt, Date{10});
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(DownloadSpeedSample::make(2'097'152, 0.009, Date{}));
    EXPECT_FALSE(DownloadSpeedSample::make(0, 1, Date{}));
    EXPECT_FALSE(DownloadSpeedSample::make(2'097'152, inf, Date{}));
    EXPECT_FALSE(DownloadSpeedSample::make(2'097'152, std::nan(""), Date{}));
    // 1 byte in 2 s is 0.5 bytes per second, below the minimum of 1.
    EXPECT_FALSE(DownloadSpeedSample::make(1, 2, Date{}));
    EXPECT_FALSE(DownloadSpeedSample::make(std::int64_t(2e12), 1, Date{}));
    // 1e12 bytes in 1 s sits exactly on the upper bound, which is still accepted.
    EXPECT_TRUE(DownloadSpeedSample::make(std::int64_t(1e12), 1, Date{}));

    nlohmann::json json = sample->toJson();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"bytesPerSecond": 4194304.0, "measuredAt": 10.0})"));
    EXPECT_EQ(DownloadSpeedSample::decode(R"({"measuredAt": 10, "bytesPerSecond": 4194304})"),
              *sample);
    // Decoding checks keys and types but not the range, so an out-of-range speed loads and only
    // isUsable() tells.
    DownloadSpeedSample unusable =
        DownloadSpeedSample::decode(R"({"bytesPerSecond": 0.5, "measuredAt": 1})");
    EXPECT_FALSE(unusable.isUsable());
    EXPECT_THROW(DownloadSpeedSample::decode(R"({"bytesPerSecond": 5})"), json::DecodeError);
    EXPECT_THROW(DownloadSpeedSample::decode(R"({"bytesPerSecond": "5", "measuredAt": 1})"),
                 json::DecodeError);
}

TEST(DownloadEstimate, RangesAndDurationTexts) {
    EXPECT_FALSE(DownloadEstimate::make(0, std::nullopt));
    // At the fallback 2,500,000 bytes/s the whole size takes 40 s; 15 % of that is 6 and 60 % is
    // 24.
    auto fallback = DownloadEstimate::make(100'000'000, std::nullopt);
    ASSERT_TRUE(fallback);
    EXPECT_DOUBLE_EQ(fallback->lowerSeconds, 6);
    EXPECT_DOUBLE_EQ(fallback->upperSeconds, 24);
    EXPECT_TRUE(fallback->usesFallbackSpeed);
    EXPECT_EQ(fallback->durationText(), "under 1 min");

    auto measured = DownloadEstimate::make(1'000'000'000, DownloadSpeedSample{1'000'000, Date{}});
    EXPECT_DOUBLE_EQ(measured->lowerSeconds, 150);
    EXPECT_DOUBLE_EQ(measured->upperSeconds, 600);
    EXPECT_FALSE(measured->usesFallbackSpeed);
    EXPECT_EQ(measured->durationText(), "3\u201310 min");

    // An unusable sample counts as none: the estimate is still made, at the fallback speed.
    for (double bad : {0.5, std::numeric_limits<double>::infinity(), std::nan(""), 2e12}) {
        auto e = DownloadEstimate::make(100'000'000, DownloadSpeedSample{bad, Date{}});
        EXPECT_TRUE(e->usesFallbackSpeed) << bad;
        EXPECT_DOUBLE_EQ(e->upperSeconds, 24);
    }

    // The upper end picks the unit: 119 min stays in minutes, 120 min turns to hours. The texts
    // fit both ends rounded up, so 121 and 170 min both become 3 hr and merge into "about".
    struct Case {
        double lower, upper;
        const char* text;
    } texts[] = {
        {15, 59.9, "under 1 min"},           {15, 60, "about 1 min"},
        {120, 300, "2\u20135 min"},          {180, 180, "about 3 min"},
        {60, 119 * 60, "1\u2013119 min"},    {60, 120 * 60, "1\u20132 hr"},
        {100 * 60, 400 * 60, "2\u20137 hr"}, {121 * 60, 170 * 60, "about 3 hr"},
    };
    for (const auto& t : texts) {
        EXPECT_EQ((DownloadEstimate{t.lower, t.upper, false}.durationText()), t.text)
            << t.lower << " " << t.upper;
    }
}

}  // namespace
}  // namespace quorvel
