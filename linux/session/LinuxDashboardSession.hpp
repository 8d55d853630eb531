#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/CleanupRecordSummary.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "platform/Dates.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// The blocking library work of the desktop program's main window: what it
// reads and computes off the main thread between a scan's collectors and a
// clean-up. Each function takes copies of its inputs and touches nothing of
// the window; any thread.
struct LinuxDashboardSession {
    // How the cleaning history's folder looked at one moment: a record
    // written, replaced or removed (a clean-up of another program, a
    // restore) changes it. A record is replaced by a new file, so its
    // entry's inode changes too.
    struct HistoryStamp {
        bool exists = false;
        std::uint64_t entries = 0;  // a hash of its records' names and inodes

        friend bool operator==(const HistoryStamp&, const HistoryStamp&) = default;
    };

    // What the estimates of the rows shown planned, kept for the ones after
    // them: each row's part of the selection's plan and of the Quick Clean
    // plan (LinuxCleanup::planRows; of each entry its path, size and
    // category), by the row's id and the measurement it came from
    // (FileScanSnapshot::measuredAs), with what both plans were planned
    // under, and what planning the part read (LinuxCleanupReads: the lstat
    // of the row's locations, of each item and of every folder inside the
    // items). An estimate looks at the reads of the parts it would reuse
    // and plans again, with the rows not planned before, each part whose
    // reads differ from the disk: a file added or removed at any depth
    // changes its folder's times, so the figures follow the disk while an
    // unchanged part costs one lstat per folder and item, not its walk. A
    // selection change plans only those rows, and the Quick Clean figure,
    // whose rows do not depend on the selection, only its changed rows.
    // What the reads do not see (a file deep in an item rewritten in place,
    // a link changed above a row's location, what refuses a row but the
    // disk below it: a tool or development process started since, a
    // project's Git index) waits for the next scan; the recheck before a
    // clean-up plans afresh. The window holds one for the
    // rows of one scan. Any thread.
    class EstimateMemo {
    public:
        enum class Plan { selection, quick };
        // What one plan's parts depend on besides their rows.
        struct Context {
            std::shared_ptr<const std::vector<FileScanRule>> rules;  // by identity
            std::string home;
            std::vector<std::string> projectRoots;
            Environment environment;

            friend bool operator==(const Context&, const Context&) = default;
        };
        using Part = std::shared_ptr<const LinuxCleanupPlan>;

        // The kept part of each row, in order (none where nothing is kept
        // for its measurement). A context other than the one the plan's parts
        // were planned under forgets them all first.
        std::vector<Part> find(Plan plan, const Context& context,
                               const std::vector<FileScanSnapshot>& rows);
        // Keeps each row's part (same order) for its id, in place of another.
        void keep(Plan plan, const Context& context, const std::vector<FileScanSnapshot>& rows,
                  const std::vector<Part>& parts);

    private:
        struct Kept {
            FileScanSnapshot row;
            Part part;
        };
        struct Parts {
            Context context;
            std::map<std::string, Kept> byID;
        };
        Parts& parts(Plan plan, const Context& context);

        std::mutex mutex_;
        Parts selection_;
        Parts quick_;
    };

    // One estimate request, copied from the window when it was made.
    struct EstimateRequest {
        std::int64_t revision = 0;
        // The window's newest revision, written on its thread: once it moved
        // past this request's, the estimate's result would be dropped, so its
        // planning stops. None: it never stops for that.
        std::shared_ptr<const std::atomic<std::int64_t>> latestRevision;
        // The measured rows on screen, those whose rule is not cleanable
        // marked unselected.
        std::vector<FileScanSnapshot> rows;
        std::shared_ptr<const std::vector<FileScanRule>> rules;  // the last scan's
        std::string home;
        std::optional<LocalModelInventory> inventory;
        std::vector<std::string> projectRoots;
        Environment environment;
        // What the estimates before it planned of the same rows; none: every
        // row is planned.
        std::shared_ptr<EstimateMemo> memo;
        // Where the plans list a folder's children; empty: paths::listFolder.
        std::function<std::optional<std::vector<std::string>>(const std::string& folder)>
            listFolder;
    };

