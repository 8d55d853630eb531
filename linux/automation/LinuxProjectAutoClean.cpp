#include "linux/automation/LinuxProjectAutoClean.hpp"

#include <algorithm>

#include "core/CleanCancellation.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "core/FileScanEngine.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupRecorder.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "linux/scan/LinuxDiskSpace.hpp"
#include "platform/Log.hpp"

namespace quorvel {

namespace {

constexpr double kSecondsPerDay = 86'400;

std::vector<std::string> listOrEmpty(const std::optional<std::vector<std::string>>& list) {
    return list.value_or(std::vector<std::string>{});
}

// The settings keep the user's Trash choice as a Boolean, Trash when absent.
CleanupMode modeOf(const LinuxAutomationPreferences::Settings& settings) {
    return settings.projectMoveToTrash.value_or(true) ? CleanupMode::trash : CleanupMode::permanent;
}

// The candidate may be cleaned now by the fresh settings. Checks go cheapest
// first; the development activity is taken only for a candidate that passed
// every other test.
bool mayClean(const FileScanSnapshot& snapshot, const LinuxAutomationPreferences::Settings& fresh,
              const std::string& home, CleanupMode modeAtStart) {
    const ProjectArtifact& artifact = *snapshot.rule().projectArtifact;
    const ProjectArtifactAutomationPolicy& policy = *fresh.projectAutomation;
    if (!policy.allows(artifact)) {
        return false;
    }
    const std::vector<std::string> roots =
        LinuxProjectPaths::roots(home, listOrEmpty(fresh.projectRoots));
    if (!LinuxProjectPaths::contains(artifact.path, roots)) {
        return false;
    }
    if (DiskUsageCalculator::isExcluded(artifact.path, listOrEmpty(fresh.excludedFolders))) {
        return false;
    }
    // While the user's Trash choice differs from the one the run began with,
    // nothing is cleaned.
    if (modeOf(fresh) != modeAtStart) {
        return false;
    }
    std::optional<std::int64_t> available = LinuxDiskSpace::availableBytes(artifact.path);
    std::optional<Date> latest = ProjectArtifactAutomationPolicy::latestModification(artifact);
    if (!policy.shouldClean(artifact, available, latest, Date::now())) {
        return false;
    }
    const LinuxDevelopmentActivity activity = LinuxDevelopmentActivity::current({artifact});
    return !LinuxProjectArtifactSafety::reasonToSkip(artifact, activity);
}

}  // namespace

std::optional<CleanupRecord> LinuxProjectAutoClean::run(const std::string& home) {
    std::optional<LinuxAutomationPreferences::Settings> start =
        LinuxAutomationPreferences::load(home);
    if (!start || !start->projectAutomation || !start->projectAutomation->enabled) {
        return std::nullopt;
    }
    const CleanupMode mode = modeOf(*start);

    const std::vector<FileScanRule> rules = LinuxProjectCatalog::rules(
        home, listOrEmpty(start->projectRoots), listOrEmpty(start->excludedFolders));
    std::vector<FileScanSnapshot> snapshots = FileScanEngine::scan(rules, {});
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const FileScanSnapshot& a, const FileScanSnapshot& b) {
                         return a.sizeBytes() > b.sizeBytes();
                     });

    // Saved as the work proceeds, so a run ended part-way still has its record.
    LinuxCleanupRecorder recorder(mode, home);
    if (!recorder.claim()) {
        // Another clean-up of this home goes on, or its lock cannot be
        // taken: the next check tries again.
        if (recorder.refusal() != LinuxCleanupRecorder::kBusy) {
            log::warning("project auto clean not started: " + recorder.refusal());
        }
        return std::nullopt;
    }
    for (const FileScanSnapshot& snapshot : snapshots) {
        if (CleanCancellation::shouldStop()) {
            break;
        }
        if (!snapshot.rule().isActionable || snapshot.sizeBytes() < 1 ||
            !snapshot.rule().projectArtifact) {
            continue;
        }
        std::optional<LinuxAutomationPreferences::Settings> fresh =
            LinuxAutomationPreferences::load(home);
        if (!fresh || !fresh->projectAutomation || !mayClean(snapshot, *fresh, home, mode)) {
            continue;
        }
        const std::vector<std::string> roots = listOrEmpty(fresh->projectRoots);
        LinuxCleanupPlan plan =
            LinuxCleanup::plan({snapshot.selecting(true)}, rules, home, roots,
                               {.excludedFolders = listOrEmpty(fresh->excludedFolders)});
        const Date cutoff = Date{Date::now().sinceReferenceDate -
                                 double(fresh->projectAutomation->idleDays) * kSecondsPerDay};
        std::vector<std::string>& skipped = recorder.record().skipped;
        skipped.insert(skipped.end(), plan.skippedPaths.begin(), plan.skippedPaths.end());
        recorder.finishRun(LinuxCleanup::execute(plan, {.mode = mode,
                                                        .home = home,
                                                        .notNewerThan = cutoff,
                                                        .additionalProjectRoots = roots,
                                                        .progress = recorder.progress(roots),
                                                        .journal = recorder.journal()}));
    }
    if (recorder.record().items.empty()) {
        return std::nullopt;
    }
    // A failed save changes nothing: the artifacts are gone either way, and
    // the caller still reports them.
    recorder.finish();
    return recorder.record();
}

}  // namespace quorvel
