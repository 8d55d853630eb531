#pragma once

#include <optional>
#include <string>

#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "platform/Dates.hpp"

namespace quorvel {

// Which verified plans the scanner may run without asking: Auto Clean (its
// background cycle past a size threshold) and the clean after a tool quits.
// Only safe catalog caches qualify, reduced to the entries old enough.
struct LinuxAutoClean {
    // Thresholds in GB of 10^9 bytes and minimum ages in days that the
    // settings offer; any other value disqualifies a plan.
    static constexpr int kThresholdsGB[] = {1, 5, 10, 20, 50};
    static constexpr int kAutoCleanAgesDays[] = {0, 7, 30, 90};
    static constexpr int kSmartTriggerAgesDays[] = {0, 1, 7, 30};

    // The safe, age-filtered plan when its entries reach thresholdGB; nothing
    // otherwise. One entry that is app data, not graded safe in the current
    // catalog, or a command row disqualifies the whole plan; entries of 0
    // bytes or (minAgeDays > 0) changed since now - minAgeDays are dropped.
    static std::optional<LinuxCleanupPlan> qualifyingPlan(const LinuxCleanupPlan& plan,
                                                          int thresholdGB, int minAgeDays,
                                                          Date now);

    // The same filter without a threshold; nothing when no entry is left.
    static std::optional<LinuxCleanupPlan> qualifyingSmartPlan(const LinuxCleanupPlan& plan,
                                                               int minAgeDays, Date now);

    // The item, and for a folder everything in it, was last modified at or
    // before cutoff. False for a link anywhere, an empty folder, another file
    // type, or anything that cannot be read. Walks without following links.
    static bool isOlderThan(const std::string& path, Date cutoff);

private:
    static std::optional<LinuxCleanupPlan> ageFilteredSafePlan(const LinuxCleanupPlan& plan,
                                                               int minAgeDays, Date now);
};

}  // namespace quorvel
