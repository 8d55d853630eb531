/*
 * Drives hosts on a run loop that the tests turn by hand, and checks when renders happen and what
 * they set off. Most tests change a field or act on the tree through a query, see that nothing has
 * rendered yet, then drain the loop and look at the new tree. Others count appearances, tasks and
 * observer calls, or read the log of a presenter that records what the host asks of it. Fields
 * need a host to be built and the bodies read the fields, so a test creates both before its first
 * render.
 */
#include "desktop/ui/Host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/Field.hpp"
#include "desktop/ui/Query.hpp"
#include "desktop/ui/Setting.hpp"
#include "platform/rt/MainRunLoop.hpp"

namespace quorvel::ui {
namespace {

using namespace std::chrono_literals;

// The loop is also set as the process-wide main executor for the length of a test. As a member it
// outlives the hosts that the test bodies create.
class HostTest : public testing::Test {
protected:
    void SetUp() override { rt::setMainExecutor(&loop); }
    // The loop is destroyed with the fixture, so the global must not go on pointing at it.
    void TearDown() override { rt::setMainExecutor(nullptr); }
    // Runs every turn that is due now, as the main loop would.
    void drain() {
        // Repeats because a turn can post another: a dismiss action that sets a field, for
        // instance, asks for one more render.
        while (loop.runOnePass() > 0) {
        }
    }
    rt::MainRunLoop loop;
};

TEST_F(HostTest, ManyChangesInOneTurnRenderOnce) {
    // Empty until the host it needs exists. The body reads it by reference and is first called by
    // render(), when it has been filled.
    std::unique_ptr<Field<int>> count;
    Host host(loop, [&] { return text(std::to_string(count->get())); });
    count = std::make_unique<Field<int>>(host, 0);
    host.render();
    EXPECT_EQ(host.renderCount(), 1u);

    // The first change schedules a render and the next two find it scheduled, so the count goes
    // from 1 to 2 and the text straight from 0 to 3.
    count->set(1);
    count->set(2);
    count->set(3);
    EXPECT_EQ(host.renderCount(), 1u);  // never inside the setter
    EXPECT_TRUE(host.renderPending());
    drain();
    EXPECT_EQ(host.renderCount(), 2u);
    EXPECT_THAT(Query(host.tree()).texts(), testing::ElementsAre("3"));

    count->set(3);  // the same value asks for nothing
    drain();
    EXPECT_EQ(host.renderCount(), 2u);
}

// The bridge's walk is asked for while the model changes, before the render
// that shows the change is asked for: it still runs after that render.
TEST_F(HostTest, TheAfterRenderHookFollowsTheRenderOfItsTurn) {
    std::unique_ptr<Field<int>> count;
    Host host(loop, [&] { return text(std::to_string(count->get())); });
    count = std::make_unique<Field<int>>(host, 0);
    std::vector<std::string> seen;
    host.setAfterRender([&] { seen.push_back(Query(host.tree()).texts().at(0)); });
    host.render();
    EXPECT_TRUE(seen.empty());  // nothing asked for it

    // Both asks come before the change, so their shared closure runs first, sees the render
    // pending and leaves the hook to it. The hook therefore runs once and reads "1", not the old
    // "0".
    host.askAfterRender();
    host.askAfterRender();
    count->set(1);
    drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"1"}));

    // Asked for with no render to follow: on a turn of its own.
    host.askAfterRender();
    EXPECT_EQ(seen.size(), 1u);
    drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "1"}));

    // Asked through the link of a host that went: nothing.
    auto link = host.link();
    auto gone = std::make_unique<Host>(loop, [] { return text("x"); });
    auto goneLink = gone->link();
    gone->setAfterRender([&] { seen.push_back("gone"); });
    gone.reset();
    // This link's host is gone, so nothing is posted; the ask through the living host's link below
    // adds the third entry.
    goneLink->askAfterRender();
    link->askAfterRender();
    drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "1", "1"}));
}

TEST_F(HostTest, AFieldOutlivingItsHostAsksNothingOfIt) {
    auto host = std::make_unique<Host>(loop, [] { return text("x"); });
    Field<int> field(*host, 0);
    host->render();
    field.set(1);
    // The render asked for by set(1) is still queued at this point.
    host.reset();
    // The field shares ownership of the link, so the call is valid and finds no host to ask.
    field.set(2);
    drain();  // the posted render finds no host
}

// Keys as the program declares its own.
constexpr SettingKey<bool> kHallOfShame{"showHallOfShame", true};
constexpr SettingKey<std::string> kFontSize{"fontSizePreference", "medium"};

