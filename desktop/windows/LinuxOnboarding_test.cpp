/*
 * Drives the first-run window as a user would and checks both the screen and the files left
 * behind. The fixture renders a real LinuxOnboarding on a main run loop, with its settings store
 * and cleaning mode over a temporary home. Tests look labels up in the rendered tree, press them,
 * let settle() run the loop until writes and renders are done, then compare the tree with the
 * setting, the panel file and the automation file. Failures are produced by putting a symbolic
 * link where one of those files belongs.
 */
#include "desktop/windows/LinuxOnboarding.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/automation/LinuxPanelPreferences.hpp"
#include "linux/automation/LinuxStateFiles.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Members are destroyed in reverse order, so the home, loop and store declared first outlive the
// view that uses them.
class OnboardingTest : public ::testing::Test {
protected:
    // Takes the same store as the view, as the window's constructor requires; a second store would
    // leave the ticks and the written mode apart.
    static std::shared_ptr<LinuxCleaningMode> modeOver(SettingsStore& store,
                                                       const std::string& home) {
        return std::make_shared<LinuxCleaningMode>(store, LinuxCleaningMode::Services::live(home));
    }
    // The executor is set before the view exists, and one render is done here, so each test starts
    // with a built first page.
    void SetUp() override {
        rt::setMainExecutor(&loop);
        store = std::make_unique<SettingsStore>(home.path("settings/settings.json"));
        view = std::make_unique<LinuxOnboarding>(
            loop, *store, modeOver(*store, home.home()),
            LinuxOnboarding::Hooks{[this] { ++dismissed; }, [this] { ++decorationsHidden; },
                                   [this] { ++scrollResets; }});
        view->host().render();
    }
    // The view goes while its executor is still set, and the pointer to loop is cleared before
    // loop itself is destroyed.
    void TearDown() override {
        view.reset();
        rt::setMainExecutor(nullptr);
    }

    // Runs the main loop until every queued choice is written and rendered.
    void settle() {
        // Both conditions are needed: the last write clears its flag just after setting the error
        // text, and the render that follows may still be waiting.
        loop.runUntil([&] { return !view->savingCleaningMode() && !view->host().renderPending(); });
    }
    // Looks at the tree as it stands now, so tests ask again after a press to see its effect.
    ui::Query screen() const { return ui::Query(view->host().tree()); }
    // Tells whether a button was pressed. The loop is run either way.
    bool press(const std::string& label) {
        bool pressed = screen().press(label);
        settle();
        return pressed;
    }

    // Presses the choice button, marked or not.
    bool choose(bool moveToTrash) {
        // The chosen mode carries a tick in its label. With Trash selected, choose(true) misses
        // the plain label and then presses the ticked one.
        const char* label = moveToTrash ? "Move files to Trash" : "Delete permanently";
        return press(label) || press(std::string("✓  ") + label);
    }

    std::string configFile(const std::string& name) const {
        return LinuxStateFiles::configHome(home.home()) + "/quorvel-linux/" + name;
    }
    std::optional<bool> automationMoveToTrash() const { return automationMoveToTrash(home.home()); }
    // Gives nullopt both when the settings do not load and when they hold no choice, so a
    // comparison with true or false fails in either case.
    static std::optional<bool> automationMoveToTrash(const std::string& home) {
        auto settings = LinuxAutomationPreferences::load(home);
        return settings ? settings->projectMoveToTrash : std::nullopt;
    }
    std::optional<bool> panelFileMoveToTrash() const { return panelFileMoveToTrash(home.home()); }
    // A file that cannot be read gives nullopt, while one without the key makes at() throw and
    // fails the test.
    static std::optional<bool> panelFileMoveToTrash(const std::string& home) {
        auto text = LinuxStateFiles::readRegularFile(LinuxPanelPreferences::file(home));
        if (!text) {
            return std::nullopt;
        }
        return nlohmann::json::parse(*text).at("moveToTrash").get<bool>();
    }

    testing::TempHome home;
    rt::MainRunLoop loop;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<LinuxOnboarding> view;
    int dismissed = 0, decorationsHidden = 0, scrollResets = 0;
};

