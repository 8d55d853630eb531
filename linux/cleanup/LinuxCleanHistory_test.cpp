/*
 * Checks the cleaning history against real files: each test sets up a TempHome, brings records,
 * journals and Trash entries into some state, and compares what load, loadSummaries, recover or
 * restore then return and leave on disk. The restore tests start from an entry really moved to the
 * Trash whose identifier is kept in a saved record, and compare refusals by their user-visible
 * text. The journal tests append lines first, carry out or omit the action each line announces,
 * and close the journal to end the run before a load may fold it. That order matters, since
 * identities and Trash names have to be taken while the entry is still in place. Many tests write
 * into the history folder directly, to stand for older code, interrupted writes or foreign files.
 */
#include "linux/cleanup/LinuxCleanHistory.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <system_error>

#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "tests/support/PrivateMount.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Kind = LinuxCleanHistory::HistoryError::Kind;
using State = CleanupRecord::State;

// Looks at the name itself through lstat, so a link whose target is gone still exists here. Any
// failure of lstat, not just a missing name, gives false.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Keeps the permission bits and the set-id and sticky bits but drops the file type, so a folder
// compares as plain 0700. When lstat fails the expectation is recorded and the zeroed struct
// yields 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string trashOf(const TempHome& home) {
    return home.path(".local/share/Trash");
}

// A file written below home, last changed the given seconds ago.
std::string agedFile(const TempHome& home, const std::string& relative, std::int64_t seconds,
                     const std::string& contents) {
    const std::string path = home.write(relative, contents);
    // Access and modification time are both moved back by the given seconds. The change time
    // cannot be set this way; it stays at the moment of the call, so only checks on the
    // modification time see the file as old.
    const timespec at{::time(nullptr) - seconds, 0};
    const timespec times[2] = {at, at};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

// A saved record whose one item was moved to the Trash from relative.
CleanupRecord trashedRecord(const TempHome& home, const std::string& relative,
                            const std::string& category = "node.npm") {
    // The entry must already exist below home: it is really moved first, because the identifier
    // the record needs is the result of that move. The record is saved last, so that what lies on
    // disk and the returned copy agree.
    std::string original = home.path(relative);
    CleanupRecord record;
    CleanupRecord::Item item;
    item.categoryID = category;
    item.categoryName = "npm";
    item.originalPath = original;
    item.estimatedBytes = 4096;
    item.trashIdentifier =
        LinuxCleanup::moveToTrash(original, LinuxProjectTrash::directory(original, home.home()));
    item.state = State::trashed;
    // A restore has to clear this message, which RestoresATrashedItemOnce checks; without a text
    // here that check would prove nothing.
    item.message = "kept until restored";
    record.items.push_back(item);
    LinuxCleanHistory::save(record, home.home());
    return record;
}

// The refusal text of a restore, or "" when it worked.
std::string restoreFailure(const CleanupRecord& record, const TempHome& home,
                           const std::vector<std::string>& roots = {}) {
    // Catching std::exception covers both the refusals of the history and the platform errors
    // restore passes on. The at(0) stands inside the try as well, so a record without items would
    // give the text of std::out_of_range instead of a refusal; callers therefore pass at least one
    // item.
    try {
        LinuxCleanHistory::restore(record.id, record.items.at(0).id, home.home(), std::nullopt,
                                   std::nullopt, roots);
    } catch (const std::exception& e) {
        return describeFailure(e);
    }
    return "";
}

TEST(LinuxCleanHistory, FolderFollowsTheStateHome) {
    TempHome home;
    // An unset variable, an empty one and a relative path all fall back to .local/state below
    // home; only the value that begins with "/" replaces that base. The first member is optional
    // so that unset and empty stay two separate cases.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, home.path(".local/state/quorvel-linux/history")},
        {"", home.path(".local/state/quorvel-linux/history")},
        {"relative", home.path(".local/state/quorvel-linux/history")},
        {"/var/state", "/var/state/quorvel-linux/history"},
    };
    for (const auto& [value, expected] : cases) {
        if (value) {
            home.env().set("XDG_STATE_HOME", *value);
        } else {
            home.env().unset("XDG_STATE_HOME");
        }
        EXPECT_EQ(LinuxCleanHistory::directory(home.home()), expected);
    }
}

TEST(LinuxCleanHistory, MissingFolderIsAnEmptyHistory) {
    TempHome home;
    EXPECT_TRUE(LinuxCleanHistory::load(home.home()).empty());
    // The snapshot must tell an empty history from a failed one: both have empty lists, and only
    // the missing error marks this one as a success.
    auto snapshot = LinuxCleanHistory::loadSnapshot(home.home());
    EXPECT_TRUE(snapshot.records.empty());
    EXPECT_TRUE(snapshot.restorable.empty());
    EXPECT_FALSE(snapshot.error);
    CleanupRecord none;
    // One blank item lets restoreFailure reach restore at all. The record was never saved, so the
    // refusal comes from there being no such record, with the same text as for an item that cannot
    // be restored.
    none.items.emplace_back();
    EXPECT_EQ(restoreFailure(none, home), "History or restore path is unsafe: no restorable item");
}

