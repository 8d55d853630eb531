#include "linux/projects/LinuxProjectArchive.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "linux/base/LinuxProcess.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// Spelled out again instead of shared with the client, so a change of wording there fails a test.
const std::string kFolderMessage =
    "Choose existing user-owned project and archive folders without symbolic links or shared "
    "write access.";

// A stand-in for the helper: logs its command line (one JSON array per call)
// and answers with $FAKE_OUT, $FAKE_ERR and $FAKE_STATUS.
constexpr const char* kFakeHelper = R"(import json, os, sys
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write(json.dumps(sys.argv) + "\n")
sys.stdout.write(os.environ.get("FAKE_OUT", ""))
sys.stderr.write(os.environ.get("FAKE_ERR", ""))
sys.exit(int(os.environ.get("FAKE_STATUS", "0")))
)";

// Turns a CommandFailure into its text so that it can be compared. Other exception types pass
// through and fail the test, and a call that succeeds gives a text that none of the expected
// messages equals.
std::string message(const std::function<void()>& call) {
    try {
        call();
    } catch (const LinuxProcess::CommandFailure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

struct LinuxProjectArchiveStandIn : ::testing::Test {
    TempHome home;
    std::string folder = home.mkdirs("install/bin");
    std::string log = home.path("helper.log");
    std::string records = home.path(".local/state/quorvel-linux/archives");
    std::string projects = home.mkdirs("Projects");

    LinuxProjectArchiveStandIn() {
        // Mode 0644 is enough, because the script is handed to the interpreter and not executed
        // itself.
        testing::writeFile(paths::join(folder, "project-archive.py"), kFakeHelper, 0644);
        home.env().set("FAKE_LOG", log);
    }
    // Stays in force until the next answer(). All three variables are set each time, so a failure
    // status or error text from an earlier step cannot leak into a later one.
    void answer(const std::string& out, int status = 0, const std::string& err = "") {
        home.env().set("FAKE_OUT", out);
        home.env().set("FAKE_STATUS", std::to_string(status));
        home.env().set("FAKE_ERR", err);
    }
    // The command lines the helper saw, without the interpreter's script path.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> out;
        struct stat st {};
        // No log means that the helper has not run since the last calls(), which is an empty
        // result and not an error.
        if (::stat(log.c_str(), &st) != 0) {
            return out;
        }
        std::string text = testing::readFile(log);
        // Reads one line per newline found: in "a\nb\n" it takes "a" from position 0 and "b" from
        // position 2, then finds no further newline and stops. JSON escapes newlines inside
        // strings, so a call cannot spread over two lines.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            auto line = json::parse(text.substr(start, end - start));
            std::vector<std::string> argv = line.get<std::vector<std::string>>();
            // A logged run must have used the script in folder. Its path is then dropped, so
            // expectations start with the action.
            EXPECT_EQ(argv.at(0), paths::join(folder, "project-archive.py"));
            argv.erase(argv.begin());
            out.push_back(argv);
        }
        ::unlink(log.c_str());
        return out;
    }
};

// Tests derive other answers by replacing fragments of this text, such as the identifier and the
// time. A fragment that is no longer found makes replace() throw std::out_of_range, so keep them
// in step.
const std::string kRecord =
    R"({"id":"R1","projectName":"app","originalPath":"/p/app","archivePath":"/a/app.tar.gz",)"
    R"("checksum":"c","archivedAt":1700000000.5,"originalBytes":4096,"archiveBytes":100,)"
    R"("fullArchive":true,"restored":false})";

TEST(LinuxProjectArchive, RecordsFolderFollowsOnlyAnAbsoluteStateHome) {
    TempHome home;
    const std::string fallback = home.path(".local/state/quorvel-linux/archives");
    struct Case {
        std::optional<std::string> state;
        std::string folder;
    };
    // Unset and empty are separate cases because getenv returns null for the first and a pointer
    // to an empty text for the second, which take different ways through recordsDirectory().
    const Case cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {"relative/state", fallback},
        {"/var/tmp/state", "/var/tmp/state/quorvel-linux/archives"},
    };
    for (const auto& c : cases) {
        if (c.state) {
            home.env().set("XDG_STATE_HOME", *c.state);
        } else {
            home.env().unset("XDG_STATE_HOME");
        }
        EXPECT_EQ(LinuxProjectArchive::recordsDirectory(home.home()), c.folder)
            << c.state.value_or("(unset)");
    }
}

