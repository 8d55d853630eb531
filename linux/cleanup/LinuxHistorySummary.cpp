/*
 * Turns clean-up records into the figures and texts of a history view: totals, a 30-day bar chart
 * with its axis, the biggest clean-up and the rows, newest first. Full records are first reduced
 * to summaries, and one pass over these adds up the totals and groups the freed bytes by local
 * day. The busiest day then sets the chart's scale, which must be known before the bars are made.
 * Calendar work goes through a private clone, so the caller's calendar is not changed.
 */
#include "linux/cleanup/LinuxHistorySummary.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/ByteCount.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// ICU counts milliseconds since 1970, unixTime seconds.
UDate toUDate(Date date) {
    return date.unixTime() * 1000.0;
}

Date fromUDate(UDate ms) {
    return Date::fromUnix(ms / 1000.0);
}

// Calendar arithmetic on a private copy of the caller's calendar.
class Days {
public:
    explicit Days(const icu::Calendar& calendar) : calendar_(calendar.clone()) {
        // Where clocks go back over midnight, a day starts at the first of
        // its two midnights.
        if (calendar_ != nullptr) {
            calendar_->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        }
    }

    bool ok() const { return calendar_ != nullptr; }

    // Sets the wall-clock fields to zero instead of rounding the number, because a local day is
    // not a multiple of 24 hours in UTC. Empty when ICU reports a failure.
    std::optional<UDate> startOfDay(UDate when) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(when, status);
        calendar_->set(UCAL_HOUR_OF_DAY, 0);
        calendar_->set(UCAL_MINUTE, 0);
        calendar_->set(UCAL_SECOND, 0);
        calendar_->set(UCAL_MILLISECOND, 0);
        UDate start = calendar_->getTime(status);
        return U_SUCCESS(status) ? std::optional<UDate>(start) : std::nullopt;
    }

    // Moves by calendar days, not by 24-hour steps, so the wall-clock time is kept over a clock
    // change where that time exists.
    std::optional<UDate> addingDays(UDate when, int days) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(when, status);
        calendar_->add(UCAL_DATE, days, status);
        UDate out = calendar_->getTime(status);
        return U_SUCCESS(status) ? std::optional<UDate>(out) : std::nullopt;
    }

    // Day of month, month (1-12) and year of when.
    struct Fields {
        int day, month, year;
    };
    Fields fields(UDate when) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(when, status);
        // ICU counts months from 0, so January becomes 1 here.
        Fields f{calendar_->get(UCAL_DATE, status), calendar_->get(UCAL_MONTH, status) + 1,
                 calendar_->get(UCAL_YEAR, status)};
        return f;
    }

private:
    std::unique_ptr<icu::Calendar> calendar_;
};

std::string counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Picks the smallest step of 1, 2 or 5 times a power of ten, from 1 MB up, of which three reach
// maxBytes. For 700 MB, three steps of 200 MB give 600 MB, which is too little, so the step is 500
// MB and the ticks read 0.0, 0.5, 1.0 and 1.5 GB.
LinuxHistorySummary::Scale LinuxHistorySummary::chartScale(std::int64_t maxBytes) {
    std::int64_t m = std::max<std::int64_t>(maxBytes, 1);
    std::int64_t step = 0;
    // The break below leaves just the inner loop; the test for step == 0 ends this one.
    for (std::int64_t power = 1'000'000; power <= 100'000'000'000 && step == 0; power *= 10) {
        for (std::int64_t factor : {1, 2, 5}) {
            if (3 * factor * power >= m) {
                step = factor * power;
                break;
            }
        }
    }
    // The largest step tried is 500 GB, so a maximum above 1.5 TB becomes the step itself.
    if (step == 0) {
        step = m;
    }
    // Held at the int64 limit for absurd totals instead of overflowing.
    std::int64_t top = addBytes(addBytes(step, step), step);
    Scale scale{top, {}};
    for (std::int64_t bytes : {std::int64_t{0}, step, addBytes(step, step), top}) {
        scale.ticks.push_back({bytes, axisSize(bytes, top)});
    }
    return scale;
}

// The unit follows top and not bytes, so the ticks of one axis share it. Values of 10 or more are
// rounded to whole numbers: with a top of 15 GB, the ticks read 0.0, 5.0, 10 and 15 GB.
std::string LinuxHistorySummary::axisSize(std::int64_t bytes, std::int64_t top) {
    bool gigabytes = top >= 1'000'000'000;
    double v = static_cast<double>(bytes) / (gigabytes ? 1e9 : 1e6);
    const char* unit = gigabytes ? " GB" : " MB";
    if (v >= 10) {
        return fmt::format("{}{}", std::llround(v), unit);
    }
    return fmt::format("{:.1f}{}", v, unit);
}

std::string LinuxHistorySummary::rowCategories(const std::vector<std::string>& names) {
    if (names.empty()) {
        return "Cleanup";
    }
    // A clean-up of thousands of items can hold a thousand categories: the
    // row names the first, its record lists every one.
    const std::size_t shown =
        names.size() > kRowCategoriesInFull ? kRowCategoriesShown : names.size();
    std::string joined;
    for (std::size_t i = 0; i < shown; ++i) {
        joined += (i > 0 ? ", " : "") + names[i];
    }
    if (shown < names.size()) {
        joined +=
            " and " + text::groupedCount(static_cast<std::int64_t>(names.size() - shown)) + " more";
    }
    return joined;
}

