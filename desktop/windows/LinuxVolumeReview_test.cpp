/*
 * Drives the real window without a screen, with fake docker and podman tools standing in for the
 * engines. The fixture gives the window a run loop as its main executor; tests press buttons and
 * type through the node tree, then let the loop turn until drawing, or the whole task, is done.
 * Results are read back from three places: the texts in the tree, the fake engine's own list of
 * removals, and the history saved in a temporary home. A press that starts a task must be followed
 * by settle() before its outcome is checked.
 */
#include "desktop/windows/LinuxVolumeReview.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/CleanupRecord.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The field is looked up by this text, so it must match the window's placeholder to the letter.
const std::string kPlaceholder = "Type DELETE VOLUMES to confirm exact selection";
const std::string kNothingFound = "No unused local volumes found.";

// docker and podman answer from files under state/<engine> (tests/support's
// fake engine).
class VolumeReview : public ::testing::Test {
protected:
    // The executor has to be set before open(), because the window's constructor asks for it.
    VolumeReview() : tools_(home_.root() + "/bin") {
        tools_.add("docker", docker_.script());
        tools_.add("podman", podman_.script());
        rt::setMainExecutor(&loop_);
    }
    // This body runs before the members are destroyed, so the executor is unset while loop_ still
    // exists.
    ~VolumeReview() override { rt::setMainExecutor(nullptr); }

    // Any name other than "docker" gives podman.
    const testing::FakeContainerEngine& engine(const std::string& name) const {
        return name == "docker" ? docker_ : podman_;
    }
    void volume(const std::string& engineName, const std::string& name) const {
        engine(engineName).volume(name);
    }
    // Each name ends in a line break, as in "alpha\ngamma\n", and an empty text means nothing was
    // removed.
    std::string removed(const std::string& engineName) const {
        std::string text;
        for (const std::string& name : engine(engineName).removed()) {
            text += name + "\n";
        }
        return text;
    }

    // The window as the table opens it: the first render, then every turn
    // until the running scan or removal has ended.
    void open() {
        review_ = std::make_unique<LinuxVolumeReview>();
        // The first render makes the window appear, which starts its scan.
        review_->host().render();
        settle();
    }
    // Both tests are needed: while a render is pending, the tree may still show the state from
    // before the task. The "Working…" label is on the remove button for as long as busy is set.
    void settle() {
        loop_.runUntil([this] {
            return !review_->host().renderPending() && !query().findButton("Working\u2026");
        });
    }
    ui::Query query() const { return ui::Query(review_->host().tree()); }
    // Waits only for the redraw, so a task the press started may still be running. A failed
    // assertion leaves this helper but not the test that called it.
    void press(const std::string& label) {
        ASSERT_TRUE(query().press(label)) << label;
        loop_.runUntil([this] { return !review_->host().renderPending(); });
    }
    // Replaces the field's whole text instead of adding to it.
    void type(const std::string& text) {
        ASSERT_TRUE(query().enterText(kPlaceholder, text));
        loop_.runUntil([this] { return !review_->host().renderPending(); });
    }
    // Found by name, since the label changes with the number of volumes chosen.
    bool removeEnabled() const { return query().findNamed("remove")->enabled(); }
    std::string removeLabel() const { return query().findNamed("remove")->text(); }
    void toggle(const std::string& id) {
        const auto button = query().findNamed("select " + id);
        ASSERT_TRUE(button && button->enabled()) << id;
        // The action is called directly and not through press(), so the assertion above has to
        // make sure that the button is enabled.
        button->node->action();
        loop_.runUntil([this] { return !review_->host().renderPending(); });
    }

    // The order matters: the tools and engines take their paths from home_, so it comes first. The
    // window comes last and so is destroyed first, ahead of the loop it runs on.
    testing::TempHome home_;
    testing::FakeToolFolder tools_;
    testing::FakeContainerEngine docker_{home_.root() + "/state/docker", "docker"};
    testing::FakeContainerEngine podman_{home_.root() + "/state/podman", "podman"};
    rt::MainRunLoop loop_;
    std::unique_ptr<LinuxVolumeReview> review_;
};