TEST(LinuxProjectArchive, HelperIsLookedForBesideOurOwnProgramOnly) {
    // Resolved before the comparison because programFolder() returns the parent of a resolved
    // path; the text with ".." in it would not match.
    auto tests = paths::realPath(testing::builtProgram("../tests"));
    ASSERT_TRUE(tests);
    EXPECT_EQ(LinuxProjectArchive::programFolder(), *tests);
}

TEST_F(LinuxProjectArchiveStandIn, MissingHelperFailsEveryOperationBeforeAnythingRuns) {
    const std::string missing = "The packaged project archive helper is missing.";
    // Three folders in which no script may be found: an absolute one without it, a relative one
    // although the fixture has a script in its own install/bin, and the empty string that
    // programFolder() gives when it fails.
    for (const std::string& where :
         {home.mkdirs("empty"), std::string("install/bin"), std::string()}) {
        EXPECT_EQ(message([&] { LinuxProjectArchive::candidates(home.home(), {}, 0, where); }),
                  missing);
        EXPECT_EQ(message([&] { LinuxProjectArchive::pending(home.home(), where); }), missing);
        EXPECT_EQ(message([&] { LinuxProjectArchive::load(home.home(), where); }), missing);
        EXPECT_EQ(message([&] {
                      LinuxProjectArchive::recover({"X", "/a", "/b"}, home.home(), {}, where);
                  }),
                  missing);
        EXPECT_EQ(message([&] { LinuxProjectArchive::restore({}, home.home(), {}, where); }),
                  missing);
        // archive() checks its folders before it looks for the script, so both must be acceptable
        // here; otherwise the folder message would come back instead.
        std::string app = home.mkdirs("Projects/app");
        std::string dest = home.mkdirs("Archives", 0700);
        EXPECT_EQ(message([&] { LinuxProjectArchive::archive(app, dest, home.home(), {}, where); }),
                  missing);
    }
    // The log has not been read before this point, so one check covers all six operations with all
    // three folders.
    EXPECT_TRUE(calls().empty());
}

// Takes all six operations through the same steps: prepare an answer, call, compare the logged
// command line. Results feed later steps, since the pending run is recovered and the archived
// record is restored, so their order matters.
TEST_F(LinuxProjectArchiveStandIn, EachActionGetsItsCommandLine) {
    std::string extra = home.mkdirs("code");
    std::string app = home.mkdirs("Projects/app");
    std::string dest = home.mkdirs("Archives", 0700);
    // The order is part of the expectation: the default Projects root, then the additional one,
    // then the arguments of the action itself.
    auto roots = [&](std::vector<std::string> rest) {
        std::vector<std::string> argv = {"--root", projects, "--root", extra};
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    };
    using Argv = std::vector<std::string>;

    // The unknown key "more" must be ignored, so that a helper reporting additional fields can
    // still be read.
    answer(R"([{"id":"C1","path":"/p/app","name":"app","lastActivity":12.5,"more":1}])");
    auto found = LinuxProjectArchive::candidates(home.home(), {extra}, 30, folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/p/app");
    // 12.5 is exact in binary, so comparing the doubles for equality is sound.
    EXPECT_EQ(found[0].lastActivity, 12.5);
    Argv expected = {"projects", "--records", records};
    for (auto& a : roots({"--min-age-days", "30"}))
        expected.push_back(a);
    EXPECT_EQ(calls(), std::vector<Argv>{expected});

    answer(R"([{"id":"P1","originalPath":"/p/app","parkedPath":"/p/.parked"}])");
    auto runs = LinuxProjectArchive::pending(home.home(), folder);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parkedPath, "/p/.parked");
    EXPECT_EQ(calls(), (std::vector<Argv>{{"list-pending", "--records", records}}));

    answer("");  // whatever recover prints is not read
    LinuxProjectArchive::recover(runs[0], home.home(), {extra}, folder);
    expected = {"recover", "--records", records};
    for (auto& a : roots({"--id", "P1"}))
        expected.push_back(a);
    EXPECT_EQ(calls(), std::vector<Argv>{expected});

    answer(kRecord);
    // The helper is handed the canonical folders that were checked.
    auto record = LinuxProjectArchive::archive(app + "/./", home.path("Archives/../Archives"),
                                               home.home(), {extra}, folder);
    EXPECT_EQ(record.id, "R1");
    EXPECT_EQ(record.originalBytes, 4096);
    EXPECT_TRUE(record.fullArchive);
    // app and dest are the plain paths, although the call spelled them with "/./" and
    // "Archives/../Archives".
    expected = {"archive", "--records", records};
    for (auto& a : roots({"--project", app, "--destination", dest}))
        expected.push_back(a);
    EXPECT_EQ(calls(), std::vector<Argv>{expected});

    answer(kRecord);
    // The record comes from the step before, so R1 must follow --id, and none of its paths may
    // appear in the command line.
    LinuxProjectArchive::restore(record, home.home(), {extra}, folder);
    expected = {"restore", "--records", records};
    for (auto& a : roots({"--id", "R1"}))
        expected.push_back(a);
    EXPECT_EQ(calls(), std::vector<Argv>{expected});
}