TEST(LinuxCleanHistory, SavesPrivateRecordsAndLoadsThemNewestFirst) {
    TempHome home;
    CleanupRecord older, newer;
    // The dates, not the order of saving, decide the order of the load: the record dated 1000 is
    // saved first and still has to come second.
    older.date = Date{1000};
    newer.date = Date{2000};
    newer.mode = CleanupMode::permanent;
    newer.commands.push_back({"docker.build", "Build Cache", 10, true, ""});
    LinuxCleanHistory::save(older, home.home());
    LinuxCleanHistory::save(newer, home.home());
    std::string folder = LinuxCleanHistory::directory(home.home());
    EXPECT_EQ(modeOf(folder), 0700u);
    std::string file = folder + "/" + newer.id.string() + ".json";
    EXPECT_EQ(modeOf(file), 0600u);
    // The file holds exactly the bytes of encode(), with nothing added around them. Other tests
    // rely on this when they write encode() to a file themselves to stand for a save.
    EXPECT_EQ(testing::readFile(file), newer.encode());

    // Only names ending in ".json" count, and never through a link.
    home.write(".local/state/quorvel-linux/history/UPPER.JSON", "{");
    // A lone "{" is not complete JSON, so if the load took one of these names for a record it
    // would throw rather than merely return one record too many.
    home.write(".local/state/quorvel-linux/history/notes.txt", "{");
    // This copy is a valid record, unlike the two files before it: following the link would show
    // up as a third record in the count below, not as an error.
    home.write("elsewhere/record.json", older.encode());
    home.symlink(home.path("elsewhere/record.json"), ".local/state/quorvel-linux/history/x.json");

    auto records = LinuxCleanHistory::load(home.home());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], newer);
    EXPECT_EQ(records[1], older);

    // Saving again replaces the same file.
    newer.skipped.push_back("line");
    LinuxCleanHistory::save(newer, home.home());
    EXPECT_EQ(LinuxCleanHistory::load(home.home())[0].skipped, newer.skipped);
}

