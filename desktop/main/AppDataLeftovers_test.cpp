/*
 * Drives the removal of leftover product data from preparation to the Trash, over real files in a
 * temporary home. A test calls a step, turns the main loop until the model reaches the wanted
 * state, then builds a sheet from the model and reads or presses its controls. One product's plan
 * can be held at a gate, which lets a test choose the order in which two plans answer. Sheets are
 * snapshots, so they are built again after each change that a test wants to see in them.
 */
#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/AppDataSheets.hpp"
#include "desktop/main/CleanupSheets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "desktop/main/ScanDashboardTesting.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Both ids must be among LinuxAppDataProduct::supported(), and the folders named beside them must
// match what the fixture writes, or the plans would come out empty.
constexpr const char* kFirst = "ai.ollama-uninstall";   // ~/.ollama
constexpr const char* kSecond = "ai.gemini-uninstall";  // ~/.gemini

// An unknown id marks the test as failed but does not stop it: the caller goes on with an empty
// product.
LinuxAppDataProduct product(const std::string& id) {
    for (const auto& candidate : LinuxAppDataProduct::supported()) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no product " << id;
    return {};
}

// The window's model over a temporary home with the real planner, Trash and
// history; the first product's plan waits until the test lets it answer.
// Every task of the flow holds a copy of the services while it runs, so the
// services' own count tells when all of them have ended.
class AppDataLeftoversTest : public ::testing::Test {
protected:
    AppDataLeftoversTest() {
        rt::setMainExecutor(&loop_);
        ScanDashboardModel& m = dashboard_.model;
        m.services.home = home_.home();
        m.services.environment = processEnvironment();
        // This pointer shares an empty owner, so it points at the dashboard's model without owning
        // it. The dashboard must outlive every use of it, and a weak_ptr made from it would count
        // as expired at once.
        model_ = std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &m);
        // Notes the product asked about and answers that no program blocks the removal, so the
        // tests can count the checks and their order.
        services_.blockingProcess = [this](const std::string& id) {
            runningChecks_.push_back(id);
            return std::optional<std::string>();
        };
        services_.runCommands = [](const std::vector<FileScanSnapshot>&) {
            return std::vector<CleanupRecord::Command>{};
        };
        services_.reportPermanentlyDeleted = [](std::int64_t) {};
        // The gate is copied into the lambda, so a plan still waiting on a worker does not reach
        // into the fixture for it. The captured alive_ is what ties the count to the services:
        // each copy of services_ copies this function, and with it the pointer.
        auto gate = firstMayAnswer_;
        services_.appDataPlan = [gate, alive = alive_](const std::string& id,
                                                       const std::string& home,
                                                       const Environment& environment) {
            // Only the first product waits here; any other plan goes straight on to the real
            // planner.
            if (id == kFirst) {
                gate.wait();
            }
            return LinuxCleanup::appDataPlan(id, home, environment);
        };
        // Each product gets a file so that its plan has an entry to list.
        home_.write(".ollama/models/blob", std::string(20000, 'o'));
        home_.write(".gemini/settings.json", "{}");
    }
    // The gate must open before settle(): a plan still waiting would keep its copy of the
    // services, and the loop would never finish. The executor is taken back last, while loop_
    // still exists.
    ~AppDataLeftoversTest() override {
        letFirstAnswer();
        settle();
        rt::setMainExecutor(nullptr);
    }

    ScanDashboardModel& model() { return dashboard_.model; }
    // Its work through the one runner, the window's own recorded.
    CleanupFlow flow() { return testing::runningFlow(model_, services_, dashboard_); }
    // A promise may be fulfilled once only, and a second set_value would throw. The flag lets a
    // test open the gate itself and the destructor call this again.
    void letFirstAnswer() {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }
    // Runs the loop until no task of the flow is left.
    void settle() {
        // One task still holding its copy of the services makes the count 3, and the loop keeps
        // turning until that copy is gone. Another lasting copy of alive_ or services_ in the
        // fixture would need this number raised.
        loop_.runUntil([this] { return alive_.use_count() == 2; });  // alive_ and services_
    }
    // Gives an empty list when there is no plan, so a missing plan fails a comparison instead of
    // reading through an empty optional.
    std::vector<std::string> shownPaths() {
        std::vector<std::string> out;
        if (model().appDataRemovalPlan()) {
            for (const auto& entry : model().appDataRemovalPlan()->entries) {
                out.push_back(entry.url);
            }
        }
        return out;
    }
    // Builds the picker afresh from the model on each call, so the answer is the state at that
    // moment.
    std::vector<bool> pickerButtonsEnabled() {
        const ui::Node picker = AppDataSheets::picker(model(), flow());
        std::vector<bool> out;
        for (const auto& found : ui::Query(picker).findAll([](const ui::Node& node) {
                 return node.kind == ui::Kind::button && node.text == "Clean\u2026";
             })) {
            out.push_back(found.enabled());
        }
        return out;
    }
    // An empty list matches neither value: a picker that drew no buttons fails the check whether
    // they were expected enabled or disabled.
    static bool all(const std::vector<bool>& values, bool value) {
        return !values.empty() &&
               std::all_of(values.begin(), values.end(), [value](bool v) { return v == value; });
    }

    testing::TempHome home_;
    rt::MainRunLoop loop_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Declared before model_, which points into it without owning it, and so destroyed after it.
    testing::RecordingDashboard dashboard_;
    std::shared_ptr<ScanDashboardModel> model_;
    CleanupServices services_;
    std::promise<void> release_;
    // Members are initialized in the order they are declared, so release_ has to stand above this
    // one. The future is shared because the plan function must be copyable, which a plain
    // std::future is not.
    std::shared_future<void> firstMayAnswer_ = release_.get_future().share();
    bool released_ = false;
    std::vector<std::string> runningChecks_;
};

