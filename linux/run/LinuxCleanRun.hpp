#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/models/LinuxModelCleanupPlan.hpp"
#include "platform/Dates.hpp"

namespace quorvel {

// One clean-up run, the same for every program: the files of a plan, then the
// model files, then the tool commands, strictly one after the other, recorded
// in the cleaning history as the work proceeds (LinuxCleanupRecorder), so that
// a run ended at any moment leaves a record of what it did. Its room sits
// above the files, the commands and the models, whose removals it runs.
struct LinuxCleanRun {
    // What a fresh measurement of the selection asks to do.
    struct Work {
        LinuxCleanupPlan plan;
        LinuxModelCleanupPlan modelPlan;
        std::vector<FileScanSnapshot> commands;
    };
    // Sorts freshly measured rows, those that may not be cleaned already
    // unselected: the selected tool-command rows of at least 1 byte are the
    // commands; the other rows that are no local model are planned as files
    // against rules (LinuxCleanup::plan); the selected model rows make the
    // model plan over inventory. Blocks on the file system; the plan tells
    // planning's progress how many of the file rows to plan are planned and
    // how many of their projects are checked.
    static Work prepare(const std::vector<FileScanSnapshot>& fresh,
                        const std::vector<FileScanRule>& rules,
                        const LocalModelInventory& inventory, const std::string& home,
                        const std::vector<std::string>& projectRoots,
                        const LinuxCleanup::PlanOptions& planning = {});

    struct Request {
        LinuxCleanupPlan plan{};
        std::optional<LinuxModelCleanupPlan> modelPlan{};
        std::vector<FileScanSnapshot> commands{};
        CleanupMode mode = CleanupMode::trash;
        std::string home{};
        std::vector<std::string> projectRoots{};
        // Only files entirely modified at or before it are touched.
        std::optional<Date> notNewerThan{};
        // Lines the record lists before the plan's own skipped lines.
        std::vector<std::string> skipped{};
        std::optional<std::string> historyDirectory{};
    };
    // The run's reach outside the files it plans; tests replace them.
    struct Steps {
        // Empty: the running apps as LinuxCleanup::execute reads them.
        LinuxCleanup::BlockingProcess blockingProcess{};
        // Empty: the commands are not run and leave no record.
        std::function<std::vector<CleanupRecord::Command>(const std::vector<FileScanSnapshot>&)>
            runCommands = [](const std::vector<FileScanSnapshot>& rows) { return live(rows); };
        // Told on the running thread how many of the run's items are done
        // (itemCount), after each file entry and after each later step.
        std::function<void(std::size_t done, std::size_t total)> progress;
    };

    struct Outcome {
        // As last saved, or as it would have been when the save failed.
        CleanupRecord record;
        LinuxCleanupResult files;
        LinuxCleanupResult models;
        // False only when the last save of a record with something in it failed.
        bool saved = true;
        std::string historyError;  // why it failed
        // The run did not start (another clean-up of the home runs, or its
        // lock could not be taken): the one failure line says why.
        bool refused = false;

        int completed() const { return files.completedCount + models.completedCount; }
        std::int64_t bytes() const;
        // The file failures, then the model failures.
        std::vector<std::string> failures() const;
    };

    // Runs request: the files (LinuxCleanup::execute, no Trash folder
    // override), the model plan (LinuxLocalModelCleanup::execute) and the
    // commands. The record (new id, the request's mode) holds the file items
    // then the model items, the commands, the request's skipped lines then the
    // plan's; it is saved when it holds anything, after the first item, as the
    // work proceeds, before the commands and at the end, dated by the start
    // of the run. Once the task is cancelled (CleanCancellation) it stops
    // before the next entry or step and still saves. While another clean-up
    // of the same home runs, or the home's clean-up lock cannot be taken, it
    // is refused: nothing is done or recorded, and the one failure line is
    // LinuxCleanupRecorder::refusal(). A request with nothing to do and no
    // skipped line makes nothing, not even the history folder. Blocking,
    // thread-safe; never throws.
    static Outcome run(const Request& request, const Steps& steps);
    // The same with this machine's steps.
    static Outcome run(const Request& request);

    // The plan entries, the model files and the command rows of a request.
    static std::size_t itemCount(const Request& request);

private:
    static std::vector<CleanupRecord::Command> live(const std::vector<FileScanSnapshot>& rows);
};

}  // namespace quorvel