TEST_F(LinuxProjectArchiveStandIn, WithoutProjectRootsNothingCanBeArchived) {
    ::rmdir(projects.c_str());
    // An ordinary folder that would pass as a project if it lay in a root. With Projects removed
    // and no additional roots, there is no root left to contain it.
    std::string app = home.mkdirs("somewhere/app");
    std::string dest = home.mkdirs("Archives", 0700);
    answer("[]");
    EXPECT_TRUE(LinuxProjectArchive::candidates(home.home(), {}, 7, folder).empty());
    // Listing candidates still starts the helper, just without any --root.
    EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                           {"projects", "--records", records, "--min-age-days", "7"}}));
    EXPECT_EQ(message([&] { LinuxProjectArchive::archive(app, dest, home.home(), {}, folder); }),
              kFolderMessage);
    // The check above emptied the log, so this one speaks for archive() alone.
    EXPECT_TRUE(calls().empty());
}

TEST_F(LinuxProjectArchiveStandIn, LoadListsNewestFirstAndRejectsMalformedRecordsWhole) {
    // The replaced lengths must match the fragments: "R1" with its quotes is 4 characters, and
    // 1700000000.5 is 12.
    auto record = [](const std::string& id, const std::string& at) {
        std::string text = kRecord;
        text.replace(text.find("\"R1\""), 4, "\"" + id + "\"");
        text.replace(text.find("1700000000.5"), 12, at);
        return text;
    };
    // The equal times of a and c surround the newer b, so the result shows both the descending
    // order and that ties keep their place. The newline at the end must not disturb the parser.
    answer("[" + record("a", "5") + "," + record("b", "9.5") + "," + record("c", "5") + "]\n");
    std::vector<std::string> order;
    for (const auto& r : LinuxProjectArchive::load(home.home(), folder)) {
        order.push_back(r.id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));

    answer("[]");
    EXPECT_TRUE(LinuxProjectArchive::load(home.home(), folder).empty());

    // Changes one fragment and wraps the record in an array, so that this fragment is the only
    // thing wrong with the answer.
    auto changed = [](const std::string& from, const std::string& to) {
        std::string text = kRecord;
        text.replace(text.find(from), from.size(), to);
        return "[" + text + "]";
    };
    // In turn: a missing field, a number given as text, a fraction where an integer is needed,
    // null for a boolean, an object in place of the array, no output, and an element that is no
    // object. The exit status stays 0, so the error must come from decoding.
    for (const std::string& bad : {changed(R"(,"restored":false)", ""),
                                   changed(R"("archiveBytes":100)", R"("archiveBytes":"100")"),
                                   changed(R"("archiveBytes":100)", R"("archiveBytes":100.5)"),
                                   changed(R"("fullArchive":true)", R"("fullArchive":null)"),
                                   kRecord, std::string(""), std::string("[1]")}) {
        answer(bad);
        EXPECT_THROW(LinuxProjectArchive::load(home.home(), folder), json::DecodeError) << bad;
    }
    // restore() reads a single object, so this answer has the right kind but lacks the fields.
    answer("{}");
    EXPECT_THROW(LinuxProjectArchive::restore({}, home.home(), {}, folder), json::DecodeError);
}