TEST(LinuxCleanHistory, LoadRemovesTheTemporaryFilesOfSavesThatNeverFinished) {
    TempHome home;
    CleanupRecord record;
    LinuxCleanHistory::save(record, home.home());
    const std::string folder = LinuxCleanHistory::directory(home.home());
    const std::string id = record.id.string();
    // Ages are given in seconds back from now, against the limit of five minutes (300 seconds):
    // 3600 is well past it and 10 well within it.
    auto aged = [&](const std::string& name, std::int64_t seconds) {
        return agedFile(home, ".local/state/quorvel-linux/history/" + name, seconds, "{");
    };
    struct Case {
        std::string name;
        std::int64_t age;
        bool removed;
    };
    // Only the first name meets all the conditions. The third lacks the leading dot, and the
    // fourth has four characters after "tmp-" where a save's temporary file has six, so both stay
    // however old they are.
    const std::vector<Case> cases = {
        {"." + id + ".json.tmp-a1B2c3", 3600, true},
        // Another process may be writing this one now.
        {"." + id + ".json.tmp-d4E5f6", 10, false},
        // Not a save's: a user's file, and a name of another shape.
        {"notes.json.tmp-a1B2c3", 3600, false},
        {"." + id + ".json.tmp-a1B2", 3600, false},
    };
    for (const auto& c : cases) {
        aged(c.name, c.age);
    }
    // A folder of that name is not a save's file either.
    ASSERT_EQ(::mkdir((folder + "/.x.json.tmp-zzzzzz").c_str(), 0700), 0);

    // The one load does both jobs: it clears the leftovers and returns the saved record, and the
    // "{" in the names that stay must not disturb it since none of them ends in ".json".
    EXPECT_EQ(LinuxCleanHistory::load(home.home()).size(), 1u);
    for (const auto& c : cases) {
        EXPECT_EQ(exists(folder + "/" + c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(exists(folder + "/.x.json.tmp-zzzzzz"));
    EXPECT_TRUE(exists(folder + "/" + id + ".json"));
}

TEST(LinuxCleanHistory, OneMalformedRecordFailsTheWholeLoad) {
    TempHome home;
    LinuxCleanHistory::save(CleanupRecord{}, home.home());
    // Well-formed JSON whose id is a number, so the failure comes from decoding the record and not
    // from parsing the text.
    home.write(".local/state/quorvel-linux/history/bad.json", "{\"id\": 1}");
    EXPECT_THROW(LinuxCleanHistory::load(home.home()), json::DecodeError);
    // The same failure seen through loadSnapshot: no exception, but an error text, and the good
    // record saved above is not shown either. A partial list would look like a complete history.
    auto snapshot = LinuxCleanHistory::loadSnapshot(home.home());
    EXPECT_TRUE(snapshot.records.empty());
    EXPECT_TRUE(snapshot.restorable.empty());
    ASSERT_TRUE(snapshot.error);
    EXPECT_FALSE(snapshot.error->empty());
}

// A clean-up of a quarter of a million items with long paths writes a record
// of about 70 MB: such a file is read (records were once refused above
// 64 MB, and the whole history with them); one larger than any journal is
// refused unread. The files are sparse, so a read one is malformed.
TEST(LinuxCleanHistory, ARecordOfSeventyMegabytesIsReadAndOneOfAGigabyteIsNot) {
    // The sizes are 70 * 1048576 = 73400320 bytes, which must be read, and 2^30 + 1 = 1073741825
    // bytes, one byte over a gigabyte, which must be refused. The flag says which outcome is
    // expected.
    for (const auto& [size, read] :
         {std::pair{off_t{70} << 20, true}, {(off_t{1} << 30) + 1, false}}) {
        SCOPED_TRACE(size);
        TempHome home;
        home.sparse(".local/state/quorvel-linux/history/" + Uuid::random().string() + ".json",
                    size);
        // The type of the exception tells whether the contents were looked at: a DecodeError means
        // the zeros were read and found malformed, a system_error with EFBIG means the size alone
        // was enough. Returning normally is wrong for both sizes.
        try {
            LinuxCleanHistory::load(home.home());
            ADD_FAILURE() << "a file of zeros was taken for a record";
        } catch (const json::DecodeError&) {
            EXPECT_TRUE(read);
        } catch (const std::system_error& error) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error.code().value(), EFBIG);
        }
    }
}

TEST(LinuxCleanHistory, RefusesALinkedFolder) {
    TempHome home;
    home.mkdirs("real-history");
    home.mkdirs(".local/state/quorvel-linux");
    home.symlink(home.path("real-history"), ".local/state/quorvel-linux/history");
    // load and save have to refuse with the same words, so the text is shared by both checks.
    // Comparing what() with a std::string compares the characters, not the pointers.
    const std::string text = "History or restore path is unsafe: history folder is a symlink";
    try {
        LinuxCleanHistory::load(home.home());
        ADD_FAILURE() << "load accepted a linked folder";
    } catch (const LinuxCleanHistory::HistoryError& e) {
        EXPECT_EQ(e.what(), text);
        EXPECT_EQ(e.kind(), Kind::unsafeLocation);
    }
    try {
        LinuxCleanHistory::save(CleanupRecord{}, home.home());
        ADD_FAILURE() << "save accepted a linked folder";
    } catch (const LinuxCleanHistory::HistoryError& e) {
        EXPECT_EQ(e.what(), text);
    }
    // The link's target is still empty, so save refused before writing anything through the link,
    // not after.
    EXPECT_TRUE(paths::listFolder(home.path("real-history"))->empty());
}

TEST(LinuxCleanHistory, RestoresATrashedItemOnce) {
    TempHome home;
    home.write("cache/my folder/a file", "bytes \xC3\xBC");
    CleanupRecord record = trashedRecord(home, "cache/my folder");
    // Copied before the restore, because the Trash paths checked afterwards are built from it.
    std::string identifier = *record.items[0].trashIdentifier;

    auto snapshot = LinuxCleanHistory::loadSnapshot(home.home());
    EXPECT_EQ(snapshot.restorable, std::vector<Uuid>{record.items[0].id});

    // Restores a whole folder, and the returned record is the one now on disk, as the load below
    // confirms. Both halves of the Trash entry must be gone: the files entry through the move and
    // the description after the save.
    CleanupRecord updated = LinuxCleanHistory::restore(record.id, record.items[0].id, home.home());
    EXPECT_EQ(testing::readFile(home.path("cache/my folder/a file")), "bytes \xC3\xBC");
    EXPECT_FALSE(exists(trashOf(home) + "/info/" + identifier + ".trashinfo"));
    EXPECT_FALSE(exists(trashOf(home) + "/files/" + identifier));
    EXPECT_EQ(updated.items[0].state, State::restored);
    EXPECT_FALSE(updated.items[0].message);
    // The identifier stays in the record after the restore. The state is what ends the item's
    // restorability, so a second attempt is refused as "no restorable item".
    EXPECT_EQ(updated.items[0].trashIdentifier, identifier);
    EXPECT_EQ(LinuxCleanHistory::load(home.home())[0], updated);

    EXPECT_TRUE(LinuxCleanHistory::loadSnapshot(home.home()).restorable.empty());
    EXPECT_EQ(restoreFailure(updated, home),
              "History or restore path is unsafe: no restorable item");
}

TEST(LinuxCleanHistory, RestoreRefusals) {
    const std::string noItem = "History or restore path is unsafe: no restorable item";
    // Each case disturbs one thing after cache/item was trashed and names the exact refusal
    // expected. A new case must keep the record passed in equal to the one on disk, because the
    // loop compares the two at the end.
    struct Case {
        const char* name;
        // Changes the saved record or the disk after trashing cache/item.
        std::function<void(TempHome&, CleanupRecord&)> arrange;
        std::string failure;
        // False only for the emptied Trash, where the case itself removes the entry; in the other
        // cases the trashed bytes have to survive the refusal.
        bool staysInTrash = true;
    };
    // Changes the caller's record and saves it, so both copies carry the new state. The inner
    // lambda takes the state by value, as it runs long after setState has returned.
    auto setState = [](State state) {
        return [state](TempHome& h, CleanupRecord& r) {
            r.items[0].state = state;
            LinuxCleanHistory::save(r, h.home());
        };
    };
    // Replaces the identifier in the record only; the real entry keeps its name in the Trash. That
    // leaves something to find intact after a restore that refused the foreign name or the one
    // that would climb out of the folder.
    auto setIdentifier = [](std::string identifier) {
        return [identifier](TempHome& h, CleanupRecord& r) {
            r.items[0].trashIdentifier = identifier;
            LinuxCleanHistory::save(r, h.home());
        };
    };
    auto info = [](TempHome& h, CleanupRecord& r) {
        return trashOf(h) + "/info/" + *r.items[0].trashIdentifier + ".trashinfo";
    };
    // The cases cover the checks in restore: state and identifier, the two ends of the move, the
    // description, links, and containment. The rmdir calls work because trashing cache/item left
    // the cache folder empty. A missing description is expected with the system's own text, since
    // platform errors pass through unchanged.
    const std::vector<Case> cases = {
        {"deleted", setState(State::deleted), noItem},
        {"failed", setState(State::failed), noItem},
        {"restored", setState(State::restored), noItem},
        {"foreign identifier", setIdentifier("Other-item"), noItem},
        {"identifier with ..", setIdentifier("Quorvel-../../x"), noItem},
        {"identifier with /", setIdentifier("Quorvel-a/b"), noItem},
        {"occupied", [](TempHome& h, CleanupRecord&) { h.write("cache/item", "new"); },
         "The original path is already occupied; nothing was overwritten."},
        {"parent gone", [](TempHome& h, CleanupRecord&) { ::rmdir(h.path("cache").c_str()); },
         "The original parent folder no longer exists."},
        {"emptied",
         [](TempHome& h, CleanupRecord& r) {
             ::unlink((trashOf(h) + "/files/" + *r.items[0].trashIdentifier).c_str());
         },
         "The item is no longer in Trash. It may have been emptied.", false},
        {"no Path= line",
         [&](TempHome& h, CleanupRecord& r) {
             testing::writeFile(info(h, r), "[Trash Info]\nDeletionDate=2025-01-01T00:00:00\n");
         },
         "Trash metadata no longer matches the cleaned item."},
        {"other Path=",
         [&](TempHome& h, CleanupRecord& r) {
             testing::writeFile(info(h, r), "[Trash Info]\nPath=/etc/passwd\n");
         },
         "Trash metadata no longer matches the cleaned item."},
        {"bad escape",
         [&](TempHome& h, CleanupRecord& r) {
             // The value ends in "%2", a percent escape cut off after one digit. It must count as
             // a mismatch and not be read leniently as some other path.
             testing::writeFile(info(h, r), "[Trash Info]\nPath=" + h.path("cache/item%2") + "\n");
         },
         "Trash metadata no longer matches the cleaned item."},
        {"info missing", [&](TempHome& h, CleanupRecord& r) { ::unlink(info(h, r).c_str()); },
         std::error_code(ENOENT, std::generic_category()).message()},
        {"parent is a link",
         [](TempHome& h, CleanupRecord&) {
             ::rmdir(h.path("cache").c_str());
             // The link leads to a folder inside the home, so containment alone would accept it;
             // the refusal has to come from the check for links on the path.
             h.mkdirs("real-cache");
             h.symlink(h.path("real-cache"), "cache");
         },
         "History or restore path is unsafe: a restore path is a symlink"},
        {"original outside home",
         [](TempHome& h, CleanupRecord& r) {
             // This parent does not exist either, yet the expected text is about containment:
             // leaving the home is reported ahead of a missing parent folder.
             r.items[0].originalPath = h.root() + "/outside/item";
             LinuxCleanHistory::save(r, h.home());
         },
         "History or restore path is unsafe: original parent resolves outside home"},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write("cache/item", "old");
        CleanupRecord record = trashedRecord(home, "cache/item");
        // Worked out before arrange runs, because some cases change the identifier in the record
        // and the path would then no longer lead to the real entry.
        std::string entry = trashOf(home) + "/files/" + *record.items[0].trashIdentifier;
        c.arrange(home, record);
        std::string failure = restoreFailure(record, home);
        EXPECT_EQ(failure, c.failure) << c.name;
        if (c.staysInTrash) {
            EXPECT_EQ(testing::readFile(entry), "old") << c.name;
        }
        // Equality with the record as arranged shows that a refused restore writes nothing to the
        // history, not even a changed message or state.
        EXPECT_EQ(LinuxCleanHistory::load(home.home())[0], record) << c.name;
    }
}

TEST(LinuxCleanHistory, ProjectArtifactsRestoreIntoProjectRootsOutsideHome) {
    TempHome home;
    std::string root = home.root() + "/projects";
    // Outside the home folder the item goes to the home Trash all the same.
    auto trashOutside = [&](const std::string& category) {
        // Written anew on every call, since the call before has moved node_modules away into the
        // Trash. Each call therefore leaves a Trash entry and a record of its own.
        testing::writeFile(root + "/app/node_modules/pkg/index.js", "js");
        CleanupRecord record;
        CleanupRecord::Item item;
        item.categoryID = category;
        item.originalPath = root + "/app/node_modules";
        item.trashIdentifier = LinuxCleanup::moveToTrash(item.originalPath, trashOf(home));
        item.state = State::trashed;
        record.items.push_back(item);
        LinuxCleanHistory::save(record, home.home());
        return record;
    };
    // An ordinary category gets no use of the project roots: even with the right root passed in,
    // the item's parent has to lie within the home.
    CleanupRecord cache = trashOutside("node.npm");
    EXPECT_EQ(restoreFailure(cache, home, {root}),
              "History or restore path is unsafe: original parent resolves outside home");
    // A project category carries the path of its artifact after "project.". Both the category and
    // a matching root are needed: without the root the restore is refused, and since a refusal
    // changes nothing, the same record can be restored on the next try.
    CleanupRecord project = trashOutside("project." + root + "/app/node_modules");
    EXPECT_EQ(restoreFailure(project, home),
              "History or restore path is unsafe: original parent resolves outside home");
    EXPECT_EQ(restoreFailure(project, home, {root}), "");
    EXPECT_EQ(testing::readFile(root + "/app/node_modules/pkg/index.js"), "js");
}

TEST(LinuxCleanHistory, FailedSavePutsTheItemBackIntoTheTrash) {
    TempHome home;
    std::string history = home.mkdirs("history");
    std::string why;
    // The body reports its findings as one string, which comes back as outcome->output and is
    // compared at the end. No outcome at all means the mount could not be set up, and the test is
    // skipped with the reason in why.
    auto outcome = testing::runWithTmpfs(
        history,
        [&] {
            home.write("cache/item", "old");
            std::string original = home.path("cache/item");
            CleanupRecord record;
            CleanupRecord::Item item;
            item.originalPath = original;
            item.trashIdentifier = LinuxCleanup::moveToTrash(original, trashOf(home));
            item.state = State::trashed;
            record.items.push_back(item);
            LinuxCleanHistory::save(record, home.home(), history);
            // Remounting changes the flags of the mount already in place and keeps its contents,
            // so the record saved just before stays readable while every later write fails with
            // EROFS. It must come after the save and before the restore.
            if (::mount(nullptr, history.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                return std::string("cannot make the history read-only");
            }
            std::string failure;
            try {
                LinuxCleanHistory::restore(record.id, item.id, home.home(), history);
            } catch (const std::system_error& e) {
                failure = e.code() == std::errc::read_only_file_system ? "read-only" : e.what();
            }
            // Both the entry and its description have to be there: the description is removed only
            // after a successful save, so moving the entry back makes the pair complete and
            // restorable again.
            bool inTrash = exists(trashOf(home) + "/files/" + *item.trashIdentifier) &&
                           exists(trashOf(home) + "/info/" + *item.trashIdentifier + ".trashinfo");
            // Reading still works on the read-only folder. The state on disk must be the old one,
            // in step with the item being back in the Trash.
            auto state = LinuxCleanHistory::load(home.home(), history)[0].items[0].state;
            return failure + (inTrash ? " | in Trash" : " | not in Trash") +
                   (exists(original) ? " | at original" : "") +
                   (state == State::trashed ? " | still trashed" : " | record changed");
        },
        why);
    if (!outcome) {
        GTEST_SKIP() << "cannot make a read-only history folder: " << why;
    }
    ASSERT_TRUE(outcome->ok) << outcome->output;
    EXPECT_EQ(outcome->output, "read-only | in Trash | still trashed");
}

// A record gone through a journal line: an entry moved into the Trash or
// removed for good just after its line was written.
LinuxCleanupJournal::Line lineFor(const std::string& path, std::int64_t bytes) {
    // Leaves the Trash, staging and removing members unset. Such a line only says what a run meant
    // to do; the tests add the evidence that lets an entry count as gone.
    LinuxCleanupJournal::Line line;
    line.item = Uuid::random();
    line.categoryID = "node.npm";
    line.categoryName = "npm";
    line.originalPath = path;
    line.estimatedBytes = bytes;
    return line;
}

// The line of a file removed for good, marked as a run marks it: with the
// identity its unlink removes.
LinuxCleanupJournal::Line removalLine(const std::string& path, std::int64_t bytes) {
    // Has to be called while the file still exists, because its device and inode are read here. A
    // link is identified as itself and not as its target.
    LinuxCleanupJournal::Line line = lineFor(path, bytes);
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    line.removing =
        LinuxFileID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return line;
}

// The journal of a run that still goes on is read as it stands by every
// load, and folded into its record (and removed) only once nobody holds it.
TEST(LinuxCleanHistory, AJournalIsFoldedOnlyOnceItsRunIsOver) {
    TempHome home;
    const std::string folder = LinuxCleanHistory::directory(home.home());
    CleanupRecord record;
    record.mode = CleanupMode::permanent;
    // The journal object stands for the running process: as long as it is open the run counts as
    // going on, and loads may read its file but not fold it.
    LinuxCleanupJournal journal(record.id, record.mode, folder);
    const std::string gone = home.write("cache/gone", "x");
    const std::string kept = home.write("cache/kept", "x");  // its action never happened
    // A newline and a byte that is not valid UTF-8 have to pass through the journal unchanged, or
    // the path shown by the load would not equal this one.
    const std::string weird = home.write("cache/odd\nname\xff", "x");
    // Lines are written for all three files before anything is removed, the order a run keeps: an
    // action without a line would be lost to the history, while a line without its action can be
    // dropped later.
    for (const auto& [path, bytes] : {std::pair{gone, 10}, {kept, 20}, {weird, -5}}) {
        ASSERT_TRUE(journal.append(removalLine(path, bytes))) << journal.error();
    }
    ::unlink(gone.c_str());
    ::unlink(weird.c_str());
    const std::string file = folder + "/" + LinuxCleanupJournal::fileName(record.id);

    for (int pass = 0; pass < 2; ++pass) {  // what one load sees, the next sees too
        const std::vector<CleanupRecord> seen = LinuxCleanHistory::load(home.home());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, record.id);
        EXPECT_EQ(seen[0].mode, CleanupMode::permanent);
        // Two items from three lines: cache/kept is still in its place, so its line counts for
        // nothing yet.
        ASSERT_EQ(seen[0].items.size(), 2u);
        EXPECT_EQ(seen[0].items[0].originalPath, gone);
        EXPECT_EQ(seen[0].items[0].state, State::deleted);
        EXPECT_EQ(seen[0].items[1].originalPath, weird);
        // The negative estimate of -5 is raised to 0, so the sum in the summary below is 10 + 0 =
        // 10 and not 5.
        EXPECT_EQ(seen[0].items[1].estimatedBytes, 0);
        const auto summaries = LinuxCleanHistory::loadSummaries(home.home());
        ASSERT_EQ(summaries.size(), 1u);
        EXPECT_EQ(summaries[0].deleted.count, 2u);
        EXPECT_EQ(summaries[0].deleted.bytes, 10);
        EXPECT_TRUE(exists(file));
        // No record file may appear while the run goes on: what the load returns is put together
        // from the journal, which stays the one source until the run is over.
        EXPECT_FALSE(exists(folder + "/" + record.id.string() + ".json"));
    }

    journal.close(false);  // the run ended without its last save
    const std::vector<CleanupRecord> folded = LinuxCleanHistory::load(home.home());
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0].items.size(), 2u);
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(exists(folder + "/" + record.id.string() + ".json"));
    // The journal is gone by now, so this load reads the folded record alone and must give the
    // same result, odd path included.
    EXPECT_EQ(LinuxCleanHistory::load(home.home()), folded);
}