// The first product is prepared first but held at the gate, so the second product's plan answers
// before it. The late answer must then leave the review, its paths and the later confirmation
// untouched.
TEST_F(AppDataLeftoversTest, OnlyTheNewestPreparationIsShownAndConfirmed) {
    const std::string first = home_.path(".ollama");
    const std::string second = home_.path(".gemini");
    EXPECT_TRUE(all(pickerButtonsEnabled(), true));

    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kFirst));
    // While a plan is measured no "Clean…" can start another, and the
    // program's end waits for it.
    EXPECT_TRUE(all(pickerButtonsEnabled(), false));
    // A wait of zero only asks whether a job is left: false here means the held plan is still
    // counted.
    EXPECT_FALSE(rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)));
    // The step is called directly, past the disabled buttons, to show that the newer preparation
    // takes the place of the one being planned.
    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond));
    loop_.runUntil([this] { return model().showingAppDataRemoval(); });
    EXPECT_EQ(model().appDataProduct()->id, kSecond);
    EXPECT_THAT(shownPaths(), ElementsAre(second));
    EXPECT_TRUE(all(pickerButtonsEnabled(), true));

    // The first product's plan answers last and changes nothing.
    letFirstAnswer();
    // The late answer is delivered here. The first product's program check is noted only now,
    // after its held plan, which is why the list checked below reads second, then first.
    settle();
    EXPECT_TRUE(rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)));
    EXPECT_EQ(model().appDataProduct()->id, kSecond);
    EXPECT_THAT(shownPaths(), ElementsAre(second));
    // The running programs were looked at with each plan, off the main
    // thread; drawing the sheet, as each typed key does, looks at none.
    EXPECT_THAT(runningChecks_, ElementsAre(kSecond, kFirst));
    for (int drawn = 0; drawn < 2; ++drawn) {
        const ui::Node sheet = AppDataSheets::review(model(), flow());
    }
    EXPECT_EQ(runningChecks_.size(), 2u);
    {
        const ui::Node sheet = AppDataSheets::review(model(), flow());
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText("Remove Gemini CLI data"));
        EXPECT_TRUE(query.showsText(second));
        EXPECT_FALSE(query.showsText(first));
        // The phrase field spans the sheet's column, as the texts above it.
        auto field = query.findControl("REMOVE DATA");
        ASSERT_TRUE(field);
        EXPECT_EQ(field->node->modifiers.frame.maxWidth, ui::infinity);
        ASSERT_TRUE(query.enterText("REMOVE DATA", "REMOVE DATA"));
    }
    // Emptied so that the next comparison counts only the check made by the confirmation.
    runningChecks_.clear();
    {
        // The sheet is built again because the one above was drawn before the phrase was typed,
        // when its button had not yet been enabled.
        const ui::Node sheet = AppDataSheets::review(model(), flow());
        ASSERT_TRUE(ui::Query(sheet).press("Move listed data to Trash"));
    }
    // Both conditions are needed: the files and the history are read next, so the run must have
    // ended as well as shown its result.
    loop_.runUntil([this] { return model().showingCleanResult() && !model().cleaning(); });
    // Checked once more at the confirmation, for the product of the plan.
    EXPECT_THAT(runningChecks_, ElementsAre(kSecond));
    // The product whose plan came too late keeps its files, and the one under review loses its
    // folder.
    EXPECT_TRUE(fs::exists(first + "/models/blob"));
    EXPECT_FALSE(fs::exists(second));
    // The history is loaded from the temporary home, so this checks what the run saved there: one
    // record whose only item is the reviewed folder.
    const auto records = LinuxCleanHistory::load(home_.home());
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::string> cleaned;
    for (const auto& item : records[0].items) {
        cleaned.push_back(item.originalPath);
    }
    EXPECT_THAT(cleaned, ElementsAre(second));
}