TEST_F(LinuxProjectArchiveStandIn, HelperFailuresReachTheUserWithTheHelpersMessage) {
    answer("", 1, "No archive with this identifier is recorded.\n");
    EXPECT_EQ(message([&] { LinuxProjectArchive::restore({}, home.home(), {}, folder); }),
              "No archive with this identifier is recorded.");
    answer("", 1, "The run is still in progress.\n");
    EXPECT_EQ(message([&] {
                  LinuxProjectArchive::recover({"P", "/a", "/b"}, home.home(), {}, folder);
              }),
              "The run is still in progress.");
}

TEST_F(LinuxProjectArchiveStandIn, ArchiveRefusesUnsafeFoldersBeforeAnythingRuns) {
    std::string app = home.mkdirs("Projects/app");
    std::string dest = home.mkdirs("Archives", 0700);
    home.mkdirs("real-app");
    home.symlink(home.path("real-app"), "Projects/linked");
    // A mode given at creation can be cut by the umask, where 022 turns 0775 into 0755, so the
    // chmod that follows makes sure of the group-write bit.
    home.mkdirs("Projects/shared", 0775);
    ::chmod(home.path("Projects/shared").c_str(), 0775);
    home.symlink(dest, "linked-archives");
    home.mkdirs("outside/app");
    struct Case {
        const char* what;
        std::string project;
        std::string destination;
    };
    // Each case pairs one unacceptable folder with an acceptable one, so a refusal can be put down
    // to the folder that the case names.
    std::vector<Case> cases = {
        {"project through a link", home.path("Projects/linked"), dest},
        {"group-writable project", home.path("Projects/shared"), dest},
        {"project outside every root", home.path("outside/app"), dest},
        {"project that is a root", projects, dest},
        {"missing project", home.path("Projects/none"), dest},
        {"destination through a link", app, home.path("linked-archives")},
        {"missing destination", app, home.path("none")},
        {"relative project", "Projects/app", dest},
    };
    // Giving a folder to another user takes root's rights, so this case is added only then. Mode
    // 0700 leaves the owner as the one thing wrong with it.
    if (testing::runningAsRoot()) {
        std::string foreign = home.mkdirs("foreign", 0700);
        ASSERT_EQ(::chown(foreign.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
        cases.push_back({"destination owned by another user", app, foreign});
    }
    // With a valid answer ready, a case that got past the checks would return a record and show up
    // as "(no failure)".
    answer(kRecord);
    for (const auto& c : cases) {
        EXPECT_EQ(message([&] {
                      LinuxProjectArchive::archive(c.project, c.destination, home.home(), {},
                                                   folder);
                  }),
                  kFolderMessage)
            << c.what;
    }
    EXPECT_TRUE(calls().empty());
}

// The installed helper itself, on a fixture project in a temporary home.
struct LinuxProjectArchiveHelper : ::testing::Test {
    TempHome home;
    // The client wants the folder, not the script, so the file name is taken off the built
    // helper's path.
    std::string folder = paths::parent(testing::builtProgram("project-archive.py"));
    std::string app = home.mkdirs("Projects/app");
    std::string dest = home.mkdirs("Archives", 0700);

    LinuxProjectArchiveHelper() {
        // A manifest, a source file, an installed dependency and a symbolic link. The tests read
        // the source file back after a restore or recovery to see that its content survived.
        home.write("Projects/app/package.json", R"({"name":"app"})");
        home.write("Projects/app/src/index.js", "console.log('kept');\n");
        home.write("Projects/app/node_modules/x/index.js", "module.exports = 1;\n");
        home.symlink("src/index.js", "Projects/app/entry");
    }
};

TEST_F(LinuxProjectArchiveHelper, ArchivesListsAndRestoresAProject) {
    // A minimum age of 0 days lets a project created a moment ago count as idle.
    auto candidates = LinuxProjectArchive::candidates(home.home(), {}, 0, folder);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].path, app);
    EXPECT_EQ(candidates[0].name, "app");

    auto record = LinuxProjectArchive::archive(app, dest, home.home(), {}, folder);
    EXPECT_EQ(record.originalPath, app);
    EXPECT_EQ(paths::parent(record.archivePath), dest);
    EXPECT_FALSE(record.restored);
    struct stat st {};
    // lstat does not follow links, so even a dangling link left at this path would be noticed.
    EXPECT_NE(::lstat(app.c_str(), &st), 0) << "the project folder is gone once archived";

    // load() starts another helper process, so finding the same identifier and checksum shows that
    // the record was stored on disk.
    auto listed = LinuxProjectArchive::load(home.home(), folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, record.id);
    EXPECT_EQ(listed[0].checksum, record.checksum);

    auto restored = LinuxProjectArchive::restore(record, home.home(), {}, folder);
    EXPECT_TRUE(restored.restored);
    EXPECT_EQ(testing::readFile(home.path("Projects/app/src/index.js")), "console.log('kept');\n");
    // lstat examines the link itself; stat would follow it to src/index.js, and the S_ISLNK test
    // would fail.
    ASSERT_EQ(::lstat(home.path("Projects/app/entry").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(LinuxProjectArchive::pending(home.home(), folder).empty());
    // A restored archive stays in the list with its flag changed. at(0) throws on an empty list,
    // where an index would read out of bounds.
    EXPECT_TRUE(LinuxProjectArchive::load(home.home(), folder).at(0).restored);

    // A second restore over the restored folder is the helper's refusal.
    EXPECT_NE(message([&] { LinuxProjectArchive::restore(record, home.home(), {}, folder); }),
              "(no failure)");
}

TEST_F(LinuxProjectArchiveHelper, InterruptedArchiveIsListedAndRecovered) {
    // The helper stopped dead right after it moved the project aside.
    const std::string stopAfterParking = R"(import importlib.util, os, sys
spec = importlib.util.spec_from_file_location("helper", sys.argv[1])
helper = importlib.util.module_from_spec(spec)
spec.loader.exec_module(helper)
helper.checkpoint = lambda step: os.kill(os.getpid(), 9) if step == "parked" else None
sys.exit(helper.main(sys.argv[2:]))
)";
    // Runs the helper's main() outside the client, because its checkpoint function has to be
    // replaced first. With -c the script path is sys.argv[1], so main() receives the arguments
    // from "archive" on, in the form the client sends. Signal 9 cannot be caught, so the helper
    // has no chance to tidy up.
    auto run = testing::runProgram(
        "/usr/bin/python3",
        {"-c", stopAfterParking, paths::join(folder, "project-archive.py"), "archive", "--records",
         LinuxProjectArchive::recordsDirectory(home.home()), "--root", home.path("Projects"),
         "--project", app, "--destination", dest});
    // Shows that the helper was killed at the chosen step and did not finish or fail earlier;
    // without that, the steps below would prove nothing about recovery.
    ASSERT_EQ(run.signal, 9) << run.err;
    struct stat st {};
    ASSERT_NE(::lstat(app.c_str(), &st), 0);

    auto runs = LinuxProjectArchive::pending(home.home(), folder);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].originalPath, app);
    // The project's files must still exist at the reported place, since recovery depends on them.
    EXPECT_EQ(::lstat(runs[0].parkedPath.c_str(), &st), 0);

    LinuxProjectArchive::recover(runs[0], home.home(), {}, folder);
    EXPECT_EQ(testing::readFile(home.path("Projects/app/src/index.js")), "console.log('kept');\n");
    EXPECT_TRUE(LinuxProjectArchive::pending(home.home(), folder).empty());
    // Recovery undoes the run: the project is back in its folder, nothing is pending, and no
    // archive is recorded.
    EXPECT_TRUE(LinuxProjectArchive::load(home.home(), folder).empty());
}

}  // namespace
}  // namespace quorvel