TEST_F(OnboardingTest, PagesShowTheirTextsAndNavigation) {
    // The single render in SetUp has already shown the content once.
    EXPECT_EQ(decorationsHidden, 1);
    auto first = screen();
    EXPECT_TRUE(first.showsText("1 of 2"));
    EXPECT_TRUE(first.showsText("Reclaim space from your dev tools"));
    EXPECT_TRUE(first.showsText("Lives in the top bar"));
    EXPECT_TRUE(first.showsText("Private by design"));
    EXPECT_TRUE(first.showsText("✦  Quick Clean Safe"));
    EXPECT_TRUE(first.findButton("Next"));
    EXPECT_FALSE(first.findButton("‹  Back"));
    EXPECT_FALSE(first.findButton("Get Started"));
    // The temporary home holds neither marker file, so the sign-out note must be absent.
    EXPECT_THAT(first.texts(), Not(Contains(HasSubstr("GNOME will load"))));
    // The current page's mark comes first on the first page.
    auto marks = first.findAll([](const ui::Node& node) {
        return node.kind == ui::Kind::text && (node.text == "━━" || node.text == "●");
    });
    // An ASSERT, since the next line indexes the list.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].text(), "━━");

    EXPECT_TRUE(press("Next"));
    EXPECT_EQ(view->page(), LinuxOnboarding::riskSlide);
    EXPECT_EQ(scrollResets, 1);
    auto second = screen();
    EXPECT_TRUE(second.showsText("2 of 2"));
    EXPECT_TRUE(second.showsText("Every category has a risk level"));
    for (const char* title : {"Safe", "Warning", "Danger", "Protected", "FILESYSTEM CLEANING"}) {
        EXPECT_TRUE(second.showsText(title)) << title;
    }
    EXPECT_TRUE(second.findButton("✓  Move files to Trash"));
    EXPECT_TRUE(second.findButton("Delete permanently"));
    EXPECT_TRUE(second.findButton("‹  Back"));
    EXPECT_TRUE(second.findButton("Get Started"));
    EXPECT_FALSE(second.findButton("Next"));

    EXPECT_TRUE(press("‹  Back"));
    EXPECT_EQ(view->page(), LinuxOnboarding::welcomeSlide);
    EXPECT_EQ(scrollResets, 2);
    EXPECT_EQ(decorationsHidden, 1);  // once per showing, not per render
}

TEST_F(OnboardingTest, EitherPanelMarkerShowsTheSessionNote) {
    for (const char* marker :
         {"gnome-panel-session-restart-needed", "gnome-panel-update-pending"}) {
        // write() takes a path relative to the home, so the home's own length and one slash are
        // cut off: with a home of /tmp/h, the first 7 characters go. The explicit render is needed
        // because the window does not watch these files.
        home.write(configFile(marker).substr(home.home().size() + 1), "");
        view->host().render();
        EXPECT_THAT(screen().texts(), Contains(HasSubstr("GNOME will load the new top-bar panel")))
            << marker;
        // Removed so the second marker has to bring up the note by itself.
        std::filesystem::remove(configFile(marker));
    }
}

TEST_F(OnboardingTest, FinishingFromEitherControlRecordsTheGuideAsSeen) {
    // The close glyph is a tap target, not a button.
    EXPECT_FALSE(screen().findButton("×"));
    // Calls the tap handler directly, as press() looks for buttons. A missing glyph or handler
    // returns false and fails the check.
    auto tapClose = [&] {
        auto close = screen().findText("×");
        if (!close || !close->node->gestures.tap) {
            return false;
        }
        close->node->gestures.tap();
        settle();
        return true;
    };
    for (const char* control : {"×", "Get Started"}) {
        // Flag and counter are put back so the second control cannot pass on what the first one
        // did.
        store->set(settings::linuxHasSeenOnboarding, false);
        dismissed = 0;
        const bool tap = std::string(control) == "×";
        if (!tap) {
            // Get Started exists on the last page only. The first round left the window on page
            // one, because the dismiss hook here merely counts.
            press("Next");
        }
        EXPECT_TRUE(tap ? tapClose() : press(control)) << control;
        EXPECT_TRUE(store->value(settings::linuxHasSeenOnboarding)) << control;
        EXPECT_EQ(dismissed, 1) << control;
    }
}

TEST_F(OnboardingTest, ClosingAnotherWayLeavesTheGuideUnseen) {
    press("Next");
    // Destroying the window stands for any closing that does not go through finish().
    view.reset();
    EXPECT_FALSE(store->value(settings::linuxHasSeenOnboarding));
}