// Waits until what changes now gets a later change time than path has: the
// file system's clock ticks coarsely.
void untilChangedAfter(const TempHome& home, const std::string& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Writes the file "tick" again and again and compares its change time with the one noted at
    // the start, until the clock has moved on. Both must lie on one file system for the times to
    // compare, and path must not be the folder that holds "tick".
    for (;;) {
        struct stat now {};
        ASSERT_EQ(::stat(home.write("tick", "t").c_str(), &now), 0);
        // Nanoseconds count only within equal seconds: 6 s and 100 ns is later than 5 s and 900 ns
        // although its second part is smaller.
        if (now.st_ctim.tv_sec > before.st_ctim.tv_sec ||
            (now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             now.st_ctim.tv_nsec > before.st_ctim.tv_nsec)) {
            return;
        }
    }
}

// Journal lines this system could not have written for its home are neither
// finished nor folded: nothing outside the home or outside an entry's own
// parent is removed, no staged folder whose identity the line does not name
// is, no Trash description outside the Trash of the entry's path goes, and
// nothing outside the home, in a credential folder or gone from a folder
// untouched since the run began is recorded as cleaned. A project line
// outside the home waits in its journal for a load that knows its root.
TEST(LinuxCleanHistory, CraftedJournalLinesAreNeitherFinishedNorFolded) {
    TempHome home;
    const std::string folder = LinuxCleanHistory::directory(home.home());
    const std::string outside = home.root() + "/outside";
    const std::string projects = home.root() + "/projects";
    // Makes a folder under a proper staging name with one file in it. The file is what tells
    // afterwards whether a load touched the folder.
    auto staged = [&](const std::string& parent) {
        const std::string path = parent + "/" + LinuxCleanupJournal::stagingName();
        testing::writeFile(path + "/kept", "k");
        return path;
    };
    auto line = [](const std::string& path, const std::string& category = "node.npm") {
        LinuxCleanupJournal::Line entry = lineFor(path, 10);
        entry.categoryID = category;
        return entry;
    };
    // One journal line with a single thing wrong about it, and the file that would be lost if the
    // line were acted on. An empty survivor means the line has nothing on disk; there only its
    // absence from the record is checked.
    struct Crafted {
        std::string name;
        LinuxCleanupJournal::Line line;
        std::string survivor;  // what a load must leave alone
    };
    std::vector<Crafted> crafted;
    {
        auto entry = line(outside + "/victim");
        entry.staging = staged(outside);
        crafted.push_back({"staged outside the home", entry, *entry.staging + "/kept"});
    }
    {
        // The staging folder lies within the home but beside another entry. Staging belongs in the
        // parent of the entry, here cache/a, so being inside the home is not enough.
        auto entry = line(home.path("cache/a/entry"));
        entry.staging = staged(home.path("other"));
        crafted.push_back({"staged outside its own parent", entry, *entry.staging + "/kept"});
    }
    {
        auto entry = line(home.path("cache/entry"));
        entry.staging = home.path("cache/precious");
        testing::writeFile(*entry.staging + "/kept", "k");
        crafted.push_back({"staged under a name not ours", entry, *entry.staging + "/kept"});
    }
    crafted.push_back({"gone, outside the home", line(outside + "/gone"), ""});
    crafted.push_back({"spelled out of the home", line(home.path("cache/../../outside/gone")), ""});
    {
        // The identifier has the right prefix and the entry is within the home; only the Trash
        // folder is wrong, being outside. The description there must stay.
        auto entry = line(home.path("cache/moved-away"));
        entry.trash = outside + "/Trash";
        entry.trashIdentifier = "Quorvel-crafted-moved-away";
        const std::string info = *entry.trash + "/info/" + *entry.trashIdentifier + ".trashinfo";
        testing::writeFile(info, "[Trash Info]\n");
        crafted.push_back({"moved into another Trash", entry, info});
    }
    {
        auto entry = line(home.path("cache/moved"));
        entry.trash = trashOf(home);
        entry.trashIdentifier = "notes";
        const std::string info = trashOf(home) + "/info/notes.trashinfo";
        testing::writeFile(info, "[Trash Info]\n");
        crafted.push_back({"a Trash name not ours", entry, info});
    }
    {
        // Name and parent are as they should be and only stagingID is missing. Without the
        // identity nothing ties this folder to the run, so all of it must stay; the last of the
        // twenty pages stands for the rest.
        auto entry = line(home.path("Documents/report"));
        entry.staging = home.path("Documents/" + LinuxCleanupJournal::stagingName());
        for (int i = 0; i < 20; ++i) {
            testing::writeFile(*entry.staging + "/page-" + std::to_string(i), "p");
        }
        crafted.push_back({"staged without its identity", entry, *entry.staging + "/page-19"});
    }
    const std::string keys = home.write(".ssh/id_ed25519", "secret");
    crafted.push_back({"in a credential folder", line(home.path(".ssh/keys")), keys});
    crafted.push_back({"never there", line(home.path("Documents/report2")), ""});
    // Created before the wait, so that the journal begins with Documents untouched since an
    // earlier tick. A path missing from Documents can then not be put down to the run, which is
    // what the "never there" line depends on.
    const std::string goneFile = home.write("cache/gone", "x");
    untilChangedAfter(home, home.path("Documents"));

    CleanupRecord record;
    record.mode = CleanupMode::permanent;
    LinuxCleanupJournal journal(record.id, record.mode, folder);
    for (const Crafted& c : crafted) {
        ASSERT_TRUE(journal.append(c.line)) << c.name;
    }
    // What this system writes: an entry gone, and a folder it staged.
    const auto gone = removalLine(goneFile, 10);
    ASSERT_TRUE(journal.append(gone));
    ASSERT_EQ(::unlink(goneFile.c_str()), 0);
    // The counterpart to the crafted lines: proper name, proper parent and the folder's true
    // device and inode. cache/dir itself is absent, as its contents now lie in the staging folder,
    // and the load has to finish the removal and record it.
    auto own = line(home.path("cache/dir"));
    own.staging = staged(home.path("cache"));
    struct stat st {};
    ASSERT_EQ(::lstat(own.staging->c_str(), &st), 0);
    own.stagingID =
        LinuxFileID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    ASSERT_TRUE(journal.append(own));
    // A genuine removal in a project folder outside the home. The plain load does not know the
    // root, so it must neither record the line nor throw it away.
    const std::string pkg = projects + "/app/node_modules/pkg";
    testing::writeFile(pkg, "p");
    auto project = removalLine(pkg, 10);
    project.categoryID = "project." + projects + "/app/node_modules";
    ASSERT_TRUE(journal.append(project));
    ASSERT_EQ(::unlink(pkg.c_str()), 0);
    journal.close(false);

    const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::string> recorded;
    for (const auto& item : records[0].items) {
        recorded.push_back(item.originalPath);
        EXPECT_EQ(item.state, State::deleted);
    }
    // Just the two genuine entries, in the order of their lines. None of the crafted lines and not
    // yet the project line may appear.
    EXPECT_EQ(recorded, (std::vector<std::string>{gone.originalPath, own.originalPath}));
    for (const Crafted& c : crafted) {
        if (!c.survivor.empty()) {
            EXPECT_TRUE(exists(c.survivor)) << c.name;
        }
    }
    const auto summaries = LinuxCleanHistory::loadSummaries(home.home());
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].deleted.count, 2u);
    EXPECT_EQ(summaries[0].freedBytes(), 20);
    EXPECT_FALSE(exists(*own.staging));
    const std::string file = folder + "/" + LinuxCleanupJournal::fileName(record.id);
    // The waiting project line alone keeps the journal, and loading again must not add the two
    // entries already folded a second time.
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(LinuxCleanHistory::load(home.home()), records);

    // With the root known, the last line is folded and the journal can go: the crafted lines do
    // not hold it back. The project entry joins the existing record as its third item.
    LinuxCleanHistory::recover(home.home(), std::nullopt, {projects});
    EXPECT_FALSE(exists(file));
    const std::vector<CleanupRecord> known = LinuxCleanHistory::load(home.home());
    ASSERT_EQ(known.size(), 1u);
    ASSERT_EQ(known[0].items.size(), 3u);
    EXPECT_EQ(known[0].items[2].originalPath, project.originalPath);
}