// A window with a settings-bound toggle, as every window of the program binds
// its settings.
struct SettingsWindow {
    // host is declared before the settings because they are built from it. Its lambda reads them,
    // so nothing may render before the constructor is done.
    SettingsWindow(rt::MainRunLoop& loop, SettingsStore& store)
        : host(loop, [this] { return body(); }),
          hallOfShame(host, store, kHallOfShame),
          fontSize(host, store, kFontSize) {}
    Node body() {
        return column({toggle("Show storage leaders", hallOfShame.binding()),
                       when(hallOfShame.get(), text("Storage leaders")), text(fontSize.get())});
    }
    Host host;
    Setting<bool> hallOfShame;
    Setting<std::string> fontSize;
};

TEST_F(HostTest, AWriteInOneWindowRendersEveryWindowBoundToTheKey) {
    std::string folder = std::filesystem::temp_directory_path() / "quorvel-host-XXXXXX";
    // mkdtemp writes the real name over the X's in folder, so the path is complete only after this
    // call.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    SettingsStore store(folder + "/settings.json");
    SettingsWindow first(loop, store), second(loop, store);
    first.host.render();
    second.host.render();
    // Absent keys read as their defaults.
    EXPECT_THAT(Query(second.host.tree()).texts(),
                testing::ElementsAre("Show storage leaders", "Storage leaders", "medium"));

    EXPECT_TRUE(Query(first.host.tree()).setToggle("Show storage leaders", false));
    // Nothing touched the second window itself: the write to the shared store is what asked its
    // host.
    EXPECT_TRUE(second.host.renderPending());
    drain();
    // One opening render and one for the write.
    EXPECT_EQ(second.host.renderCount(), 2u);
    EXPECT_FALSE(Query(second.host.tree()).showsText("Storage leaders"));
    EXPECT_FALSE(Query(second.host.tree()).findControl("Show storage leaders")->node->on);

    first.fontSize.set("large");
    drain();
    EXPECT_TRUE(Query(second.host.tree()).showsText("large"));
    EXPECT_EQ(store.value(kFontSize), "large");
    std::filesystem::remove_all(folder);
}

TEST_F(HostTest, ChangeObserversAreSilentForTheInitialValue) {
    std::unique_ptr<Field<int>> count;
    std::vector<int> seen;
    Host host(loop, [&] {
        return column({text("counter")}).onChange(count->get(), [&](const int& v) {
            seen.push_back(v);
        });
    });
    count = std::make_unique<Field<int>>(host, 5);
    host.render();
    // A second render with the value still 5: the observer has something to compare with now, and
    // must stay silent.
    host.render();
    EXPECT_TRUE(seen.empty());
    count->set(6);
    drain();
    EXPECT_THAT(seen, testing::ElementsAre(6));
    // The baseline moved to 6 with the last render, so the same change is not reported twice.
    host.render();
    EXPECT_THAT(seen, testing::ElementsAre(6));
}

// The token is taken by value so that the coroutine keeps its own copy. The two pointers have to
// stay valid until it ends.
rt::Task<void> waitForCancel(rt::CancellationToken token, int* finished, bool* cancelled) {
    // An hour is far longer than the test, so what ends the sleep is the cancelling.
    auto sleep = rt::sleepFor(1h, std::move(token));
    bool fullTime = co_await sleep;
    *cancelled = !fullTime;
    // Counted last, so whoever sees the new count also sees the cancelled flag.
    ++*finished;
}

TEST_F(HostTest, AViewTaskStartsOnAppearanceAndIsCancelledWhenItsContentGoes) {
    std::unique_ptr<Field<bool>> shown;
    int appeared = 0, disappeared = 0, finished = 0;
    bool cancelled = false;
    Host host(loop, [&] {
        return column({when(shown->get(), text("loop")
                                              .onAppear([&] { ++appeared; })
                                              .onDisappear([&] { ++disappeared; })
                                              .task([&](rt::CancellationToken token) {
                                                  return waitForCancel(token, &finished,
                                                                       &cancelled);
                                              })),
                       text("always")});
    });
    shown = std::make_unique<Field<bool>>(host, true);
    host.render();
    // The text keeps its path in this render, so it neither appears again nor starts a second
    // task.
    host.render();
    EXPECT_EQ(appeared, 1);
    drain();
    EXPECT_EQ(finished, 0);

    shown->set(false);
    drain();
    EXPECT_EQ(disappeared, 1);
    // Turns the loop until the coroutine has come back from its cancelled sleep and finished.
    loop.runUntil([&] { return finished == 1; });
    EXPECT_TRUE(cancelled);

    shown->set(true);  // back again: appears and starts afresh
    drain();
    EXPECT_EQ(appeared, 2);
    // Ends the second task too, before the locals it points to go out of scope.
    shown->set(false);
    drain();
    loop.runUntil([&] { return finished == 2; });
}