TEST_F(VolumeReview, ShowingListsDockerVolumesAndAnEngineButtonSwitches) {
    volume("docker", "alpha");
    volume("docker", "beta");
    volume("podman", "pgdata");
    open();
    const auto texts = query().texts();
    // The state holds "docker" in lower case; the capital comes from the window.
    EXPECT_THAT(texts, ::testing::Contains(
                           "Docker \u00B7 no bytes are counted as reclaimed before removal"));
    EXPECT_THAT(texts, ::testing::Contains("alpha"));
    EXPECT_THAT(texts, ::testing::Contains("beta"));
    EXPECT_THAT(texts, ::testing::Contains("local \u00B7 created 2026-01-02T03:04:05Z"));
    EXPECT_FALSE(query().showsText(kNothingFound));
    EXPECT_EQ(query().findNamed("select docker.alpha")->text(), "\u25CB");  // nothing chosen
    EXPECT_EQ(removeLabel(), "Permanently remove 0 selected volumes");
    EXPECT_FALSE(removeEnabled());

    // A choice and a phrase are put in place so that the switch of engine has something to clear.
    toggle("docker.alpha");
    type("DELETE VOLUMES");
    ASSERT_TRUE(query().press("Podman"));
    // At once: busy, nothing chosen, nothing typed; the old list stays meanwhile.
    loop_.runUntil([this] { return !review_->host().renderPending(); });
    // The name changes before the scan ends, because the button sets the engine first.
    EXPECT_THAT(
        query().texts(),
        ::testing::Contains("Podman \u00B7 no bytes are counted as reclaimed before removal"));
    // A disabled Rescan shows that the scan is still running.
    EXPECT_FALSE(query().findButton("Rescan")->enabled());
    settle();
    EXPECT_TRUE(query().showsText("pgdata"));
    EXPECT_FALSE(query().showsText("alpha"));
    // A phrase typed for a docker volume must not carry over to podman's list.
    EXPECT_EQ(query().findControl(kPlaceholder)->node->value, "");
    EXPECT_EQ(removeLabel(), "Permanently remove 0 selected volumes");
}

TEST_F(VolumeReview, RemoveWaitsForTheExactPhraseAfterEverySelectionChange) {
    volume("docker", "alpha");
    volume("docker", "beta");
    open();
    toggle("docker.alpha");
    EXPECT_EQ(query().findNamed("select docker.alpha")->text(), "\u2713");
    EXPECT_EQ(removeLabel(), "Permanently remove 1 selected volumes");
    // Wrong case, a space before, a space after, a doubled space, half the phrase and nothing at
    // all: the comparison must refuse each one.
    for (const char* typed : {"delete volumes", " DELETE VOLUMES", "DELETE VOLUMES ",
                              "DELETE  VOLUMES", "DELETE", ""}) {
        type(typed);
        EXPECT_FALSE(removeEnabled()) << '"' << typed << '"';
    }
    type("DELETE VOLUMES");
    EXPECT_TRUE(removeEnabled());

    toggle("docker.beta");  // a new selection must be confirmed again
    EXPECT_EQ(query().findControl(kPlaceholder)->node->value, "");
    EXPECT_EQ(removeLabel(), "Permanently remove 2 selected volumes");
    EXPECT_FALSE(removeEnabled());
    // The remove button was never pressed, so the engine must have been asked to remove nothing.
    EXPECT_EQ(removed("docker"), "");
}

