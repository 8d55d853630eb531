#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CredentialProtection.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "linux/cleanup/LinuxCleanupExecution.hpp"
#include "linux/cleanup/LinuxCleanupMetadata.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/cleanup/LinuxCleanupTrash.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"

// Planning and running clean-ups of files and folders: the plan (here), the
// items' metadata and fingerprints (LinuxCleanupMetadata.hpp), the move into
// the Trash (LinuxCleanupTrash.hpp), the run (LinuxCleanupExecution.hpp) and
// the app-data plan (LinuxAppDataProduct.hpp).
namespace quorvel::LinuxCleanup {

class SharedPlanning;

// The line a plan gives a folder under a clean-up's staging name that no
// journal of the history names, before its path: nothing finishes such a
// folder, so every plan says it again until the user looks at it.
inline constexpr std::string_view kUnjournalledStagingLine =
    "Left by an interrupted removal that no history names, not cleaned: ";

// The plan for the selected, actionable rows, checked against the disk as
// it is now. A row is taken only while its rule is still in allowedRules
// (the caller's current rule set, unique ids) with the same patterns, is
// actionable and not graded high, no tool using it runs, and (project
// rows) the artifact passes its safety check. A row whose rule touches a
// folder the user excluded (LinuxExcludedFolders) is left out without a
// line, as the scans leave it out. Each root must still be an
// allowed location below the home folder (project rows: or inside a
// project root) and not a link; a folder root contributes its children,
// a folder holding protected names or links is taken child by child. A
// volume's Trash and a folder under a clean-up's staging name
// (LinuxCleanupJournal::isStagingName) below a root are left out, the latter
// with a line when no journal of the history names it (nothing would ever
// finish it). An item reached twice, or lying inside another entry, is
// planned once.
// Entries in ascending path order; one line per refusal, in the order
// they arose. Never fails; blocks on the file system and, for project
// rows, on Git. Once CleanCancellation::shouldStop() it plans no further
// item and returns the entries it has. The project rows share one
// development-activity snapshot (LinuxDevelopmentActivity::current over all
// their artifacts), so a plan reads the process table once and runs Git
// once per project however many rows it has; the rows are planned up to 8
// at a time beside it, and the outcome is the one of planning them one
// after the other. The home's credential folders are resolved once per plan.
struct PlanOptions {
    // The folders the user excluded from scanning and cleaning, as the
    // settings hold them: every program that cleans passes its own.
    std::vector<std::string> excludedFolders{};
    // Where the snapshot reads the processes; empty: /proc.
    LinuxDevelopmentActivity::ProcessListing processes{};
    // Told after each selected, actionable row how many of them are planned,
    // from the planning threads (several at once).
    std::function<void(std::size_t done, std::size_t total)> progress{};
    // Told how many of the project rows' projects are checked against Git,
    // beside the rows (LinuxDevelopmentActivity::gitProtection).
    LinuxDevelopmentActivity::ProjectProgress projectProgress{};
    // Lists a folder's children where the plan takes a folder child by child
    // (every folder root); empty: paths::listFolder.
    std::function<std::optional<std::vector<std::string>>(const std::string& folder)> listFolder{};
    // Resolves the home's credential folders; empty:
    // CredentialProtection::resolveFolders.
    std::function<CredentialProtection::Folders(const std::string& home)> credentialFolders{};
    // Walks an item that is no link for what its entry needs; empty:
    // LinuxCleanup::surveyItem.
    std::function<ItemSurvey(const std::string& path)> surveyItem{};
    // Resolves the links of an item or of the folder holding it; empty:
    // paths::realPath.
    std::function<std::optional<std::string>(const std::string& path)> resolvePath{};
    // Shared with the other plans of the same moment (SharedPlanning); none:
    // every row is planned here.
    std::shared_ptr<SharedPlanning> shared{};
    // Each row's part carries what its planning read (LinuxCleanupPlan::reads),
    // so that a figure kept from it can tell whether the disk changed since.
    bool keepReads = false;
};
LinuxCleanupPlan plan(const std::vector<FileScanSnapshot>& snapshots,
                      const std::vector<FileScanRule>& allowedRules, const std::string& home,
                      const std::vector<std::string>& additionalProjectRoots,
                      const PlanOptions& options = {});

// plan() a row at a time: one part per snapshot, in order, empty for a row
// that is not selected, not actionable or excluded; a project row its safety
// check refuses holds that refusal alone. Each part depends on its row alone,
// so parts planned by different calls (with the same rules, home, project
// roots and excluded folders) join as one plan of their rows would.
std::vector<LinuxCleanupPlan> planRows(const std::vector<FileScanSnapshot>& snapshots,
                                       const std::vector<FileScanRule>& allowedRules,
                                       const std::string& home,
                                       const std::vector<std::string>& additionalProjectRoots,
                                       const PlanOptions& options = {});

// What the planRows calls of one moment share (an estimate's plan of the
// selection and its Quick Clean plan): a row that two of them plan under the
// same rule, locations and home (project rules: project roots too) is
// planned by the first to reach it, and the others take its part as it is,
// waiting for it while it is planned; the process table is read once for
// all. For the given number of calls, each made once with it (a call with no
// rows too), under one stop (CleanCancellation) and otherwise the same
// options: a part is kept only until every call that plans its row has it.
// Any thread.
class SharedPlanning {
public:
    explicit SharedPlanning(std::size_t calls) : calls_(calls) {}

    // For planRows: counts a call planning the rows of these keys (what
    // decides each row's part); a call that plans no row joins with none.
    void join(const std::vector<std::string>& keys);
    // For planRows: the part of a row of a counted call, planned by plan()
    // unless another call planned it.
    LinuxCleanupPlan part(const std::string& key, const std::function<LinuxCleanupPlan()>& plan);
    // For planRows: the names of the running processes, read() once.
    std::set<std::string> running(const std::function<std::set<std::string>()>& read);

private:
    struct Slot {
        std::size_t wanted = 0;  // counted calls that plan the row and have no part yet
        bool planning = false;
        std::optional<LinuxCleanupPlan> part;  // kept while another call wants it
    };
    void taken(std::map<std::string, Slot>::iterator slot);

    const std::size_t calls_;
    std::mutex mutex_;
    std::condition_variable planned_;
    std::size_t joined_ = 0;
    std::map<std::string, Slot> slots_;
    std::mutex runningMutex_;
    std::optional<std::set<std::string>> running_;
};

// The entries a plan of the rows' parts (in row order) keeps, as (part,
// entry) positions in part order: an item reached through two rows goes with
// the first, and an entry inside another kept before it in path order is
// left to that one (plan() puts the entries kept in path order). Costs one
// look-up per entry and per folder holding one.
std::vector<std::pair<std::size_t, std::size_t>> joinedEntries(
    const std::vector<const LinuxCleanupPlan*>& parts);

}  // namespace quorvel::LinuxCleanup