// Writes down the presenter calls in order and keeps the close callback by id, so that a test can
// play the user closing a sheet.
class RecordingPresenter : public SheetPresenter {
public:
    std::vector<std::string> log;
    std::map<std::string, std::function<void()>> closers;
    void present(const std::string& id, const std::string& parentId, const Node& content,
                 std::function<void()> closedByUser) override {
        // The first text stands for the content in the log, so a sheet presented here needs at
        // least one.
        log.push_back("present " + id + (parentId.empty() ? "" : " in " + parentId) + " " +
                      Query(content).texts().front());
        closers[id] = std::move(closedByUser);
    }
    void update(const std::string& id, const Node&) override { log.push_back("update " + id); }
    void dismiss(const std::string& id) override { log.push_back("dismiss " + id); }
};

// A window whose sheet can open a second one from its own content. The presenter is declared
// before the host and so destroyed after it, which the host's destructor needs to dismiss open
// sheets. The fields come after the host because they are built from it.
struct SheetWindow {
    explicit SheetWindow(rt::MainRunLoop& loop) : host(loop, [this] { return body(); }) {
        host.setSheetPresenter(&presenter);
    }
    Node body() {
        return column({button("Review", [this] { showing.set(true); })})
            .sheet(
                showing.binding(),
                [this] {
                    return column({text("Review"), button("Cancel", [this] { showing.set(false); }),
                                   button("Details", [this] { details.set(true); })})
                        .sheet(
                            details.binding(), [] { return column({text("Details")}); },
                            [this] { ++detailsDismissed; });
                },
                [this] {
                    // Records the value at the time the action runs, which shows whether other
                    // changes of that turn came before it. The reset that follows asks for another
                    // render.
                    dismissedWithPending.push_back(pending.get());
                    pending.set(0);
                });
    }
    RecordingPresenter presenter;
    Host host;
    Field<bool> showing{host, false};
    Field<bool> details{host, false};
    Field<int> pending{host, 0};
    std::vector<int> dismissedWithPending;
    int detailsDismissed = 0;
};

TEST_F(HostTest, ADismissActionRunsOncePerPresentationInTheRenderAfterTheBoolTurnsFalse) {
    enum class Close { button, user, escape };
    for (Close how : {Close::button, Close::user, Close::escape}) {
        SheetWindow window(loop);
        window.host.render();
        EXPECT_TRUE(Query(window.host.tree()).press("Review"));
        drain();
        ASSERT_EQ(window.host.presentedSheets().size(), 1u);
        const std::string id = window.host.presentedSheets()[0]->id;
        // A change that has nothing to do with the sheet: the open sheet is updated, not presented
        // again.
        window.pending.set(3);
        drain();
        EXPECT_THAT(window.presenter.log,
                    testing::ElementsAre("present " + id + " Review", "update " + id));

        if (how == Close::button) {
            EXPECT_TRUE(Query(window.host.sheet(id)->content).press("Cancel"));
        } else {
            // The window's close control and Escape both report a user close.
            window.presenter.closers[id]();
        }
        // The dismissal waits for the render, so it reads this 7 and not the 3 that was there when
        // the sheet was closed.
        window.pending.set(7);  // a second change lands in the same turn
        EXPECT_TRUE(window.dismissedWithPending.empty());
        drain();
        EXPECT_THAT(window.dismissedWithPending, testing::ElementsAre(7));
        EXPECT_EQ(window.presenter.log.back(), "dismiss " + id);
        EXPECT_TRUE(window.host.presentedSheets().empty());
        // The sheet has left the host's list, so a further render has nothing to retire and the
        // action does not run again.
        window.host.render();
        EXPECT_EQ(window.dismissedWithPending.size(), 1u);

        // A second presentation has its own dismissal.
        EXPECT_TRUE(Query(window.host.tree()).press("Review"));
        drain();
        // The id comes from the node's path, so the second presentation has the same one and its
        // callback has replaced the first.
        window.presenter.closers[id]();
        drain();
        EXPECT_EQ(window.dismissedWithPending.size(), 2u);
    }
}

TEST_F(HostTest, NestedSheetsNameTheirParentAndGoInnermostFirst) {
    SheetWindow window(loop);
    window.host.render();
    Query(window.host.tree()).press("Review");
    drain();
    std::string outer = window.host.presentedSheets()[0]->id;
    Query(window.host.sheet(outer)->content).press("Details");
    drain();
    ASSERT_EQ(window.host.presentedSheets().size(), 2u);
    const Host::PresentedSheet* inner = window.host.presentedSheets()[1];
    EXPECT_EQ(inner->parentId, outer);
    EXPECT_THAT(Query(inner->content).texts(), testing::ElementsAre("Details"));
    EXPECT_EQ(window.presenter.log.back(), "present " + inner->id + " in " + outer + " Details");
    // Copied because inner points into the host's list, which the next render replaces.
    const std::string innerId = inner->id;

    window.presenter.log.clear();
    // Turns only the outer Bool false. The inner sheet goes because the content it is attached to
    // is no longer built, while its own Bool is still true.
    Query(window.host.sheet(outer)->content).press("Cancel");
    drain();
    EXPECT_THAT(window.presenter.log,
                testing::ElementsAre("dismiss " + innerId, "dismiss " + outer));
    // The inner sheet's node is gone from the new tree, so this is the action it was shown with.
    EXPECT_EQ(window.detailsDismissed, 1);
    EXPECT_EQ(window.dismissedWithPending.size(), 1u);
    // The inner sheet went with its parent, so it does not come back with it.
    EXPECT_FALSE(window.details.get());
    Query(window.host.tree()).press("Review");
    drain();
    EXPECT_EQ(window.host.presentedSheets().size(), 1u);
}