// Covers the moments when a step must do nothing: before the launch has answered, after another
// product took the review's place, and after the review was closed while its plan was being
// measured.
TEST_F(AppDataLeftoversTest, NothingStartsBeforeTheLaunchAndNoPlanRunsUnderAnotherName) {
    // No order of answers matters in this test, so the gate is opened at once and settle() cannot
    // stall on the first product.
    letFirstAnswer();
    model().stateForTesting().scan.launched = false;
    EXPECT_TRUE(all(pickerButtonsEnabled(), false));
    // The refused call leaves no trace: no plan is started and no product is remembered.
    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond));
    EXPECT_FALSE(model().appDataPlanning());
    EXPECT_FALSE(model().appDataProduct());

    // A preparation for another product takes the reviewed plan away: a
    // confirmation then runs no plan under another name.
    model().stateForTesting().scan.launched = true;
    // The review is put in place directly with the phrase already typed. The confirmation below
    // therefore cannot be stopped by a missing phrase, only by the missing plan.
    model().appDataPhaseForTesting() =
        app_data_phase::Reviewing{.product = product(kSecond),
                                  .plan = LinuxCleanup::appDataPlan(kSecond, home_.home(), {}),
                                  .typed = AppDataLeftovers::kConfirmation};
    // With an empty plan the untouched folder further down would prove nothing.
    ASSERT_FALSE(model().appDataRemovalPlan()->entries.empty());
    // The new product is known at once, while its plan stays absent until the loop delivers it.
    // The confirmation is tried in exactly that gap.
    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kFirst));
    EXPECT_EQ(model().appDataProduct()->id, kFirst);
    EXPECT_FALSE(model().appDataRemovalPlan());
    AppDataLeftovers::confirmAppDataRemoval(flow());
    EXPECT_FALSE(model().cleaning());
    EXPECT_TRUE(fs::exists(home_.path(".gemini")));
    settle();

    // Closing the review forgets a plan still being measured.
    AppDataLeftovers::removalDismissed(flow());
    // The loop does not turn between this preparation and the dismissal after it, so the review
    // cannot have opened in between. settle() then lets the plan finish, and its answer must not
    // bring the review back.
    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond));
    AppDataLeftovers::removalDismissed(flow());
    settle();
    EXPECT_FALSE(model().showingAppDataRemoval());
    EXPECT_FALSE(model().appDataRemovalPlan());
}