// Each choice reaches the setting, the panel file and the automation mirror,
// whichever order the user picks them in.
TEST_F(OnboardingTest, ModeChoicesReachBothFilesInEitherOrder) {
    press("Next");
    // Trash then permanent, then permanent then Trash from a fresh home.
    for (bool trashFirst : {true, false}) {
        testing::TempHome fresh;
        SettingsStore freshStore(fresh.path("settings/settings.json"));
        // The new view refers to the loop's own store, so it is reset at the end of each round,
        // before that store goes out of scope. Its empty hooks also take page changes through the
        // untested-hook path.
        view = std::make_unique<LinuxOnboarding>(
            loop, freshStore, modeOver(freshStore, fresh.home()), LinuxOnboarding::Hooks{});
        view->host().render();
        press("Next");
        // The first round presses Trash, already ticked in a fresh home, then permanent; the
        // second goes the other way round.
        for (bool mode : {trashFirst, !trashFirst}) {
            SCOPED_TRACE(std::string(trashFirst ? "Trash first, " : "permanent first, ") +
                         (mode ? "Trash" : "permanent"));
            ASSERT_TRUE(choose(mode));
            EXPECT_EQ(freshStore.value(settings::moveToTrash), mode);
            EXPECT_EQ(panelFileMoveToTrash(fresh.home()), mode);
            EXPECT_EQ(automationMoveToTrash(fresh.home()), mode);
            EXPECT_TRUE(
                screen().findButton(mode ? "✓  Move files to Trash" : "Move files to Trash"));
            EXPECT_TRUE(screen().findButton(mode ? "Delete permanently" : "✓  Delete permanently"));
            EXPECT_EQ(view->preferenceError(), "");
        }
        view.reset();
    }
}

TEST_F(OnboardingTest, QuickPressesEndOnTheLastChoice) {
    press("Next");
    // Pressing through one query skips settle(), so all three presses land before the loop runs.
    // The ticks have not moved yet, which is why Trash is pressed by its ticked label.
    auto controls = screen();
    controls.press("Delete permanently");
    controls.press("✓  Move files to Trash");
    controls.press("Delete permanently");
    settle();
    EXPECT_FALSE(store->value(settings::moveToTrash));
    EXPECT_EQ(panelFileMoveToTrash(), false);
    EXPECT_EQ(automationMoveToTrash(), false);
}

TEST_F(OnboardingTest, APanelThatCannotBeWrittenKeepsTrashAndSaysSo) {
    press("Next");
    // A first successful write stores permanent deletion, so the later return to Trash is a
    // visible change and not just the default.
    choose(false);
    ASSERT_FALSE(store->value(settings::moveToTrash));
    // A link in place of the panel file is refused.
    std::filesystem::remove(LinuxPanelPreferences::file(home.home()));
    std::filesystem::create_symlink(home.path("elsewhere.json"),
                                    LinuxPanelPreferences::file(home.home()));

    choose(false);
    EXPECT_TRUE(store->value(settings::moveToTrash));
    EXPECT_EQ(automationMoveToTrash(), true);  // the mirror follows the setting
    EXPECT_TRUE(screen().findButton("✓  Move files to Trash"));
    EXPECT_TRUE(screen().findButton("Delete permanently"));
    EXPECT_THAT(view->preferenceError(),
                ::testing::StartsWith("Could not save the cleaning mode for the top-bar panel; "
                                      "Trash remains selected: "));
    EXPECT_TRUE(screen().showsText(view->preferenceError()));
    // The write must not have gone through the link and created its target.
    EXPECT_FALSE(std::filesystem::exists(home.path("elsewhere.json")));

    // Pressing the selected choice again writes again and clears the line.
    std::filesystem::remove(LinuxPanelPreferences::file(home.home()));
    press("✓  Move files to Trash");
    EXPECT_EQ(view->preferenceError(), "");
    EXPECT_EQ(panelFileMoveToTrash(), true);
}

TEST_F(OnboardingTest, AMirrorThatCannotBeWrittenIsShownAndTheChoiceStays) {
    press("Next");
    LinuxAutomationPreferences::save({}, home.home());  // creates the folder
    // The name has to be free, since creating a link over an existing file fails.
    std::filesystem::remove(LinuxAutomationPreferences::file(home.home()));
    std::filesystem::create_symlink(home.path("elsewhere.json"),
                                    LinuxAutomationPreferences::file(home.home()));

    // Unlike a panel failure, a mirror failure leaves permanent deletion in force in the setting
    // and the panel file; only the message tells of it.
    press("Delete permanently");
    EXPECT_FALSE(store->value(settings::moveToTrash));
    EXPECT_EQ(panelFileMoveToTrash(), false);
    EXPECT_THAT(view->preferenceError(),
                ::testing::StartsWith("Could not save automation settings: "));
    EXPECT_TRUE(screen().findButton("✓  Delete permanently"));
    EXPECT_TRUE(screen().showsText(view->preferenceError()));
}

}  // namespace
}  // namespace quorvel