TEST_F(VolumeReview, ARemovalRefusesAVolumeNowInUseAndRecordsEveryResult) {
    volume("docker", "alpha");
    volume("docker", "beta");
    volume("docker", "gamma");
    open();
    toggle("docker.alpha");
    toggle("docker.beta");
    type("DELETE VOLUMES");
    // The window still lists beta as unused, so only a new check at removal time can refuse it.
    docker_.container("c0ffee", {"beta"});  // a container took it since the scan

    press("Permanently remove 2 selected volumes");
    settle();
    EXPECT_EQ(removed("docker"), "alpha\n");
    // The status is the last text in the window when there is one.
    const auto status = query().texts().back();
    // The results follow the list's order, one line each, with no line break at the end.
    EXPECT_EQ(status,
              "alpha: removed \u00B7 Removed exact volume; not restorable. Reclaimed bytes were "
              "not measured.\n"
              "beta: skipped or failed \u00B7 The volume changed or is referenced by a container. "
              "Rescan before removing it.");
    // Listed again: the removed volume and the one now in use are gone, the
    // one not chosen stays, and nothing is chosen.
    EXPECT_FALSE(query().showsText("alpha"));
    EXPECT_FALSE(query().showsText("beta"));
    EXPECT_TRUE(query().showsText("gamma"));
    EXPECT_FALSE(query().showsText(kNothingFound));
    EXPECT_EQ(removeLabel(), "Permanently remove 0 selected volumes");
    EXPECT_FALSE(removeEnabled());

    // The next removal's status stands alone, never glued onto this one.
    toggle("docker.gamma");
    // The phrase is typed again because the first removal used it up.
    type("DELETE VOLUMES");
    press("Permanently remove 1 selected volumes");
    settle();
    EXPECT_EQ(removed("docker"), "alpha\ngamma\n");
    EXPECT_EQ(query().texts().back(),
              "gamma: removed \u00B7 Removed exact volume; not restorable. Reclaimed bytes were "
              "not measured.");
    EXPECT_TRUE(query().showsText(kNothingFound));

    const auto records = LinuxCleanHistory::load(home_.home());
    // One record for each removal, not for each volume.
    ASSERT_EQ(records.size(), 2u);
    // The first removal's: the one of two volumes.
    const auto first = std::find_if(records.begin(), records.end(),
                                    [](const auto& record) { return record.commands.size() == 2; });
    // Found by its two commands, as the other record has one, so the test does not depend on the
    // order in which records are loaded.
    ASSERT_NE(first, records.end());
    const auto& record = *first;
    EXPECT_EQ(record.mode, CleanupMode::permanent);
    // Volume results go into commands alone; items and skipped stay empty.
    EXPECT_TRUE(record.items.empty());
    EXPECT_TRUE(record.skipped.empty());
    ASSERT_EQ(record.commands.size(), 2u);
    EXPECT_EQ(record.commands[0].id, "docker.alpha");
    EXPECT_TRUE(record.commands[0].succeeded);
    EXPECT_EQ(record.commands[1].id, "docker.beta");
    // The refused volume is recorded too, as a command that failed.
    EXPECT_FALSE(record.commands[1].succeeded);
    // Zero although alpha was removed, since its size was never measured.
    EXPECT_EQ(record.knownFreedBytes(), 0);
}

TEST_F(VolumeReview, FailuresGoToTheStatusText) {
    volume("docker", "alpha");
    open();
    // The history folder cannot be made: the results still show, after the reason.
    home_.write(".local/state/quorvel-linux", "not a folder");
    toggle("docker.alpha");
    type("DELETE VOLUMES");
    press("Permanently remove 1 selected volumes");
    settle();
    const auto status = query().texts().back();
    EXPECT_THAT(status, ::testing::StartsWith("Volume results could not be recorded: "));
    // The leading line break checks that the first result starts on its own line after the reason.
    EXPECT_THAT(status, HasSubstr("\nalpha: removed \u00B7 "));

    // An engine that is not installed, or one whose daemon is down: the list
    // says it could not be read, in its place; the next good scan lists again.
    // Not installed means nowhere on PATH; the fakes run from here on need no
    // other program.
    std::filesystem::remove(tools_.folder() + "/podman");
    testing::ScopedEnv onlyFakes;
    // With only the fakes' folder on PATH, a podman installed on the test machine cannot be found
    // instead.
    onlyFakes.set("PATH", tools_.folder());
    press("Podman");
    settle();
    EXPECT_TRUE(query().showsText("The volume list could not be read: podman is not installed."));
    // A failed scan must not read as an engine without volumes.
    EXPECT_FALSE(query().showsText(kNothingFound));
    // Without a status the last text is the remove button's label. The removal's message has gone
    // even though this scan failed, since scanning() clears it either way.
    EXPECT_EQ(query().texts().back(), "Permanently remove 0 selected volumes");  // no status
    // From here docker writes to standard error and exits with 1, as a client does that cannot
    // reach its daemon.
    tools_.add("docker",
               "echo 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock.' >&2\n"
               "exit 1\n");
    press("Docker");
    settle();
    // Matched by its beginning only, because the rest comes from the tool's own output.
    const auto unread = query().findAll([](const ui::Node& node) {
        return node.text.rfind("The volume list could not be read: ", 0) == 0;
    });
    // Exactly one: docker's error has replaced podman's instead of joining it.
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_THAT(unread.front().text(), HasSubstr("Cannot connect to the Docker daemon"));
    EXPECT_FALSE(query().showsText(kNothingFound));
}

}  // namespace
}  // namespace quorvel
