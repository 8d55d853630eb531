#include "desktop/main/AppDataLeftovers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "desktop/main/ScanDashboardTesting.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr const char* kFirst = "ai.ollama-uninstall";   // ~/.ollama
constexpr const char* kSecond = "ai.gemini-uninstall";  // ~/.gemini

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
        model_ = std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &m);
        services_.blockingProcess = [this](const std::string& id) {
            runningChecks_.push_back(id);
            return std::optional<std::string>();
        };
        services_.runCommands = [](const std::vector<FileScanSnapshot>&) {
            return std::vector<CleanupRecord::Command>{};
        };
        services_.reportPermanentlyDeleted = [](std::int64_t) {};
        auto gate = firstMayAnswer_;
        services_.appDataPlan = [gate, alive = alive_](const std::string& id,
                                                       const std::string& home,
                                                       const Environment& environment) {
            if (id == kFirst) {
                gate.wait();
            }
            return LinuxCleanup::appDataPlan(id, home, environment);
        };
        home_.write(".ollama/models/blob", std::string(20000, 'o'));
        home_.write(".gemini/settings.json", "{}");
    }
    ~AppDataLeftoversTest() override {
        letFirstAnswer();
        settle();
        rt::setMainExecutor(nullptr);
    }

    ScanDashboardModel& model() { return dashboard_.model; }
    CleanupFlow flow() { return CleanupFlow(model_, services_); }
    void letFirstAnswer() {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }
    // Runs the loop until no task of the flow is left.
    void settle() {
        loop_.runUntil([this] { return alive_.use_count() == 2; });  // alive_ and services_
    }
    std::vector<std::string> shownPaths() {
        std::vector<std::string> out;
        if (model().appDataRemovalPlan) {
            for (const auto& entry : model().appDataRemovalPlan->entries) {
                out.push_back(entry.url);
            }
        }
        return out;
    }
    std::vector<bool> pickerButtonsEnabled() {
        const ui::Node picker = AppDataLeftovers::picker(model(), flow());
        std::vector<bool> out;
        for (const auto& found : ui::Query(picker).findAll([](const ui::Node& node) {
                 return node.kind == ui::Kind::button && node.text == "Clean\u2026";
             })) {
            out.push_back(found.enabled());
        }
        return out;
    }
    static bool all(const std::vector<bool>& values, bool value) {
        return !values.empty() &&
               std::all_of(values.begin(), values.end(), [value](bool v) { return v == value; });
    }

    testing::TempHome home_;
    rt::MainRunLoop loop_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    testing::RecordingDashboard dashboard_;
    std::shared_ptr<ScanDashboardModel> model_;
    CleanupServices services_;
    std::promise<void> release_;
    std::shared_future<void> firstMayAnswer_ = release_.get_future().share();
    bool released_ = false;
    std::vector<std::string> runningChecks_;
};

TEST_F(AppDataLeftoversTest, OnlyTheNewestPreparationIsShownAndConfirmed) {
    const std::string first = home_.path(".ollama");
    const std::string second = home_.path(".gemini");
    EXPECT_TRUE(all(pickerButtonsEnabled(), true));

    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kFirst));
    // While a plan is measured no "Clean…" can start another, and the
    // program's end waits for it.
    EXPECT_TRUE(all(pickerButtonsEnabled(), false));
    EXPECT_FALSE(rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)));
    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond));
    loop_.runUntil([this] { return model().showingAppDataRemoval; });
    EXPECT_EQ(model().appDataProduct->id, kSecond);
    EXPECT_THAT(shownPaths(), ElementsAre(second));
    EXPECT_TRUE(all(pickerButtonsEnabled(), true));

    // The first product's plan answers last and changes nothing.
    letFirstAnswer();
    settle();
    EXPECT_TRUE(rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)));
    EXPECT_EQ(model().appDataProduct->id, kSecond);
    EXPECT_THAT(shownPaths(), ElementsAre(second));
    {
        const ui::Node sheet = AppDataLeftovers::review(model(), flow());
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
    runningChecks_.clear();
    {
        const ui::Node sheet = AppDataLeftovers::review(model(), flow());
        ASSERT_TRUE(ui::Query(sheet).press("Move listed data to Trash"));
    }
    // Checked once more at the confirmation, for the product of the plan.
    EXPECT_THAT(runningChecks_, ElementsAre(kSecond, kSecond));
    loop_.runUntil([this] { return model().showingCleanResult() && !model().cleaning(); });
    EXPECT_TRUE(fs::exists(first + "/models/blob"));
    EXPECT_FALSE(fs::exists(second));
    const auto records = LinuxCleanHistory::load(home_.home());
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::string> cleaned;
    for (const auto& item : records[0].items) {
        cleaned.push_back(item.originalPath);
    }
    EXPECT_THAT(cleaned, ElementsAre(second));
}

TEST_F(AppDataLeftoversTest, NothingStartsBeforeTheLaunchAndNoPlanRunsUnderAnotherName) {
    letFirstAnswer();
    model().scan.launched = false;
    EXPECT_TRUE(all(pickerButtonsEnabled(), false));
    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond));
    EXPECT_FALSE(model().appDataPlanning);
    EXPECT_FALSE(model().appDataProduct);

    // A plan made for another product than the one shown is never run.
    model().scan.launched = true;
    model().appDataProduct = product(kFirst);
    model().appDataRemovalPlan = LinuxCleanup::appDataPlan(kSecond, home_.home(), {});
    model().appDataRemovalPlanProductID = kSecond;
    model().appDataRemovalConfirmation = AppDataLeftovers::kConfirmation;
    model().showingAppDataRemoval = true;
    ASSERT_FALSE(model().appDataRemovalPlan->entries.empty());
    AppDataLeftovers::confirmAppDataRemoval(flow());
    EXPECT_FALSE(model().cleaning());
    EXPECT_TRUE(model().showingAppDataRemoval);
    EXPECT_TRUE(fs::exists(home_.path(".gemini")));

    // Closing the review forgets a plan still being measured.
    AppDataLeftovers::removalDismissed(flow());
    model().showingAppDataRemoval = false;
    AppDataLeftovers::prepareAppDataRemoval(flow(), product(kSecond));
    AppDataLeftovers::removalDismissed(flow());
    settle();
    EXPECT_FALSE(model().showingAppDataRemoval);
    EXPECT_FALSE(model().appDataRemovalPlan);
}

}  // namespace
}  // namespace quorvel
