#include "linux/cleanup/LinuxAutoClean.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "core/ByteCount.hpp"
#include "linux/cleanup/LinuxCommandCatalog.hpp"
#include "linux/cleanup/LinuxDirectoryHandle.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

namespace {

constexpr double kDay = 86400;

template <std::size_t N>
bool offered(const int (&values)[N], int value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

bool notNewer(const struct stat& st, Date cutoff) {
    double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    return Date::fromUnix(modified) <= cutoff;
}

// Every file below top is not newer than cutoff, and every folder below holds
// something. The walk keeps its own stack of open folders, so no depth of tree
// can exhaust the thread's stack.
bool folderOlderThan(const LinuxDirectoryHandle& top, Date cutoff) {
    struct Level {
        std::optional<LinuxDirectoryHandle> owned;
        std::vector<LinuxDirectoryHandle::Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    int error = 0;
    auto listing = top.entries(error);
    if (!listing || listing->empty()) {
        return false;
    }
    stack.push_back({std::nullopt, std::move(*listing)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const LinuxDirectoryHandle& folder = level.owned ? *level.owned : top;
        const std::string name = level.entries[level.next++].name;
        struct stat st {};
        if (!folder.statChild(name, st)) {
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            if (!notNewer(st, cutoff)) {
                return false;
            }
        } else if (S_ISDIR(st.st_mode)) {
            auto sub = folder.openChild(name, error);
            if (!sub) {
                return false;
            }
            auto entries = sub->entries(error);
            if (!entries || entries->empty()) {
                return false;
            }
            stack.push_back({std::move(sub), std::move(*entries)});
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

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
    auto folder = LinuxDirectoryHandle::open(path, error);
    return folder && folderOlderThan(*folder, cutoff);
}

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
    for (const auto& entry : plan.entries) {
        auto risk = risks.find(entry.categoryID);
        if (entry.allowProtectedContent || risk == risks.end() ||
            risk->second != CleanupRisk::safe || LinuxCommandCatalog::isCommand(entry.categoryID)) {
            return std::nullopt;
        }
    }
    Date cutoff{now.sinceReferenceDate - minAgeDays * kDay};
    for (const auto& entry : plan.entries) {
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
    if (!filtered || filtered->entries.empty()) {
        return std::nullopt;
    }
    return filtered;
}

}  // namespace quorvel
