/*
 * Decides whether a cleanup plan may run automatically and, if so, which of its entries. Both
 * public plan functions first accept only the ages on offer, then pass the plan through
 * ageFilteredSafePlan(), which refuses it outright if an entry is not plainly low-risk and
 * otherwise keeps the entries old enough. One then asks for a minimum total size, the other for at
 * least one entry. The age test reads the disk, while sizes come from the plan.
 */
#include "linux/cleanup/LinuxAutoClean.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "core/ByteCount.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

namespace {

constexpr double kDay = 86400;

template <std::size_t N>
bool offered(const int (&values)[N], int value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// An item modified exactly at the cutoff counts as old enough.
bool notNewer(const struct stat& st, Date cutoff) {
    double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    return Date::fromUnix(modified) <= cutoff;
}

// Every file below top is not newer than cutoff, and every folder below holds
// something.
bool folderOlderThan(const DirectoryHandle& top, Date cutoff) {
    using Step = DirectoryHandle::Step;
    return top.walk(
        {},
        [cutoff](const DirectoryHandle& folder, const DirectoryHandle::Entry& entry,
                 const std::string&) {
            // One item that cannot be read, is too new, or is neither a regular file nor a folder
            // rules out the whole folder. A folder's own modification time is not consulted, only
            // its contents.
            struct stat st {};
            if (!folder.statChild(entry.name, st)) {
                return Step::stop;
            }
            if (S_ISREG(st.st_mode)) {
                return notNewer(st, cutoff) ? Step::next : Step::stop;
            }
            return S_ISDIR(st.st_mode) ? Step::descend : Step::stop;
        },
        [](const std::vector<DirectoryHandle::Entry>& entries) { return !entries.empty(); });
}

}  // namespace

// Answers false whenever the age cannot be established, so such an item is kept. lstat looks at a
// link itself, which is neither file nor folder and so never counts as old.
bool LinuxAutoClean::isOlderThan(const std::string& path, Date cutoff) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        return notNewer(st, cutoff);
    }
    if (!S_ISDIR(st.st_mode)) {
        return false;
    }
    int error = 0;
    auto folder = DirectoryHandle::open(path, error);
    return folder && folderOlderThan(*folder, cutoff);
}

// nullopt means the plan is unfit as a whole; a plan without entries means that nothing was left
// to clean. Skipped lines are carried over in either kind of returned plan.
std::optional<LinuxCleanupPlan> LinuxAutoClean::ageFilteredSafePlan(const LinuxCleanupPlan& plan,
                                                                    int minAgeDays, Date now) {
    LinuxCleanupPlan filtered;
    filtered.skippedPaths = plan.skippedPaths;
    if (plan.entries.empty()) {
        return filtered;
    }
    // The catalog of the current environment; the same for every entry.
    std::map<std::string, CleanupRisk> risks;
    for (const auto& rule : LinuxCatalog::rules(processEnvironment())) {
        risks.emplace(rule.id, LinuxCatalog::risk(rule));
    }
    // All entries are judged before any is filtered, so a single unsuitable one refuses the plan
    // even if its age or size would have dropped it.
    for (const auto& entry : plan.entries) {
        auto risk = risks.find(entry.categoryID);
        if (entry.allowProtectedContent || risk == risks.end() ||
            risk->second != CleanupRisk::safe || LinuxCommandCatalog::isCommand(entry.categoryID)) {
            return std::nullopt;
        }
    }
    // For 7 days the cutoff lies 7 * 86400 = 604800 seconds before now.
    Date cutoff{now.sinceReferenceDate - minAgeDays * kDay};
    for (const auto& entry : plan.entries) {
        // An age of 0 days skips the disk check entirely; entries of zero size are dropped at any
        // age.
        if (entry.sizeBytes > 0 && (minAgeDays == 0 || isOlderThan(entry.url, cutoff))) {
            filtered.entries.push_back(entry);
        }
    }
    return filtered;
}

std::optional<LinuxCleanupPlan> LinuxAutoClean::qualifyingPlan(const LinuxCleanupPlan& plan,
                                                               int thresholdGB, int minAgeDays,
                                                               Date now) {
    if (!offered(kThresholdsGB, thresholdGB) || !offered(kAutoCleanAgesDays, minAgeDays)) {
        return std::nullopt;
    }
    auto filtered = ageFilteredSafePlan(plan, minAgeDays, now);
    // The total is taken after filtering, so young entries do not help reach the threshold. A
    // threshold of 5 means 5,000,000,000 bytes, and exactly that much qualifies; the product is
    // computed in 64 bits because it would overflow an int.
    if (!filtered || filtered->estimatedBytes() < std::int64_t{thresholdGB} * 1'000'000'000) {
        return std::nullopt;
    }
    return filtered;
}

std::optional<LinuxCleanupPlan> LinuxAutoClean::qualifyingSmartPlan(const LinuxCleanupPlan& plan,
                                                                    int minAgeDays, Date now) {
    if (!offered(kSmartTriggerAgesDays, minAgeDays)) {
        return std::nullopt;
    }
    auto filtered = ageFilteredSafePlan(plan, minAgeDays, now);
    // No size threshold applies here, so one remaining entry is enough.
    if (!filtered || filtered->entries.empty()) {
        return std::nullopt;
    }
    return filtered;
}

}  // namespace quorvel
