/*
 * Drives the archives window through its rendered tree, with the packaged Python helper doing the
 * file work, and checks the status line, the settings store and the files on disk. A table test
 * covers the splitting of roots; the other tests share a fixture that builds a small project in a
 * temporary home and puts its own run loop in place as the main executor. The fixture's input
 * helpers turn that loop until the tasks and renders they caused are done, so the next query reads
 * a settled tree. Between them the tests cover a full round trip, refused paths, a run killed
 * midway and a helper that is absent.
 */
#include "desktop/windows/LinuxProjectArchives.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Query.hpp"
#include "platform/Paths.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The first three are the placeholders by which the tests find the text fields, the other two are
// texts compared whole, so each has to match the window's wording exactly.
const std::string kProjectField = "/home/you/Projects/project";
const std::string kDestinationField = "Existing folder on an archive drive";
const std::string kConfirmField = "Type HIBERNATE to confirm";
const std::string kNoArchives = "No project archives yet.";
const std::string kMissingHelper = "The packaged project archive helper is missing.";

TEST(ProjectArchivesRoots, SplitAtSemicolonsKeepingEachPieceAsTyped) {
    struct Case {
        std::string text;
        std::vector<std::string> roots;
    };
    // ";/a;;/b;" splits into five pieces, three of them empty, which leaves "/a" and "/b". The
    // blank in " /b" stays and "relative" passes, because trimming and checking come later.
    const Case cases[] = {
        {"", {}},
        {";;", {}},
        {"/a", {"/a"}},
        {"/a; /b", {"/a", " /b"}},
        {";/a;;/b;", {"/a", "/b"}},
        {"relative", {"relative"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxProjectArchives::roots(c.text), c.roots) << '"' << c.text << '"';
    }
}

// The window over the installed helper, on a fixture project in a temporary
// home; the settings live in a store of the test's own.
class ProjectArchives : public ::testing::Test {
protected:
    ProjectArchives() : store_(home_.path(".config/quorvel-test/settings.json")) {
        home_.write("Projects/app/package.json", R"({"name":"app"})");
        home_.write("Projects/app/src/index.js", "console.log('kept');\n");
        home_.write("Projects/app/node_modules/x/index.js", "module.exports = 1;\n");
        // The link holds a relative target. The round trip reads the same text back, which shows
        // that the link was archived as a link and not replaced by the file it points to.
        home_.symlink("src/index.js", "Projects/app/entry");
        ::chmod(home_.mkdirs("Archives").c_str(), 0700);
        // The window runs on the process's main executor, so the loop must be in place before
        // open() constructs one.
        rt::setMainExecutor(&loop_);
    }
    ~ProjectArchives() override {
        // The window goes first, while the executor still points to a live loop. The pointer is
        // then cleared because loop_ dies with the fixture and the executor setting outlives it.
        window_.reset();
        rt::setMainExecutor(nullptr);
    }

    std::string app() const { return home_.path("Projects/app"); }
    std::string archives() const { return home_.path("Archives"); }

    // The window as the table opens it: the first render, then every turn
    // until its work has ended.
    void open(
        std::string helperFolder = paths::parent(testing::builtProgram("project-archive.py"))) {
        LinuxProjectArchives::Hooks hooks;
        // The folder is read when the button is pressed, so a test can set it after open(). An
        // empty one plays a cancelled chooser: the completion is not called.
        hooks.chooseFolder = [this](std::function<void(std::string)> completion) {
            if (!chosenFolder_.empty()) {
                completion(chosenFolder_);
            }
        };
        window_ = std::make_unique<LinuxProjectArchives>(
            std::move(hooks), LinuxProjectArchives::Services{
                                  .helperFolder = std::move(helperFolder), .store = &store_});
        window_->host().render();
        settle();
    }
    void settle() {
        // Both conditions are needed: a task can end with its result stored but not yet rendered,
        // and a query at that moment would read the old tree.
        loop_.runUntil([this] { return !window_->running() && !window_->host().renderPending(); });
    }
    ui::Query query() const { return ui::Query(window_->host().tree()); }
    // A failed ASSERT leaves this helper only, not the calling test, and needs a void return type;
    // the same holds for pressNamed() and type().
    void press(const std::string& label) {
        ASSERT_TRUE(query().press(label)) << label;
        settle();
    }
    void pressNamed(const std::string& name) {
        const auto button = query().findNamed(name);
        ASSERT_TRUE(button && button->enabled()) << name;
        // The action is called directly on the node, so the check above is what keeps a disabled
        // button from being pressed.
        button->node->action();
        settle();
    }
    void type(const std::string& field, const std::string& text) {
        ASSERT_TRUE(query().enterText(field, text)) << field;
        settle();
    }
    std::string field(const std::string& placeholder) const {
        return query().findControl(placeholder)->node->value;
    }
    bool hibernateEnabled() const { return query().findNamed("hibernate")->enabled(); }
    // The status line: the warning text right before the divider's heading.
    std::string status() const {
        const auto texts = query().texts();
        // The whole text must match, so a status that ends in "Restore it from Your archives." is
        // not taken for the heading.
        const auto heading = std::find(texts.begin(), texts.end(), "Your archives");
        return heading == texts.begin() ? "" : *(heading - 1);
    }

    // The order matters: store_ takes its path from home_, and window_ comes last because it uses
    // the store and the loop.
    testing::TempHome home_;
    SettingsStore store_;
    rt::MainRunLoop loop_;
    std::string chosenFolder_;
    std::unique_ptr<LinuxProjectArchives> window_;
};

TEST_F(ProjectArchives, HibernatesAChosenProjectAndRestoresItByteForByte) {
    // An age written outside the window is searched with, and no choice is checked.
    store_.set(settings::linuxArchiveMinAgeDays, std::int64_t{0});
    open();
    EXPECT_TRUE(query().showsText(kNoArchives));
    for (const char* age : {"30 days", "90 days", "180 days", "365 days"}) {
        EXPECT_TRUE(query().findButton(age)) << age;
    }

    // The fixture's files are new; the stored age of 0 days is what lets the search list them as
    // idle.
    press("Find projects");
    EXPECT_EQ(status(), "Choose a project and review its archive destination.");
    const auto rows = query().findAll([](const ui::Node& node) {
        return node.kind == ui::Kind::text && node.text.starts_with("app \u00B7 last changed ");
    });
    ASSERT_EQ(rows.size(), 1u);

    // The word is typed before a project is chosen, so that the empty field below proves the
    // choice cleared it.
    type(kConfirmField, "HIBERNATE");
    ASSERT_TRUE(query().press("Choose project"));
    settle();
    EXPECT_EQ(field(kProjectField), app());
    EXPECT_EQ(field(kConfirmField), "") << "choosing a project asks for the word again";
    EXPECT_FALSE(hibernateEnabled());

    chosenFolder_ = archives();
    pressNamed("choose destination");
    EXPECT_EQ(store_.value(settings::linuxArchiveDestination), archives());
    // The word is compared as typed: case counts and blanks are not trimmed, unlike those around
    // the folder paths.
    for (const char* typed : {"hibernate", " HIBERNATE", "HIBERNATE ", "HIBERNAT"}) {
        type(kConfirmField, typed);
        EXPECT_FALSE(hibernateEnabled()) << '"' << typed << '"';
    }
    type(kConfirmField, "HIBERNATE");
    EXPECT_TRUE(hibernateEnabled());

    // press() would settle and miss the busy state. This waits for the next render only, while the
    // archive task is still running.
    ASSERT_TRUE(query().press("Hibernate project"));
    loop_.runUntil([this] { return !window_->host().renderPending(); });
    EXPECT_EQ(query().findNamed("hibernate")->text(), "Working\u2026");
    EXPECT_FALSE(query().findButton("Refresh")->enabled());
    // The destination stays open to change during a run, since the task was given its own copy of
    // the path.
    EXPECT_TRUE(query().findNamed("choose destination")->enabled());
    settle();
    EXPECT_EQ(status(), "Hibernated app. Restore it from Your archives.");
    struct stat st {};
    // lstat looks at the name itself, so even a dangling link left in the project's place would
    // fail this check.
    EXPECT_NE(::lstat(app().c_str(), &st), 0) << "the project folder is gone once archived";
    EXPECT_EQ(field(kConfirmField), "");
    EXPECT_EQ(field(kProjectField), app());
    EXPECT_EQ(query()
                  .findAll([](const ui::Node& node) {
                      return node.kind == ui::Kind::text && node.text.starts_with("app \u00B7 ");
                  })
                  .size(),
              1u)
        << "the candidate list stays until the next search";
    // Refresh was not pressed: the archive list reloads by itself once the operation ends.
    EXPECT_FALSE(query().showsText(kNoArchives));
    EXPECT_TRUE(query().showsText("Restore to: " + app()));
    EXPECT_THAT(query().texts(), Contains(HasSubstr("Full archive \u00B7 ")));

    press("Restore project");
    EXPECT_EQ(status(), "Restored app. The archive remains available.");
    EXPECT_EQ(testing::readFile(home_.path("Projects/app/src/index.js")), "console.log('kept');\n");
    EXPECT_EQ(testing::readFile(home_.path("Projects/app/node_modules/x/index.js")),
              "module.exports = 1;\n");
    ASSERT_EQ(::lstat(home_.path("Projects/app/entry").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(home_.path("Projects/app/entry")), "src/index.js");
    // Restored, the card offers the restore again; over the restored folder
    // the helper refuses, and the card stays.
    press("Restore again\u2026");
    // Only the prefix is compared, because the reason after it comes from the helper.
    EXPECT_THAT(status(), ::testing::StartsWith("Restore failed: "));
    EXPECT_TRUE(query().findButton("Restore again\u2026"));
}

TEST_F(ProjectArchives, RefusesEmptyOrRelativeFoldersBeforeTheHelperRuns) {
    open();
    struct Case {
        std::string project, destination;
    };
    // The first four cases fail on the project (empty, blank, relative twice), the last three on
    // the destination (empty, relative, blank).
    const Case cases[] = {
        {"", archives()},    {"   ", archives()}, {"Projects/app", archives()},
        {"app", archives()}, {app(), ""},         {app(), "Archives"},
        {app(), " \t"},
    };
    for (const auto& c : cases) {
        type(kProjectField, c.project);
        type(kDestinationField, c.destination);
        // With the right word in place the button is enabled, so it is the path check that stops
        // the run.
        type(kConfirmField, "HIBERNATE");
        press("Hibernate project");
        EXPECT_EQ(status(),
                  "Archive failed: Enter the full paths of the project folder and the archive "
                  "destination, starting with /.")
            << '"' << c.project << "\" \"" << c.destination << '"';
        // The label is back from "Working…", so a refusal does not leave the window busy.
        EXPECT_EQ(query().findNamed("hibernate")->text(), "Hibernate project");
    }
    struct stat st {};
    EXPECT_EQ(::lstat(home_.path("Projects/app/src/index.js").c_str(), &st), 0);
    EXPECT_TRUE(query().showsText(kNoArchives));

    // Blanks around an absolute path are not part of it.
    std::string padded = " ";  // appended: g++ 12 at -O3 warns (-Wrestrict) on " " + string
    // The leading blank would fail the check for a starting "/" if the path were not trimmed
    // first.
    padded += app();
    padded += ' ';
    type(kProjectField, padded);
    type(kDestinationField, archives() + "\n");
    type(kConfirmField, "HIBERNATE");
    press("Hibernate project");
    EXPECT_EQ(status(), "Hibernated app. Restore it from Your archives.");
}

TEST_F(ProjectArchives, AnInterruptedArchiveIsListedFirstAndRecovered) {
    // The helper stopped dead right after it moved the project aside.
    const std::string folder = paths::parent(testing::builtProgram("project-archive.py"));
    // The helper is loaded by its path, as the hyphen in its name rules out a plain import. Signal
    // 9 cannot be caught, so none of its cleanup runs after the "parked" step. Under -c, argv[1]
    // is the helper's path and the helper's own arguments start at argv[2].
    const std::string stopAfterParking = R"(import importlib.util, os, sys
spec = importlib.util.spec_from_file_location("helper", sys.argv[1])
helper = importlib.util.module_from_spec(spec)
spec.loader.exec_module(helper)
helper.checkpoint = lambda step: os.kill(os.getpid(), 9) if step == "parked" else None
sys.exit(helper.main(sys.argv[2:]))
)";
    auto run = testing::runProgram(
        "/usr/bin/python3",
        {"-c", stopAfterParking, paths::join(folder, "project-archive.py"), "archive", "--records",
         LinuxProjectArchive::recordsDirectory(home_.home()), "--root", home_.path("Projects"),
         "--project", app(), "--destination", archives()});
    // Proves the run died at the checkpoint; had it finished or failed earlier, there would be no
    // interrupted run to test.
    ASSERT_EQ(run.signal, 9) << run.err;

    open(folder);
    const auto texts = query().texts();
    const auto interrupted = std::find(texts.begin(), texts.end(), "Interrupted archive: " + app());
    const auto none = std::find(texts.begin(), texts.end(), kNoArchives);
    ASSERT_NE(interrupted, texts.end());
    EXPECT_LT(interrupted, none) << "pending entries come before the archives";
    EXPECT_THAT(texts, Contains(HasSubstr("Any remaining staging data is kept at /")));

    press("Recover project");
    EXPECT_EQ(status(), "Recovered the original project. Any remaining staging data was kept.");
    EXPECT_FALSE(query().findButton("Recover project"));
    EXPECT_EQ(testing::readFile(home_.path("Projects/app/src/index.js")), "console.log('kept');\n");
}

TEST_F(ProjectArchives, AMissingHelperIsReportedByEveryAction) {
    // An empty folder stands for an installation without the helper, and the load on opening
    // already reports it.
    open(home_.mkdirs("empty-install"));
    EXPECT_EQ(status(), kMissingHelper);

    press("30 days");
    // Choosing an age writes the setting at once and needs no helper, so it works here too.
    EXPECT_EQ(store_.value(settings::linuxArchiveMinAgeDays), 30);
    EXPECT_TRUE(query().findButton("\u2713 30 days"));
    EXPECT_FALSE(query().findButton("\u2713 90 days"));
    EXPECT_EQ(status(), kMissingHelper) << "an age change keeps the status line";

    press("Find projects");
    EXPECT_EQ(status(), kMissingHelper);

    type(kProjectField, app());
    type(kDestinationField, archives());
    type(kConfirmField, "HIBERNATE");
    press("Hibernate project");
    EXPECT_EQ(status(), "Archive failed: " + kMissingHelper);
    // A failed run keeps the typed project path, and the enabled search button below shows that
    // the busy flag was released.
    EXPECT_EQ(field(kProjectField), app());
    EXPECT_TRUE(query().findButton("Find projects")->enabled());
}

}  // namespace
}  // namespace quorvel