// A line of an entry removed for good counts only on its run's own evidence:
// beside a folder its run staged, a line naming another identity for its
// staged folder, one naming none and one of a path that never existed are
// recorded as nothing, though the load changed their folder when it
// finished the staged one.
TEST(LinuxCleanHistory, OnlyARunsOwnEvidenceMakesAnEntryDeleted) {
    TempHome home;
    const std::string cache = home.mkdirs("cache");
    CleanupRecord record;
    record.mode = CleanupMode::permanent;
    LinuxCleanupJournal journal(record.id, record.mode, LinuxCleanHistory::directory(home.home()));
    auto own = lineFor(cache + "/own", 10);
    own.staging = cache + "/" + LinuxCleanupJournal::stagingName();
    testing::writeFile(*own.staging + "/part", "p");
    struct stat st {};
    ASSERT_EQ(::lstat(own.staging->c_str(), &st), 0);
    own.stagingID =
        LinuxFileID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    // Names a staging folder that was never made, with the true inode plus one. Nothing on disk
    // matches it, and a missing folder must not be taken for a removal that was completed.
    auto wrongID = lineFor(cache + "/wrong-id", 10);
    wrongID.staging = cache + "/" + LinuxCleanupJournal::stagingName();
    wrongID.stagingID = LinuxFileID{own.stagingID->device, own.stagingID->inode + 1};
    auto noID = lineFor(cache + "/no-id", 10);
    noID.staging = cache + "/" + LinuxCleanupJournal::stagingName();
    const auto never = lineFor(cache + "/never-there", 10);
    // The genuine line stands second, with lines to be ignored on both sides, so neither coming
    // before nor after the finished entry in the journal may make a line count.
    for (const auto& line : {wrongID, own, noID, never}) {
        ASSERT_TRUE(journal.append(line));
    }
    journal.close(false);

    const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
    EXPECT_FALSE(exists(*own.staging));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 1u);
    EXPECT_EQ(records[0].items[0].originalPath, own.originalPath);
    EXPECT_EQ(records[0].items[0].state, State::deleted);
    EXPECT_EQ(LinuxCleanHistory::load(home.home()), records);
}

