/*
 * Turns measured rows into work and carries that work out under one history record. A run claims
 * the recorder before it touches anything, then passes through files, models and commands, and
 * finishes the recorder at the end. The file step reports to the recorder through a progress
 * callback and a journal, the model step through the journal, and the commands' results are
 * written straight into the record. A stop request is looked at again before the model and command
 * steps, but finishing is not skipped, so work already done is still saved.
 */
#include "linux/run/LinuxCleanRun.hpp"

#include <set>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/CleanCancellation.hpp"
#include "linux/cleanup/LinuxCleanupRecorder.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/commands/LinuxCommandCatalogExecution.hpp"
#include "linux/models/LinuxLocalModelCleanup.hpp"
#include "linux/models/LinuxLocalModels.hpp"

namespace quorvel {

LinuxCleanRun::Work LinuxCleanRun::prepare(const std::vector<FileScanSnapshot>& fresh,
                                           const std::vector<FileScanRule>& rules,
                                           const LocalModelInventory& inventory,
                                           const std::string& home,
                                           const std::vector<std::string>& projectRoots,
                                           const LinuxCleanup::PlanOptions& planning) {
    Work work;
    std::vector<FileScanSnapshot> files;
    std::set<std::string> selectedIDs;
    for (const auto& row : fresh) {
        const bool command = LinuxCommandCatalog::isCommand(row.id());
        if (row.isSelected()) {
            // Ids are gathered from selected rows of any kind; the model plan below picks its
            // models by them.
            selectedIDs.insert(row.id());
            // A selected command of 0 bytes is dropped here, and the test below keeps it from
            // being planned as a file instead.
            if (command && row.sizeBytes() >= 1) {
                work.commands.push_back(row);
            }
        }
        // File rows go in whether selected or not, so the planner sees the selection state of them
        // all.
        if (!command && !LinuxLocalModels::modelID(row.id())) {
            files.push_back(row);
        }
    }
    work.plan = LinuxCleanup::plan(files, rules, home, projectRoots, planning);
    work.modelPlan = LinuxLocalModelCleanup::plan(inventory, selectedIDs);
    return work;
}

std::size_t LinuxCleanRun::itemCount(const Request& request) {
    // Three plan entries, one model file and one command make 5. An absent model plan counts as 0.
    return request.plan.entries.size() + (request.modelPlan ? request.modelPlan->files.size() : 0) +
           request.commands.size();
}

std::int64_t LinuxCleanRun::Outcome::bytes() const {
    return addBytes(files.processedBytes, models.processedBytes);
}

std::vector<std::string> LinuxCleanRun::Outcome::failures() const {
    std::vector<std::string> all = files.failures;
    all.insert(all.end(), models.failures.begin(), models.failures.end());
    return all;
}

std::vector<CleanupRecord::Command> LinuxCleanRun::live(const std::vector<FileScanSnapshot>& rows) {
    return LinuxCommandCatalog::executeDetailed(rows);
}

LinuxCleanRun::Outcome LinuxCleanRun::run(const Request& request) {
    return run(request, Steps{});
}

LinuxCleanRun::Outcome LinuxCleanRun::run(const Request& request, const Steps& steps) {
    const std::size_t total = itemCount(request);
    // The total is fixed before the run, so a run that stops early ends with done below total.
    auto tell = [&](std::size_t done) {
        if (steps.progress) {
            steps.progress(done, total);
        }
    };
    Outcome outcome;
    // Set up front, so a step that is never reached, or a run that returns early, still reports
    // the request's mode.
    outcome.files.mode = request.mode;
    outcome.models.mode = request.mode;

    LinuxCleanupRecorder recorder(request.mode, request.home, request.historyDirectory);
    // Skipped lines alone are enough to go on: they are worth a record even when there is nothing
    // to clean.
    if (total == 0 && request.skipped.empty() && request.plan.skippedPaths.empty()) {
        // Nothing to do or record: not even the lock or the history folder.
        outcome.record = recorder.record();
        return outcome;
    }
    // Must precede any removal; the claim is what keeps two runs of one home apart.
    if (!recorder.claim()) {
        // Its entries would be the other run's: nothing done, nothing recorded.
        outcome.refused = true;
        outcome.files.failures.push_back(recorder.refusal());
        return outcome;
    }
    // A reference into the recorder's own record, so these lines are part of the saves made while
    // the files are being removed.
    std::vector<std::string>& skipped = recorder.record().skipped;
    skipped = request.skipped;
    skipped.insert(skipped.end(), request.plan.skippedPaths.begin(),
                   request.plan.skippedPaths.end());

    LinuxCleanup::Progress record = recorder.progress(request.projectRoots);
    std::size_t reached = 0;
    outcome.files =
        LinuxCleanup::execute(request.plan, {.mode = request.mode,
                                             .home = request.home,
                                             .notNewerThan = request.notNewerThan,
                                             .additionalProjectRoots = request.projectRoots,
                                             .blockingProcess = steps.blockingProcess,
                                             .progress =
                                                 [&](const LinuxCleanupResult& soFar) {
                                                     // Recorded before it is told: a process that ends
                                                     // inside the progress callback has already handed
                                                     // this item to the recorder.
                                                     record(soFar);
                                                     tell(++reached);
                                                 },
                                             .journal = recorder.journal()});
    recorder.finishRun(outcome.files);
    // Later steps count on from the planned entries, not from reached. With 3 entries, 1 model
    // file and 1 command, they report 4 and then 5.
    std::size_t done = request.plan.entries.size();

    // The presence check must come first, as the plan is dereferenced after it.
    if (request.modelPlan && !request.modelPlan->isEmpty() && !CleanCancellation::shouldStop()) {
        outcome.models = LinuxLocalModelCleanup::execute(*request.modelPlan, request.mode,
                                                         request.home, recorder.journal());
        recorder.finishRun(outcome.models);
        done += request.modelPlan->files.size();
        tell(done);
    }

    // An empty runCommands skips the step altogether, so its items are not reported as done
    // either.
    if (!request.commands.empty() && steps.runCommands && !CleanCancellation::shouldStop()) {
        // The commands may wait long (an authorization): what is done so far
        // is on record first.
        recorder.save();
        recorder.record().commands = steps.runCommands(request.commands);
        tell(done + request.commands.size());
    }

    // Reached after a stop as well, which is how a run cut short keeps its record.
    outcome.saved = recorder.finish();
    if (!outcome.saved) {
        outcome.historyError = recorder.lastError();
    }
    // Copied only after finish(), so the caller gets the record in its final state, whether or not
    // the save succeeded.
    outcome.record = recorder.record();
    return outcome;
}

}  // namespace quorvel