// However the review of one product ends, the next product's review starts
// with its own plan only and nothing typed.
TEST_F(AppDataLeftoversTest, EachWayOutOfTheReviewLeavesNoPlanOrTypedTextForTheNext) {
    letFirstAnswer();
    const std::string second = home_.path(".gemini");
    // The assertion returns from this lambda only, so after a failed press the case still runs on
    // to its later checks.
    auto press = [this](const std::string& label) {
        const ui::Node sheet = AppDataSheets::review(model(), flow());
        ASSERT_TRUE(ui::Query(sheet).press(label)) << label;
    };
    // Each case only ends the review; the loop below opens it beforehand and checks what is left
    // behind afterwards.
    struct Case {
        std::string name;
        std::function<void()> leave;  // ends the review of the first product
    };
    const std::vector<Case> cases{
        {"Cancel", [&] { press("Cancel"); }},
        {"closed by the user",
         [this] {
             // Here the sheet is shown by a real host and closed from outside its own buttons, as
             // when the user closes the window. The second render shows that the model no longer
             // asks for the sheet.
             ui::Host host(loop_, [this] {
                 ui::Node page = ui::text("page");
                 CleanupSheets::attach(page, flow(), {});
                 return page;
             });
             host.render();
             ASSERT_EQ(host.presentedSheets().size(), 1u);
             host.closeSheetAsUser(host.presentedSheets()[0]->id);
             host.render();
             EXPECT_TRUE(host.presentedSheets().empty());
         }},
        {"confirmed",
         [&] {
             // The press is accepted because the loop has typed the phrase before calling this
             // step.
             press("Move listed data to Trash");
             loop_.runUntil([this] { return model().showingCleanResult() && !model().cleaning(); });
             EXPECT_FALSE(fs::exists(home_.path(".ollama")));
             // Left running, the scan would make the loop's next preparation do nothing, and the
             // wait for the second review would not end.
             model().stateForTesting().scan.running =
                 false;  // the rescan it asked for, as if it had ended
         }},
        {"the picker asked for",
         [this] {
             // The flag stands in for the outside request. Consuming it must open the picker in
             // place of the review that is still up.
             model().stateForTesting().appDataPickerRequest = true;
             AppDataLeftovers::consumeAppDataRequest(flow());
             EXPECT_TRUE(model().showingAppDataPicker());
         }},
        {"another product prepared",
         [this] { AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond)); }},
    };
    // Each turn opens and fills the first product's review, leaves it in one way, then prepares
    // the second product and looks for anything carried over.
    for (const auto& [name, leave] : cases) {
        SCOPED_TRACE(name);
        // Written anew each turn because the confirmed case moves this folder to the Trash, and
        // the next case needs a plan with entries.
        home_.write(".ollama/models/blob", std::string(20000, 'o'));
        AppDataLeftovers::prepareAppDataRemoval(flow(), product(kFirst));
        loop_.runUntil([this] { return model().showingAppDataRemoval(); });
        ASSERT_FALSE(shownPaths().empty());
        {
            const ui::Node sheet = AppDataSheets::review(model(), flow());
            // The phrase is typed in every case, so text that survived the way out would show up
            // in the second review.
            ASSERT_TRUE(ui::Query(sheet).enterText("REMOVE DATA", "REMOVE DATA"));
        }
        leave();
        EXPECT_FALSE(model().appDataRemovalPlan());
        // There are three ways on: through the open picker, by a direct preparation, or by nothing
        // at all when the case has already started the second product's plan.
        if (model().showingAppDataPicker()) {
            const ui::Node picker = AppDataSheets::picker(model(), flow());
            const auto buttons = ui::Query(picker).findAll([](const ui::Node& node) {
                return node.kind == ui::Kind::button && node.text == "Clean…";
            });
            // The picker's buttons carry no product id, so the button is found by position,
            // counting on one button per supported product in the same order. A product at index 2
            // belongs to the third button.
            const auto& products = LinuxAppDataProduct::supported();
            const auto at = std::find_if(products.begin(), products.end(),
                                         [](const auto& p) { return p.id == kSecond; });
            ASSERT_NE(at, products.end());
            // Pressing the real button also covers closing the picker and preparing the product in
            // one step; at() throws if the picker drew too few buttons.
            buttons.at(static_cast<std::size_t>(at - products.begin())).node->action();
        } else if (!model().appDataPlanning()) {
            AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond));
        }
        EXPECT_EQ(model().appDataProduct()->id, kSecond);
        // The second product is already named while its plan is still being measured, and the
        // first product's plan must not fill that gap.
        EXPECT_FALSE(model().appDataRemovalPlan());
        loop_.runUntil([this] { return model().showingAppDataRemoval(); });
        EXPECT_EQ(model().appDataProduct()->id, kSecond);
        EXPECT_THAT(shownPaths(), ElementsAre(second));
        // The typed text is checked in the model and then in the drawn sheet, where an empty field
        // must also keep the removal button disabled.
        EXPECT_EQ(model().appDataReview()->typed, "");
        {
            const ui::Node sheet = AppDataSheets::review(model(), flow());
            ui::Query query(sheet);
            EXPECT_EQ(query.findControl("REMOVE DATA")->node->value, "");
            EXPECT_FALSE(query.findButton("Move listed data to Trash")->enabled());
        }
        // Ends the second review and waits for its tasks, so the next case starts with no review
        // open and no work left over.
        AppDataLeftovers::removalDismissed(flow());
        settle();
    }
}

}  // namespace
}  // namespace quorvel