// In the Trash: an entry counts when its Trash entry is there or its path is
// gone; the description of a move that never happened goes with the journal.
TEST(LinuxCleanHistory, AFoldedTrashJournalKeepsWhatReachedTheTrash) {
    TempHome home;
    const std::string folder = LinuxCleanHistory::directory(home.home());
    const std::string trash = trashOf(home);
    CleanupRecord record;
    LinuxCleanupJournal journal(record.id, record.mode, folder);
    // The Trash name is chosen and written to the journal before any move, so that a run cut short
    // can still be matched to its entry. It checks with EXPECT_TRUE because an ASSERT cannot be
    // used in a lambda that returns a value.
    auto line = [&](const std::string& path) {
        LinuxCleanupJournal::Line entry = lineFor(path, 100);
        entry.trash = trash;
        entry.trashIdentifier = LinuxCleanup::trashEntryName(path);
        EXPECT_TRUE(journal.append(entry));
        return entry;
    };
    const std::string moved = home.write("cache/moved", "x");
    const auto movedLine = line(moved);
    // Passing the name from the line makes the move use it; a name of its own choosing would leave
    // the journal pointing at nothing.
    EXPECT_EQ(LinuxCleanup::moveToTrash(moved, trash, *movedLine.trashIdentifier),
              *movedLine.trashIdentifier);
    // Cut short after its description was written, before the move.
    const std::string stayed = home.write("cache/stayed", "x");
    const auto stayedLine = line(stayed);
    const std::string orphan = home.write(
        ".local/share/Trash/info/" + *stayedLine.trashIdentifier + ".trashinfo", "[Trash Info]\n");
    journal.close(false);

    const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 1u);
    EXPECT_EQ(records[0].items[0].originalPath, moved);
    EXPECT_EQ(records[0].items[0].trashIdentifier, movedLine.trashIdentifier);
    EXPECT_EQ(records[0].items[0].state, State::trashed);
    // This description was written moments ago, too fresh for the sweep of old orphans, so it is
    // the journal line that lets the load remove it at once.
    EXPECT_FALSE(exists(orphan));
    EXPECT_TRUE(exists(trash + "/info/" + *movedLine.trashIdentifier + ".trashinfo"));
    // A record made from a journal alone is as good as a saved one: it carries the identifier, the
    // original path and the trashed state a restore needs.
    EXPECT_EQ(restoreFailure(records[0], home), "");
    EXPECT_TRUE(exists(moved));
}