TEST_F(HostTest, AnAlertShowsWhileItsBoolIsTrueAndItsAnswerTurnsItOff) {
    // Adds the alert calls, which do nothing by default, to the recorder. The object is created
    // before the host so that it outlives it.
    struct AlertPresenter : RecordingPresenter {
        std::function<void(int)> answer;
        void presentAlert(const std::string& id, const std::string&, const std::string& title,
                          const std::vector<std::string>& actions,
                          std::function<void(int)> answered) override {
            // Logs the number of actions, so the log entry further down ends in 2.
            log.push_back("alert " + id + " " + title + " " + std::to_string(actions.size()));
            answer = std::move(answered);
        }
        void dismissAlert(const std::string& id) override { log.push_back("dismiss " + id); }
    } presenter;
    std::unique_ptr<Field<bool>> asking;
    std::vector<std::pair<int, bool>> answers;  // the answer, and the Bool when it came
    Host host(loop, [&] {
        return column({text("Window")})
            .alert(asking->binding(), "Remove it?", {"Cancel", "Remove"},
                   [&](int index) { answers.emplace_back(index, asking->get()); });
    });
    asking = std::make_unique<Field<bool>>(host, false);
    host.setSheetPresenter(&presenter);
    host.render();
    EXPECT_TRUE(host.presentedAlerts().empty());
    asking->set(true);
    drain();
    ASSERT_EQ(host.presentedAlerts().size(), 1u);
    const std::string id = host.presentedAlerts()[0]->id;
    EXPECT_THAT(host.presentedAlerts()[0]->actions, testing::ElementsAre("Cancel", "Remove"));
    EXPECT_THAT(presenter.log, testing::ElementsAre("alert " + id + " Remove it? 2"));
    host.render();  // shown once however often it renders
    EXPECT_EQ(presenter.log.size(), 1u);

    presenter.answer(1);
    // No turn has run since the answer: the Bool is turned off within the call and before the
    // callback, so the pair holds false already.
    EXPECT_THAT(answers, testing::ElementsAre(std::make_pair(1, false)));
    drain();
    EXPECT_TRUE(host.presentedAlerts().empty());
    // The host dismisses the alert in the next render although the answer came through the
    // presenter itself.
    EXPECT_EQ(presenter.log.back(), "dismiss " + id);

    // The program takes it away itself.
    asking->set(true);
    drain();
    asking->set(false);
    drain();
    EXPECT_EQ(presenter.log.back(), "dismiss " + id);
    // Still the one answer from before: an alert that the program takes away is dismissed without
    // an answer.
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(HostTest, TwoWayTextAndBoolBindings) {
    std::unique_ptr<Field<std::string>> name;
    std::unique_ptr<Field<bool>> agreed;
    Host host(loop, [&] {
        return column({textField("Folder name", name->binding()),
                       checkbox("Agree", agreed->binding()).disabled(name->get().empty()),
                       text("name=" + name->get())});
    });
    // The empty name is what disables the checkbox in the first render.
    name = std::make_unique<Field<std::string>>(host, "");
    agreed = std::make_unique<Field<bool>>(host, false);
    host.render();
    EXPECT_FALSE(Query(host.tree()).setToggle("Agree", true));  // disabled
    EXPECT_TRUE(Query(host.tree()).enterText("Folder name", "cache"));
    // The text goes into the field at once, but the checkbox is enabled only in the tree that this
    // render builds.
    drain();
    EXPECT_TRUE(Query(host.tree()).showsText("name=cache"));
    EXPECT_EQ(Query(host.tree()).findControl("Folder name")->node->value, "cache");
    EXPECT_TRUE(Query(host.tree()).setToggle("Agree", true));
    // The field has changed before a render, while the node shows it only after the drain below.
    // That is why the tree is queried anew each time.
    EXPECT_TRUE(agreed->get());
    drain();
    EXPECT_TRUE(Query(host.tree()).findControl("Agree")->node->on);
}

}  // namespace
}  // namespace quorvel::ui