std::string LinuxHistorySummary::biggestDetailText(const CleanupRecordSummary& record,
                                                   const icu::Calendar& calendar) {
    Days days(calendar);
    std::string dateText;
    if (days.ok()) {
        auto f = days.fields(toUDate(record.date));
        dateText = fmt::format("{}. {}. {}", f.day, f.month, f.year);
    }
    std::string joined;
    for (std::size_t i = 0; i < record.categories.size() && i < 2; ++i) {
        joined += (joined.empty() ? "" : ", ") + record.categories[i];
    }
    return joined.empty() ? dateText : dateText + " · " + joined;
}

LinuxHistorySummary LinuxHistorySummary::make(const std::vector<CleanupRecord>& records, Date now,
                                              const icu::Calendar& calendar) {
    std::vector<CleanupRecordSummary> summaries;
    summaries.reserve(records.size());
    for (const auto& record : records) {
        summaries.push_back(CleanupRecordSummary::of(record));
    }
    return make(summaries, now, calendar);
}

LinuxHistorySummary LinuxHistorySummary::make(const std::vector<CleanupRecordSummary>& records,
                                              Date now, const icu::Calendar& calendar) {
    LinuxHistorySummary summary;
    Days days(calendar);
    UDate nowMs = toUDate(now);
    // Without a usable calendar the window begins at now itself, and no bars are made.
    UDate today = days.ok() ? days.startOfDay(nowMs).value_or(nowMs) : nowMs;
    UDate windowStart = today;
    if (days.ok()) {
        // Today is the last of the 30 days, so the first lies 29 days back: for 30 March it is 1
        // March.
        if (auto start = days.addingDays(today, -29)) {
            windowStart = days.startOfDay(*start).value_or(*start);
        }
    }

    // Keyed by the exact start of each local day. The bars look their day up by equality, so both
    // sides must compute it with startOfDay.
    std::map<UDate, std::int64_t> byDay;
    for (const auto& record : records) {
        std::int64_t freed = record.freedBytes();
        summary.allTimeBytes = addBytes(summary.allTimeBytes, freed);
        if (toUDate(record.date) >= windowStart) {
            ++summary.last30Count;
            summary.last30Bytes = addBytes(summary.last30Bytes, freed);
            if (days.ok()) {
                if (auto key = days.startOfDay(toUDate(record.date))) {
                    byDay[*key] = addBytes(byDay[*key], freed);
                }
            }
        }
    }
    summary.recordedCount = static_cast<int>(records.size());
    summary.isEmpty = records.empty();

    // The scale follows the largest day total, not the largest record, as several clean-ups of one
    // day share a bar.
    std::int64_t busiest = 0;
    for (const auto& [day, bytes] : byDay) {
        busiest = std::max(busiest, bytes);
    }
    Scale scale = chartScale(busiest);
    summary.ticks = scale.ticks;

    for (int i = 0; i < 30 && days.ok(); ++i) {
        // Taken as a start of day the same way as the group keys, so that a
        // day whose midnight is skipped or repeated still finds its group.
        auto day = days.addingDays(windowStart, i);
        if (day) {
            day = days.startOfDay(*day);
        }
        if (!day) {
            continue;
        }
        Day bar;
        bar.day = fromUDate(*day);
        auto found = byDay.find(*day);
        bar.bytes = found == byDay.end() ? 0 : found->second;
        // A day of 700 MB under a top of 1.5 GB gives about 0.47 of the chart's height.
        bar.fraction =
            scale.top > 0
                ? std::clamp(static_cast<double>(bar.bytes) / static_cast<double>(scale.top), 0.0,
                             1.0)
                : 0.0;
        // Labels the bars 0, 7, 14, 21 and 28, counted from the oldest day.
        if (i % 7 == 0) {
            auto f = days.fields(*day);
            bar.axisLabel = fmt::format("{}. {}.", f.day, f.month);
        }
        summary.days.push_back(std::move(bar));
    }

    const CleanupRecordSummary* biggest = nullptr;
    for (const auto& record : records) {
        // The strict comparison keeps the earliest in the list among records of equal size.
        if (biggest == nullptr || record.freedBytes() > biggest->freedBytes()) {
            biggest = &record;
        }
    }
    summary.biggestBytes = biggest ? biggest->freedBytes() : 0;
    summary.biggestDetail = biggest ? biggestDetailText(*biggest, calendar) : "—";

    // Sorts pointers, so the caller's records are neither copied nor reordered; they must outlive
    // this call, which copies what the rows need. The stable sort leaves records of the same date
    // in their given order.
    std::vector<const CleanupRecordSummary*> ordered;
    for (const auto& record : records) {
        ordered.push_back(&record);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CleanupRecordSummary* a, const CleanupRecordSummary* b) {
                         return a->date > b->date;
                     });
    for (const CleanupRecordSummary* record : ordered) {
        summary.rows.push_back({record->id, LinuxScanCache::relativeAge(record->date, now),
                                rowCategories(record->categories), record->freedBytes()});
    }

    summary.acrossText = "across " + counted(summary.last30Count, "cleanup", "cleanups");
    summary.recordedText = counted(summary.recordedCount, "cleanup", "cleanups") + " recorded";
    return summary;
}

}  // namespace quorvel