// The summaries give what the records give, each read from a small file
// beside its record; a record without one (older code wrote it) or changed
// since its summary was made is read again, in one pass.
TEST(LinuxCleanHistory, SummariesAgreeWithTheRecordsAndFollowTheirChanges) {
    TempHome home;
    const std::string folder = LinuxCleanHistory::directory(home.home());
    CleanupRecord saved;
    saved.date = Date{3000};
    // The three items differ in state, size and name so that each figure below can be traced: 100
    // trashed, 30 restored and 7 failed, with a command of 5 beside them.
    saved.items.resize(3);
    saved.items[0].state = State::trashed;
    saved.items[0].estimatedBytes = 100;
    saved.items[0].categoryName = " npm ";
    saved.items[1].state = State::restored;
    saved.items[1].estimatedBytes = 30;
    saved.items[1].categoryName = "pip";
    saved.items[2].state = State::failed;
    saved.items[2].estimatedBytes = 7;
    saved.items[2].categoryName = "failed only";
    saved.commands.push_back({"docker.images", "Docker images", 5, true, std::nullopt});
    LinuxCleanHistory::save(saved, home.home());
    EXPECT_TRUE(exists(folder + "/" + saved.id.string() + ".summary"));

    CleanupRecord older;  // as older code leaves it: no summary
    older.date = Date{2000};
    older.mode = CleanupMode::permanent;
    older.items.resize(1);
    older.items[0].estimatedBytes = -9;
    const std::string olderFile = home.write(
        ".local/state/quorvel-linux/history/" + older.id.string() + ".json", older.encode(), 0600);

    // The reference is worked out from the full records at the moment of the call, so each
    // comparison follows whatever the test has just changed on disk.
    auto expected = [&] {
        std::vector<CleanupRecordSummary> all;
        for (const CleanupRecord& record : LinuxCleanHistory::load(home.home())) {
            all.push_back(CleanupRecordSummary::of(record));
        }
        return all;
    };
    const std::vector<CleanupRecordSummary> summaries =
        LinuxCleanHistory::loadSummaries(home.home());
    EXPECT_EQ(summaries, expected());
    ASSERT_EQ(summaries.size(), 2u);
    // Names are trimmed (" npm " becomes "npm"), a category with nothing but failures is left out,
    // and the command's name follows those of the items.
    EXPECT_EQ(summaries[0].categories, (std::vector<std::string>{"npm", "pip", "Docker images"}));
    // Processed is 100 + 30 = 130, the restored item included; freed is 100, since restored bytes
    // are in use again. The failed 7 and the command's 5 are in neither figure.
    EXPECT_EQ(summaries[0].processedBytes(), 130);
    EXPECT_EQ(summaries[0].freedBytes(), 100);
    EXPECT_EQ(summaries[1].knownFreedBytes(), 0);
    EXPECT_TRUE(exists(folder + "/" + older.id.string() + ".summary"));  // made by the read

    // Older code restores an item: the record changes, its summary does not.
    saved.items[0].state = State::restored;
    // Written past save(), so the old summary stays beside the new record and still says 100
    // freed. The load has to notice that it no longer matches and arrive at 0.
    testing::writeFile(folder + "/" + saved.id.string() + ".json", saved.encode());
    EXPECT_EQ(LinuxCleanHistory::loadSummaries(home.home()), expected());
    EXPECT_EQ(LinuxCleanHistory::loadSummaries(home.home())[0].freedBytes(), 0);

    // A record rewritten in place as it was in size and times (as "touch -r"
    // leaves it) is read again all the same: its change time moved.
    auto rewriteInPlace = [&](const std::string& text) {
        struct stat before {};
        ASSERT_EQ(::stat(olderFile.c_str(), &before), 0);
        ASSERT_EQ(text.size(), static_cast<std::size_t>(before.st_size));
        // Opened without O_TRUNC or O_CREAT, so the same inode is overwritten. With equal size and
        // the old times put back below, only the change time gives the rewrite away, and that one
        // a program cannot set.
        const int fd = ::open(olderFile.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, olderFile.c_str(), times, 0), 0);
    };
    // Guards the trick that follows: it works only if the default state is the deleted one, whose
    // word in the file is as long as the trashed one. Otherwise the size would change and give the
    // rewrite away.
    ASSERT_EQ(older.items[0].state, State::deleted);
    older.items[0].state = State::trashed;  // a word of the same length
    rewriteInPlace(older.encode());
    EXPECT_EQ(LinuxCleanHistory::loadSummaries(home.home()), expected());
    EXPECT_EQ(LinuxCleanHistory::loadSummaries(home.home())[1].trashed.count, 1u);
    // Blanks of the same length are no JSON. A summary made from the earlier contents exists, but
    // it must not hide the broken record: loadSummaries has to fail just as load does.
    rewriteInPlace(std::string(older.encode().size(), ' '));
    EXPECT_THROW(LinuxCleanHistory::loadSummaries(home.home()), json::DecodeError);
    EXPECT_THROW(LinuxCleanHistory::load(home.home()), json::DecodeError);
    ::unlink(olderFile.c_str());

    // A record that cannot be read fails the summaries as it fails the records.
    home.write(".local/state/quorvel-linux/history/bad.json", "{\"id\": 1}");
    // The blanked record was deleted before this, so the error can only come from bad.json, which
    // never had a summary.
    EXPECT_THROW(LinuxCleanHistory::loadSummaries(home.home()), json::DecodeError);
}

