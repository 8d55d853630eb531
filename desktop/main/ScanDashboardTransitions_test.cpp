/*
 * Checks the transitions of ScanDashboardModel one event at a time: a model is put into a starting
 * state, one event is sent, and the resulting state or phase and the effects it returned are
 * compared with what is expected. The effects are read as values through names() and are not run,
 * so RecordingDashboard serves here mainly for its fixed services and its launched scan state.
 * Much of the tables turns on numbers (scan generation, estimate revision, preparation, run): an
 * answer carrying an older number than the model's must be dropped. An expected nullopt stands for
 * a dropped event, while an empty list stands for one that was answered but started no work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"

namespace quorvel {

// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of the printed type,
// which does not look into an unnamed namespace, so both overloads stand above it. Only the
// generation and three flags are written; launched, for one, is not, so two states that compare
// unequal can print the same text.
void PrintTo(const ScanDashboardScanState& scan, std::ostream* out) {
    *out << "{generation " << scan.generation << (scan.running ? ", running" : "")
         << (scan.projectsRunning ? ", projects running" : "") << (scan.stale ? ", stale" : "")
         << "}";
}

// A state of {2, true} prints as "{revision 2, running}" when an EXPECT_EQ on the estimate fails.
void PrintTo(const ScanDashboardEstimateState& estimate, std::ostream* out) {
    *out << "{revision " << estimate.revision << (estimate.running ? ", running" : "") << "}";
}

namespace {

using testing::kGB;
using testing::makeRow;
using testing::makeRule;
using testing::RecordingDashboard;
using Effects = ScanDashboardEffects;

// What each effect starts, by name.
std::vector<std::string> names(const Effects& effects) {
    // The order of the effects is kept, so an expected list checks the sequence too: "footer"
    // before "scan 2" does not match the reverse.
    std::vector<std::string> out;
    for (const ScanDashboardEffect& effect : effects) {
        // Log lines are read where the log is (RecordingDashboard::logLines).
        if (std::holds_alternative<scan_effect::Log>(effect)) {
            // A transition that only logs therefore gives an empty list, the same as one that
            // returned no effects, and added or reworded log lines do not disturb the tables.
            continue;
        }
        // std::visit needs one return type for all alternatives, hence the explicit std::string.
        // The if constexpr chain drops the branches that do not fit the alternative at hand, which
        // lets each branch read members that only its own type has.
        out.push_back(std::visit(
            [](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, scan_effect::RunScan>) {
                    return "scan " + std::to_string(e.run.generation);
                } else if constexpr (std::is_same_v<E, scan_effect::RunEstimate>) {
                    return "estimate " + std::to_string(e.request.revision);
                } else if constexpr (std::is_same_v<E, scan_effect::SaveScanCache>) {
                    return "save " + std::to_string(e.rows.size()) + " rows";
                } else if constexpr (std::is_same_v<E, scan_effect::Notify>) {
                    return "notify";
                } else if constexpr (std::is_same_v<E, scan_effect::ReloadFooter>) {
                    return "footer";
                } else if constexpr (std::is_same_v<E, scan_effect::PrepareClean>) {
                    return "prepare " + std::to_string(e.preparation);
                } else if constexpr (std::is_same_v<E, scan_effect::CloseApp>) {
                    return "close " + e.conflict.processName;
                } else if constexpr (std::is_same_v<E, scan_effect::Recheck>) {
                    return "recheck " + std::to_string(e.preparation);
                } else if constexpr (std::is_same_v<E, scan_effect::RunClean>) {
                    // A permanent run numbered 1 with one planned entry reads "run 1 permanent 1
                    // entries". Any mode other than trash is written as permanent, and the plural
                    // is fixed, so expected strings must say "1 entries".
                    return "run " + std::to_string(e.preparation) +
                           (e.request.mode == CleanupMode::trash ? " trash " : " permanent ") +
                           std::to_string(e.request.plan.entries.size()) + " entries";
                } else if constexpr (std::is_same_v<E, scan_effect::PlanAppData>) {
                    return "plan " + e.product.id + " " + std::to_string(e.preparation);
                } else if constexpr (std::is_same_v<E, scan_effect::CheckAppData>) {
                    return "check " + e.productID + " " + std::to_string(e.preparation);
                } else if constexpr (std::is_same_v<E, scan_effect::Timing>) {
                    return "timing " + e.label;
                } else if constexpr (std::is_same_v<E, scan_effect::WriteSetting>) {
                    return "write " + std::string(e.key.name) + (e.value ? "=true" : "=false");
                } else {
                    // Whatever has no branch above ends up here, also an alternative added to the
                    // variant later. Give a new effect its own branch, or the tables cannot tell
                    // it from the others that read "walk".
                    return "walk";
                }
            },
            effect));
    }
    return out;
}

// A model whose last scan (generation 1) finished, with one safe 6 GB row
// and notifications on.
void finishedScan(ScanDashboardModel& model) {
    // The same rule is used for the row and for scanRules below, so the row belongs to a rule the
    // model knows. It is selected, which gives cleanSelected() something to prepare.
    model.stateForTesting().snapshots = {makeRow("node.npm", "Node.js", 6 * kGB, true)};
    model.stateForTesting().scanRules = std::vector<FileScanRule>{makeRule("node.npm", "Node.js")};
    // Only the generation is assigned, so the launched flag set by RecordingDashboard's
    // constructor stays true. The next scan to start gets number 2, which is where "scan 2" in the
    // tables comes from.
    model.stateForTesting().scan.generation = 1;
    // The stamp holds 7 and the historyMoved event brings 8, so the history counts as moved since
    // this scan.
    model.stateForTesting().scannedHistory = LinuxDashboardSession::HistoryStamp{true, 7};
    model.stateForTesting().rescanIntervalMinutes = 15;
    // The row and the estimates used below are 6 GB, above this threshold of 5, so the newest
    // estimate is expected to notify. Raising the threshold or shrinking the sizes would change
    // that case.
    model.stateForTesting().notifyThresholdGB = 5;
}

// The state the model is in, what happens to it, and the state and the work
// that follow; no effects at all where the event is dropped.
TEST(ScanDashboardTransitionsTest, EachEventLeavesItsStateAndStartsItsWork) {
    using Event = std::function<std::optional<Effects>(ScanDashboardModel&)>;
    // The events share one signature returning an optional, so transitions that may drop their
    // input and those that always answer with a list fit the same table.
    const Event startScan = [](ScanDashboardModel& m) { return m.startScan(); };
    const Event historyMoved = [](ScanDashboardModel& m) {
        return m.historyChanged(LinuxDashboardSession::HistoryStamp{true, 8});
    };
    const Event refresh = [](ScanDashboardModel& m) { return m.refreshCleaningEstimates(); };
    // Only the revision varies between the estimates. With the estimating start at revision 2,
    // estimateOf(1) is out of date and estimateOf(2) is current.
    auto estimateOf = [](std::int64_t revision) -> Event {
        return [revision](ScanDashboardModel& m) {
            return m.applyCleaningEstimates({revision, 6 * kGB, 6 * kGB, {}, 0});
        };
    };
    // The outcome is built anew on each call because finishScan takes it by move. Its catalog
    // holds the one rule that finishedScan also uses.
    auto finishOf = [](std::int64_t generation) -> Event {
        return [generation](ScanDashboardModel& m) {
            ScanDashboardScanOutcome outcome;
            outcome.catalogRules = {makeRule("node.npm", "Node.js")};
            return m.finishScan(generation, std::move(outcome));
        };
    };
    // Scan 2 runs and has published its catalog.
    const auto running = [](ScanDashboardModel& m) {
        // finishedScan comes first for the settings and the row; the scan state it leaves is then
        // replaced as a whole, so the launched flag has to be given again as the last value.
        // Generation 2 makes finishOf(2) current and finishOf(1) too old.
        finishedScan(m);
        m.stateForTesting().scan = {2, true, true, true, true, true};
        m.stateForTesting().scanRows.fresh[LinuxScanBatch::catalog] = {
            makeRow("node.npm", "Node.js", 6 * kGB, true)};
    };
    const auto cleaning = [](ScanDashboardModel& m) {
        finishedScan(m);
        // The phase is set directly instead of being reached through transitions, so no
        // preparation number is used up and no effects arise on the way.
        m.cleanupPhaseForTesting() = cleanup_phase::Running{};
    };
    const auto warning = [](ScanDashboardModel& m) {
        finishedScan(m);
        m.stateForTesting().selectionWarning = std::vector<std::string>{"node.npm"};
    };
    const auto estimating = [](ScanDashboardModel& m) {
        finishedScan(m);
        // Revision 2 is under way, as if a first estimate had already been overtaken by a second.
        m.stateForTesting().estimate = {2, true};
    };
    struct Case {
        const char* name;
        std::function<void(ScanDashboardModel&)> given;
        Event event;
        ScanDashboardScanState scan;
        // An expected {} means revision 0 and not running, the state of a model that has not been
        // asked for an estimate; the first request moves it to 1.
        ScanDashboardEstimateState estimate;
        std::optional<std::vector<std::string>> effects;
    };
    // The six scan values start with the generation and end with the launched flag. In the finish
    // case {2, true, true, true, true, true} becomes {2, false, true, false, true, true}: the
    // generation stays, two flags go down, and the estimate moves from revision 0 to 1 and runs.
    // An event that starts nothing must leave the whole scan state as its given function made it,
    // which is why those rows repeat the starting values.
    const Case cases[] = {
        {"a scan asked for after one finished",
         finishedScan,
         startScan,
         {2, true, true, true, false, true},
         {},
         std::vector<std::string>{"scan 2"}},
        {"a scan asked while one runs starts nothing",
         running,
         startScan,
         {2, true, true, true, true, true},
         {},
         std::vector<std::string>{}},
        {"a scan asked while a clean-up runs starts nothing",
         cleaning,
         startScan,
         {1, false, false, false, false, true},
         {},
         std::vector<std::string>{}},
        {"a scan asked under the selection warning starts nothing",
         warning,
         startScan,
         {1, false, false, false, false, true},
         {},
         std::vector<std::string>{}},
        {"a moved history reads the footer and scans",
         finishedScan,
         historyMoved,
         {2, true, true, true, false, true},
         {},
         std::vector<std::string>{"footer", "scan 2"}},
        {"a moved history during a clean-up is dropped",
         cleaning,
         historyMoved,
         {1, false, false, false, false, true},
         {},
         std::nullopt},
        {"an estimate asked for after a finished scan",
         finishedScan,
         refresh,
         {1, false, false, false, false, true},
         {1, true},
         std::vector<std::string>{"estimate 1"}},
        {"an estimate asked while a scan runs only moves the revision on",
         running,
         refresh,
         {2, true, true, true, true, true},
         {1, false},
         std::vector<std::string>{}},
        {"an estimate of an old revision is dropped",
         estimating,
         estimateOf(1),
         {1, false, false, false, false, true},
         {2, true},
         std::nullopt},
        {"the newest estimate applies and notifies",
         estimating,
         estimateOf(2),
         {1, false, false, false, false, true},
         {2, false},
         std::vector<std::string>{"notify"}},
        {"the current scan's finish saves and estimates",
         running,
         finishOf(2),
         {2, false, true, false, true, true},
         {1, true},
         std::vector<std::string>{"save 1 rows", "estimate 1"}},
        {"an older scan's finish is dropped",
         running,
         finishOf(1),
         {2, true, true, true, true, true},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the case's name to failures reported in this round of the loop, since all cases
        // share the same lines.
        SCOPED_TRACE(c.name);
        // A new model for each case keeps numbers and phases from leaking into the next, so the
        // cases can be reordered or removed one by one.
        RecordingDashboard dashboard;
        ScanDashboardModel& model = dashboard.model;
        c.given(model);
        const std::optional<Effects> effects = c.event(model);
        EXPECT_EQ(model.state().scan, c.scan);
        EXPECT_EQ(model.state().estimate, c.estimate);
        // This must hold before the lists are read: with both sides present or both absent,
        // checking effects alone is enough to dereference c.effects too. As an ASSERT it leaves
        // the whole test, so cases after a failing one are not run.
        ASSERT_EQ(effects.has_value(), c.effects.has_value());
        if (effects) {
            EXPECT_EQ(names(*effects), *c.effects);
        }
    }
}

// The names are looked up by the position of the alternative in the variant, so their order must
// match the declaration of CleanupPhase. An alternative that is added or moved there needs the
// same change here, or a name is wrong or the index runs past the array.
const char* phaseName(const CleanupPhase& phase) {
    static const char* const names[] = {"idle",   "preparing", "app conflict",
                                        "review", "running",   "result"};
    return names[phase.index()];
}

// Tied to the order of AppDataPhase's alternatives in the same way, with four names.
const char* phaseName(const AppDataPhase& phase) {
    static const char* const names[] = {"closed", "picking", "planning", "reviewing"};
    return names[phase.index()];
}

// A plan of one folder.
LinuxCleanupPlan onePlannedFolder(const std::string& url) {
    // The category is node.npm whatever url is passed, matching the row from finishedScan. The
    // single entry is what "1 entries" counts in the expected run effects.
    LinuxCleanupPlan plan;
    LinuxCleanupEntry entry;
    entry.categoryID = "node.npm";
    entry.url = url;
    entry.sizeBytes = 6 * kGB;
    plan.entries.push_back(entry);
    return plan;
}

// The clean-up's and the app-data removal's events as the scan's above: the
// phases each leaves, and the work it starts; no effects where it is dropped.
TEST(ScanDashboardTransitionsTest, EachCleanupAndAppDataEventLeavesItsPhaseAndStartsItsWork) {
    using Event = std::function<std::optional<Effects>(ScanDashboardModel&)>;
    using Given = std::function<void(ScanDashboardModel&)>;
    // Reached through the real transition, which takes preparation number 1. Answers numbered 1
    // are therefore current and those numbered 0 are old; the recheck that follows a preparation
    // takes the next number, 2.
    const Given preparing = [](ScanDashboardModel& m) {
        finishedScan(m);
        (void)m.cleanSelected();
    };
    const Given reviewing = [](ScanDashboardModel& m) {
        finishedScan(m);
        // Set directly, so the preparation number is still 0 and confirming the review starts run
        // 1. The permanent mode must come out again in the run's effect, which shows that the
        // request is passed on unchanged.
        m.cleanupPhaseForTesting() =
            cleanup_phase::Review{.request = {.plan = onePlannedFolder("/home/test/.npm"),
                                              .mode = CleanupMode::permanent}};
    };
    const Given running = [](ScanDashboardModel& m) {
        finishedScan(m);
        // Starting from 2, startCleanRun takes 3 as the run's number, so ranOf(3, ...) is the
        // current result and ranOf(2, ...) an old one.
        m.cleanPreparationForTesting() = 2;
        (void)m.startCleanRun({.plan = onePlannedFolder("/home/test/.npm")});  // run 3
    };
    const Given asking = [](ScanDashboardModel& m) {
        finishedScan(m);
        LinuxAppConflict viewer;
        viewer.processName = "viewer";
        viewer.categoryIDs = {"node.npm"};
        // With number 4 current, a close answer for 3 is dropped, and skipping the app rechecks
        // under 5. Asking the app to close takes no new number and stays in the conflict phase.
        m.cleanPreparationForTesting() = 4;
        // The list holds a single app, so skipping it leaves no conflict and the flow goes
        // straight on to the recheck.
        m.cleanupPhaseForTesting() =
            cleanup_phase::AppConflict{.selection = {{"node.npm", true}}, .conflicts = {viewer}};
    };
    const Given planning = [](ScanDashboardModel& m) {
        finishedScan(m);
        // The request below takes number 2, so a plan for 1 is old and a plan for 2 is reviewed.
        m.appDataPreparationForTesting() = 1;
        (void)m.prepareAppDataRemoval(LinuxAppDataProduct::supported().front());  // 2
    };
    const Given typed = [](ScanDashboardModel& m) {
        finishedScan(m);
        // The confirmation phrase is already typed, so confirmAppDataRemoval() goes on to the
        // check. That check carries the review's own number 3, and only an answer with 3 counts.
        // The run it leads to is numbered 1, because clean-up runs count separately from app-data
        // preparations.
        m.appDataPhaseForTesting() =
            app_data_phase::Reviewing{.product = LinuxAppDataProduct::supported()[0],
                                      .plan = onePlannedFolder("/home/test/.x"),
                                      .typed = app_data_phase::kConfirmation,
                                      .number = 3};
    };
    // Builds on reviewing, captured by copy, so both flows are involved: the clean-up must stay in
    // its review while the picker opens.
    const Given requested = [reviewing](ScanDashboardModel& m) {
        reviewing(m);
        m.stateForTesting().appDataPickerRequest = true;
    };
    // The two result cases differ in both inputs. With one item completed and the program going
    // on, the first-clean setting is written and scan 2 starts; with none completed and the
    // program ending, neither happens.
    auto ranOf = [](std::int64_t run, int completed, bool ending) -> Event {
        return [run, completed, ending](ScanDashboardModel& m) {
            CleanupRan ran;
            ran.summary.completed = completed;
            return m.cleanRunFinished(run, std::move(ran), ending);
        };
    };
    auto recheckedOf = [](std::int64_t preparation, bool planned) -> Event {
        return [preparation, planned](ScanDashboardModel& m) {
            LinuxDashboardSession::Rechecked rechecked;
            rechecked.fresh = {makeRow("node.npm", "Node.js", 6 * kGB, true)};
            // Without a plan the rechecked work keeps its default one, and the clean-up goes to
            // the result instead of the review.
            if (planned) {
                rechecked.work.plan = onePlannedFolder("/home/test/.npm");
            }
            return m.cleanupRechecked(preparation, std::move(rechecked), {}, CleanupMode::trash);
        };
    };
    auto preparedOf = [](std::int64_t preparation, bool conflict) -> Event {
        return [preparation, conflict](ScanDashboardModel& m) {
            CleanupPreparation prepared;
            prepared.selection = {{"node.npm", true}};
            prepared.fresh = {makeRow("node.npm", "Node.js", 6 * kGB, true)};
            // The conflict names the same category as the selection. With it the flow stops to ask
            // about the app and starts no work; without it the recheck follows at once.
            if (conflict) {
                LinuxAppConflict viewer;
                viewer.processName = "viewer";
                viewer.categoryIDs = {"node.npm"};
                prepared.conflicts = {viewer};
            }
            return m.cleanupPrepared(preparation, std::move(prepared));
        };
    };
    struct Case {
        const char* name;
        Given given;
        Event event;
        // The two phase names are the expected texts of phaseName for the clean-up and for the
        // app-data removal. Both are given in each case, so an event of one flow that wrongly
        // moves the other is noticed.
        const char* cleanup;
        const char* appData;
        std::optional<std::vector<std::string>> effects;
    };
    // The setting through which the picker is asked for. Opening the picker must write it back to
    // false, so the expected effect is "write linuxShowAppDataPicker=false".
    const std::string pickerKey = "linuxShowAppDataPicker";
    // Follow the numbers from the given function into the event and the expected effect. For
    // example, preparing holds 1: preparedOf(1, false) gives "recheck 2", while preparedOf(0,
    // false) leaves the phase alone and returns nullopt.
    const Case cases[] = {
        {"a clean asked for after a finished scan prepares the selection", finishedScan,
         [](ScanDashboardModel& m) { return m.cleanSelected(); }, "preparing", "closed",
         std::vector<std::string>{"prepare 1"}},
        {"a clean asked while preparing is dropped", preparing,
         [](ScanDashboardModel& m) { return m.cleanSelected(); }, "preparing", "closed",
         std::nullopt},
        {"a scan asked while preparing starts nothing", preparing,
         [](ScanDashboardModel& m) { return m.startScan(); }, "preparing", "closed",
         std::vector<std::string>{}},
        {"a preparation without running apps rechecks", preparing, preparedOf(1, false),
         "preparing", "closed", std::vector<std::string>{"recheck 2"}},
        {"a preparation with a running app asks about it", preparing, preparedOf(1, true),
         "app conflict", "closed", std::vector<std::string>{}},
        {"a preparation of an older number is dropped", preparing, preparedOf(0, false),
         "preparing", "closed", std::nullopt},
        {"a running app asked to close is sent the request", asking,
         [](ScanDashboardModel& m) { return m.askAppToClose(); }, "app conflict", "closed",
         std::vector<std::string>{"close viewer"}},
        {"a close answer of an earlier preparation is dropped", asking,
         [](ScanDashboardModel& m) { return m.appCloseAnswered(3, true); }, "app conflict",
         "closed", std::nullopt},
        {"the last running app skipped rechecks", asking,
         [](ScanDashboardModel& m) { return m.skipApp(); }, "preparing", "closed",
         std::vector<std::string>{"recheck 5"}},
        {"a recheck with a plan waits for the review", preparing, recheckedOf(1, true), "review",
         "closed", std::vector<std::string>{}},
        {"a recheck that planned nothing shows the result", preparing, recheckedOf(1, false),
         "result", "closed", std::vector<std::string>{}},
        {"a recheck of an older number is dropped", preparing, recheckedOf(0, true), "preparing",
         "closed", std::nullopt},
        {"a confirmed review starts the run with its request", reviewing,
         [](ScanDashboardModel& m) { return m.confirmReview(); }, "running", "closed",
         std::vector<std::string>{"run 1 permanent 1 entries"}},
        {"a cancelled review ends the clean-up", reviewing,
         [](ScanDashboardModel& m) { return m.cancelReview(); }, "idle", "closed",
         std::vector<std::string>{}},
        {"a run's result of an old generation is dropped", running, ranOf(2, 1, false), "running",
         "closed", std::nullopt},
        {"a run's result is shown, remembered and scanned again", running, ranOf(3, 1, false),
         "result", "closed",
         std::vector<std::string>{"write hasCompletedFirstManualCleanConfirm=true", "scan 2"}},
        {"a run's result as the program ends starts no scan", running, ranOf(3, 0, true), "result",
         "closed", std::vector<std::string>{}},
        {"a scan asked while a run goes starts nothing", running,
         [](ScanDashboardModel& m) { return m.startScan(); }, "running", "closed",
         std::vector<std::string>{}},
        {"an app-data request opens the picker and takes the request back", requested,
         [](ScanDashboardModel& m) { return m.appDataRequested(); }, "review", "picking",
         std::vector<std::string>{"write " + pickerKey + "=false"}},
        {"no app-data request asks for nothing", finishedScan,
         [](ScanDashboardModel& m) { return m.appDataRequested(); }, "idle", "closed",
         std::nullopt},
        {"a product chosen after the launch is planned", finishedScan,
         [](ScanDashboardModel& m) {
             // The model starts with app-data preparation 0, so the first product chosen is
             // planned under 1.
             return m.prepareAppDataRemoval(LinuxAppDataProduct::supported().front());
         },
         "idle", "planning",
         std::vector<std::string>{"plan " + LinuxAppDataProduct::supported().front().id + " 1"}},
        {"a product chosen while a run goes starts nothing", running,
         [](ScanDashboardModel& m) {
             // Unlike a scan asked for during a run, which gives an empty list, this request is
             // refused with nullopt, and the app-data phase stays closed.
             return m.prepareAppDataRemoval(LinuxAppDataProduct::supported().front());
         },
         "running", "closed", std::nullopt},
        {"a plan of an older preparation is dropped", planning,
         [](ScanDashboardModel& m) {
             return m.appDataPlanned(1, onePlannedFolder("/x"), std::nullopt);
         },
         "idle", "planning", std::nullopt},
        {"the plan of the product being planned is reviewed", planning,
         [](ScanDashboardModel& m) {
             // The number matches the one planning took, so the plan is accepted and waits in the
             // review. No work starts until the phrase is confirmed.
             return m.appDataPlanned(2, onePlannedFolder("/x"), std::nullopt);
         },
         "idle", "reviewing", std::vector<std::string>{}},
        {"the typed phrase looks for a running program of the product", typed,
         [](ScanDashboardModel& m) { return m.confirmAppDataRemoval(); }, "idle", "reviewing",
         std::vector<std::string>{"check " + LinuxAppDataProduct::supported()[0].id + " 3"}},
        {"with none running the plan goes into the Trash", typed,
         [](ScanDashboardModel& m) { return m.appDataChecked(3, std::nullopt); }, "running",
         "closed", std::vector<std::string>{"run 1 trash 1 entries"}},
        {"a program of the product that runs stops the removal", typed,
         [](ScanDashboardModel& m) { return m.appDataChecked(3, "ollama"); }, "idle", "reviewing",
         std::vector<std::string>{}},
        {"the look of an earlier review is dropped", typed,
         [](ScanDashboardModel& m) { return m.appDataChecked(2, std::nullopt); }, "idle",
         "reviewing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDashboard dashboard;
        ScanDashboardModel& model = dashboard.model;
        c.given(model);
        // Only this event's effects are compared; those returned by transitions inside the given
        // functions were discarded there.
        const std::optional<Effects> effects = c.event(model);
        // EXPECT_STREQ compares the text. EXPECT_EQ on two const char pointers would compare
        // addresses.
        EXPECT_STREQ(phaseName(model.cleanupPhase()), c.cleanup);
        EXPECT_STREQ(phaseName(model.appDataPhase()), c.appData);
        ASSERT_EQ(effects.has_value(), c.effects.has_value());
        if (effects) {
            EXPECT_EQ(names(*effects), *c.effects);
        }
    }
}

// The picker comes up over a clean-up's review without touching the run the
// review would start.
TEST(ScanDashboardTransitionsTest, APickerAskedUnderAReviewLeavesTheReviewsPlanUntouched) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    finishedScan(model);
    // Kept as a separate copy, so the comparisons below have a reference that no transition on the
    // model can alter.
    const LinuxCleanupPlan plan = onePlannedFolder("/home/test/.npm");
    model.cleanupPhaseForTesting() = cleanup_phase::Review{
        .request = {.plan = plan, .mode = CleanupMode::trash}, .hasWarning = true};
    model.stateForTesting().appDataPickerRequest = true;
    // An empty optional would mean that the request was dropped, and the checks below would then
    // say nothing about a picker over a review.
    ASSERT_TRUE(model.appDataRequested());
    EXPECT_TRUE(model.showingAppDataPicker());
    // Stops the test if the review is gone, since the next lines read through it.
    ASSERT_TRUE(model.review());
    EXPECT_EQ(model.review()->request.plan, plan);
    EXPECT_EQ(model.review()->request.mode, CleanupMode::trash);
    EXPECT_TRUE(model.review()->hasWarning);
    // Its confirmation still runs that plan.
    const std::optional<Effects> effects = model.confirmReview();
    ASSERT_TRUE(effects);
    // names() leaves out log lines, so this counts started work only: the confirmation must start
    // the run and nothing else.
    ASSERT_EQ(names(*effects).size(), 1u);
    // The run is expected as the last effect, so a log line may come before it but not after it.
    // get_if gives null for any other alternative, which the next check catches.
    const auto* run = std::get_if<scan_effect::RunClean>(&effects->back());
    ASSERT_TRUE(run);
    // The table compares only the number of entries; here the whole plan is compared, so a run
    // over a different single folder would fail.
    EXPECT_EQ(run->request.plan, plan);
}

}  // namespace
}  // namespace quorvel