    // The figures an estimate computed.
    struct CleaningEstimate {
        std::int64_t revision = 0;
        std::int64_t selectedReadyBytes = 0;
        std::int64_t quickReadyBytes = 0;
        std::map<std::string, std::int64_t> quickReadyByCategory;
        std::int64_t unavailableSelectedBytes = 0;

        friend bool operator==(const CleaningEstimate&, const CleaningEstimate&) = default;
    };

    // A safe-cache notification that passed the window's own settings;
    // whether it is sent depends on the shared stamp file.
    struct StorageNotification {
        std::string home;
        std::int64_t safeBytes = 0;
        std::int64_t thresholdGB = 0;
        std::string title;
        std::string body;
    };

    // What the main window's footer shows.
    struct FooterFigures {
        std::optional<std::int64_t> freeDiskBytes;
        std::int64_t totalSavedBytes = 0;
        // The newest record's figures (no items: the footer needs none).
        std::optional<CleanupRecordSummary> lastCleanRecord;
    };

    // A clean-up's recheck: the selection its preparation measured, the
    // categories left to running applications unselected, measured again
    // over the preparation's rules.
    struct RecheckRequest {
        std::map<std::string, bool> selection;
        std::vector<FileScanRule> rules;
        std::string home;
        Environment environment;
        std::vector<std::string> projectRoots;
        // The excluded folders, as configured: their rows are not planned.
        std::vector<std::string> excluded;
        // The tool-command rows of the selection, measured again (blocking);
        // empty: none.
        std::function<std::vector<FileScanSnapshot>(const std::map<std::string, bool>&)>
            commandRows;
    };
    // Told from the recheck's threads: the rules measured (then measured
    // once), the file rows planned and their projects checked.
    struct RecheckProgress {
        std::function<void(std::size_t done, std::size_t total)> measuring;
        std::function<void()> measured;
        std::function<void(std::size_t done, std::size_t total)> planning;
        std::function<void(std::size_t done, std::size_t total)> projects;
    };
    // What the recheck found: the rows (those that may not be cleaned
    // unselected), the model inventory and the run they ask for.
    struct Rechecked {
        std::vector<FileScanSnapshot> fresh;
        LocalModelInventory inventory;
        LinuxCleanRun::Work work;
    };

    // The history folder of home as it is now.
    static HistoryStamp readHistoryStamp(const std::string& home);

    // The footer figures for home; a history that cannot be read counts as
    // empty.
    static FooterFigures loadFooter(const std::string& home);

    // Measures the request's rules, models and tool commands again and plans
    // what is still selected (LinuxCleanRun::prepare).
    static Rechecked recheck(const RecheckRequest& request, const RecheckProgress& progress = {});

    // The caption of each project artifact rule's last recorded build, by
    // rule id; rules without a valid record are left out.
    static std::map<std::string, std::string> readBuildTimes(const std::vector<FileScanRule>& rules,
                                                             const std::string& home);

    // The figures of a request: plans the clean-ups (the rows its memo keeps
    // no part of, or one whose reads changed; what it plans is kept there),
    // and stops planning (its figures then count only what it planned, and
    // nothing is kept) once the request is superseded, the program ends or
    // its task is cancelled. The figures are those of one plan of all the
    // rows.
    static CleaningEstimate computeCleaningEstimates(const EstimateRequest& request);

    // Sends the notification when the shared stamp allows it and records the
    // time when it was sent. Calls are serialized.
    using Notifier = std::function<bool(const std::string& title, const std::string& body)>;
    static bool deliverStorageNotification(const StorageNotification& notification,
                                           const Notifier& notify,
                                           const std::function<Date()>& now);

private:
    static CleaningEstimate estimate(const EstimateRequest& request);
};

}  // namespace quorvel