// A history load sweeps the home Trash of this system's descriptions whose
// item never arrived, once they are old enough that no run is writing them.
TEST(LinuxCleanHistory, ALoadSweepsOrphanTrashDescriptions) {
    TempHome home;
    const std::string info = trashOf(home) + "/info/";
    auto aged = [&](const std::string& name, std::int64_t seconds) {
        return agedFile(home, ".local/share/Trash/info/" + name, seconds, "[Trash Info]\n");
    };
    const std::string old = aged("Quorvel-0-old.trashinfo", 3600);
    // Set only now because writing the first description is what creates the Trash folder.
    ASSERT_EQ(::chmod(home.path(".local/share/Trash").c_str(), 0700), 0);
    const std::string fresh = aged("Quorvel-1-fresh.trashinfo", 5);
    const std::string foreign = aged("notes.trashinfo", 3600);
    // Old and with this system's prefix, but its item is there in the files folder, so the
    // description is in use and must stay.
    const std::string held = aged("Quorvel-2-held.trashinfo", 3600);
    home.write(".local/share/Trash/files/Quorvel-2-held", "x");
    // No history folder exists in this test, so the sweep must also run for an empty history. Of
    // the four descriptions only the one that is old, carries the prefix and has no item goes.
    EXPECT_TRUE(LinuxCleanHistory::load(home.home()).empty());
    EXPECT_FALSE(exists(old));
    EXPECT_TRUE(exists(fresh));
    EXPECT_TRUE(exists(foreign));
    EXPECT_TRUE(exists(held));
}

}  // namespace
}  // namespace quorvel
