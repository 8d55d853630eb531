#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <unicode/calendar.h>

#include "core/CleanupRecord.hpp"
#include "core/CleanupRecordSummary.hpp"
#include "platform/Dates.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

// The cleaning history window's model: headline figures, a 30-day bar chart
// on a 1-2-5 byte axis and one row per recorded clean-up. The bytes freed by a
// record are always its freedBytes, as in every other total.
struct LinuxHistorySummary {
    struct Day {
        Date day;  // start of that calendar day
        std::int64_t bytes = 0;
        double fraction = 0;    // bar height relative to the axis top, 0...1
        std::string axisLabel;  // "7. 12." on every seventh bar, else ""
        friend bool operator==(const Day&, const Day&) = default;
    };
    struct Tick {
        std::int64_t bytes = 0;
        std::string label;
        friend bool operator==(const Tick&, const Tick&) = default;
    };
    struct Row {
        Uuid id;
        std::string relativeTime;
        // The record's category names joined by ", ", up to six of them; of
        // more, the first five and " and N more". "Cleanup" for none.
        std::string categories;
        std::int64_t bytes = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    bool isEmpty = true;
    std::int64_t last30Bytes = 0;
    int last30Count = 0;
    std::string acrossText;  // "across 3 cleanups"
    std::int64_t allTimeBytes = 0;
    int recordedCount = 0;
    std::string recordedText;  // "3 cleanups recorded"
    std::int64_t biggestBytes = 0;
    std::string biggestDetail;  // "7. 12. 2026 · Name, Name", or "—"
    std::vector<Day> days;      // oldest first
    std::vector<Tick> ticks;    // 0, step, 2 × step, top
    std::vector<Row> rows;      // newest first

    // The model of records (any order) at now, with days, months and years of
    // calendar (its time zone decides where a day starts). Pure.
    static LinuxHistorySummary make(const std::vector<CleanupRecordSummary>& records, Date now,
                                    const icu::Calendar& calendar);
    // The same of whole records.
    static LinuxHistorySummary make(const std::vector<CleanupRecord>& records, Date now,
                                    const icu::Calendar& calendar);
    // A row's categories text of these names (see Row::categories).
    static std::string rowCategories(const std::vector<std::string>& names);

    friend bool operator==(const LinuxHistorySummary&, const LinuxHistorySummary&) = default;

private:
    struct Scale {
        std::int64_t top;
        std::vector<Tick> ticks;
    };
    static Scale chartScale(std::int64_t maxBytes);
    static std::string axisSize(std::int64_t bytes, std::int64_t top);
    static constexpr std::size_t kRowCategoriesInFull = 6;
    static constexpr std::size_t kRowCategoriesShown = 5;
    static std::string biggestDetailText(const CleanupRecordSummary& record,
                                         const icu::Calendar& calendar);
};

}  // namespace quorvel
