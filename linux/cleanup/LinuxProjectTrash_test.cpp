/*
 * Checks the Trash code mostly by moving real files inside a temporary home and looking at the
 * folders, modes and description texts that result. trashFailure() turns a move into its failure
 * text, so a case can compare the message and then check that the source stayed in place. Path
 * encoding, metadata paths and dates are tested as plain functions. The tests that need root or a
 * second file system skip themselves when the machine offers neither.
 */
#include "linux/cleanup/LinuxProjectTrash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <system_error>

#include "linux/base/LinuxProcess.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "platform/Paths.hpp"
#include "tests/support/PrivateMount.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// text matches pattern, where '#' stands for one digit and 'X' for one
// upper-case hexadecimal digit.
bool matchesShape(const std::string& text, const std::string& pattern) {
    // Lengths are in bytes and each pattern byte stands for one text byte, so the UTF-8 letters of
    // a file name are compared byte by byte.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The cast matters: isdigit is undefined for a negative char, which a UTF-8 byte can be
        // where char is signed.
        bool ok = pattern[i] == '#' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                  : pattern[i] == 'X'
                      ? (std::isdigit(static_cast<unsigned char>(c)) != 0 || (c >= 'A' && c <= 'F'))
                      : c == pattern[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Uses lstat, so a link counts as present even when its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Drops the file type but keeps the set-id and sticky bits, so a comparison with 0700 also proves
// that those are off. A path that cannot be inspected fails the test and gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string uidText() {
    return std::to_string(::getuid());
}

// The failure text of moving source into trash, "" when it worked.
std::string trashFailure(const std::string& source, const std::string& trash) {
    try {
        LinuxCleanup::moveToTrash(source, trash);
    } catch (const std::exception& e) {
        return describeFailure(e);
    }
    return "";
}

// A folder that cannot be listed counts as empty, so a check for no entries also holds when the
// folder was never created.
std::vector<std::string> entries(const std::string& folder) {
    return paths::listFolder(folder).value_or(std::vector<std::string>{});
}

TEST(LinuxProjectTrash, HomeTrashFollowsTheDataHome) {
    TempHome home;
    std::string item = home.write("cache/item", "x");
    // Unset, empty and relative values all fall back to .local/share; only the absolute one is
    // taken.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, home.path(".local/share/Trash")},
        {"", home.path(".local/share/Trash")},
        {"relative/data", home.path(".local/share/Trash")},
        {home.path("xdg"), home.path("xdg/Trash")},
    };
    // The last case leaves XDG_DATA_HOME at the "xdg" folder, and the check after the loop expects
    // that.
    for (const auto& [value, expected] : cases) {
        if (value) {
            home.env().set("XDG_DATA_HOME", *value);
        } else {
            home.env().unset("XDG_DATA_HOME");
        }
        // The home Trash does not exist yet: its nearest existing parent decides.
        EXPECT_EQ(LinuxProjectTrash::directory(item, home.home()), expected)
            << value.value_or("unset");
    }
    // A parent folder that cannot be inspected goes to the home Trash too.
    EXPECT_EQ(LinuxProjectTrash::directory(home.path("gone/item"), home.home()),
              home.path("xdg/Trash"));
}

TEST(LinuxProjectTrash, MetadataPathIsRelativeOnlyInsideAVolumeTrash) {
    std::string volumeTrash = "/mnt/disk/.Trash-" + uidText();
    struct Case {
        std::string item, trash, expected;
    };
    // The second item standardizes to /mnt/disk/x, which leaves "x" below the top. The fourth has
    // a Trash named for another uid, so it is no volume Trash here and the path stays absolute.
    // The last shows that a path which is not made relative is returned as given, with its "/./".
    const std::vector<Case> cases = {
        {"/mnt/disk/projects/app/node_modules", volumeTrash, "projects/app/node_modules"},
        {"/mnt/disk/./projects/../x", volumeTrash, "x"},
        {"/mnt/other/x", volumeTrash, "/mnt/other/x"},
        {"/mnt/disk/x", "/mnt/disk/.Trash-999999", "/mnt/disk/x"},
        {"/home/u/.cache/x", "/home/u/.local/share/Trash", "/home/u/.cache/x"},
        {"/home/u/./.cache/x", "/home/u/.local/share/Trash", "/home/u/./.cache/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxProjectTrash::metadataPath(c.item, c.trash), c.expected) << c.item;
    }
}

TEST(LinuxProjectTrash, PathEncoding) {
    EXPECT_EQ(LinuxProjectTrash::encodePath("/a b/100%/Ünï-._~Zz09"),
              "/a%20b/100%25/%C3%9Cn%C3%AF-._~Zz09");
    // The last two escapes are in lower case: decoding takes both cases, while encodePath() writes
    // upper case.
    EXPECT_EQ(LinuxProjectTrash::decodePath("/a%20b/100%25/%C3%9Cn%c3%af"), "/a b/100%/Ünï");
    // In turn: no digits, one digit at the end, two characters that are not hexadecimal, and one
    // digit cut off by a slash.
    for (const char* bad : {"%", "%2", "%zz", "/a%2/b"}) {
        EXPECT_FALSE(LinuxProjectTrash::decodePath(bad)) << bad;
    }
}

TEST(LinuxProjectTrash, WritesOneEntryWithItsDescription) {
    TempHome home;
    std::string trash = home.path(".local/share/Trash");
    std::string source = home.write("cache/my dir/Grüße 100%", "content");

    std::string name = LinuxCleanup::moveToTrash(source, trash);

    // The name is the prefix, a group of 8-4-4-4-12 hexadecimal digits and the item's own name.
    // The own name holds neither '#' nor 'X', so it is matched literally.
    EXPECT_TRUE(matchesShape(
        name, "Quorvel-XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX-" + paths::lastComponent(source)))
        << name;
    EXPECT_FALSE(exists(source));
    EXPECT_EQ(testing::readFile(trash + "/files/" + name), "content");
    std::string info = testing::readFile(trash + "/info/" + name + ".trashinfo");
    std::string head =
        "[Trash Info]\nPath=" + LinuxProjectTrash::encodePath(source) + "\nDeletionDate=";
    // rfind with position 0 only matches at the start. This has to hold before the rest can be cut
    // off as the date.
    ASSERT_EQ(info.rfind(head, 0), 0u) << info;
    std::string date = info.substr(head.size());
    EXPECT_TRUE(matchesShape(date, "####-##-##T##:##:##\n")) << date;
    // Spelled out by hand, so the check does not lean on encodePath() as head does: ü is C3 BC and
    // ß is C3 9F.
    EXPECT_NE(
        info.find("Path=" + paths::join(home.home(), "cache/my%20dir/Gr%C3%BC%C3%9Fe%20100%25")),
        std::string::npos);
    // None of the three existed before the move, so these are the modes they were created with.
    for (const char* folder : {"", "/files", "/info"}) {
        EXPECT_EQ(modeOf(trash + folder), 0700u) << folder;
    }
    EXPECT_EQ(modeOf(trash + "/info/" + name + ".trashinfo"), 0600u);

    // Same name again at once: a second, distinct entry.
    home.write("cache/my dir/Grüße 100%", "again");
    // The first move freed the source path, so the same path can be trashed again; the differing
    // digits keep the two entries apart.
    std::string second = LinuxCleanup::moveToTrash(source, trash);
    EXPECT_NE(second, name);
    EXPECT_EQ(entries(trash + "/files").size(), 2u);
}

TEST(LinuxProjectTrash, DeletionDateIsLocalTime) {
    testing::ScopedEnv env;
    env.set("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(LinuxProjectTrash::deletionDate(1741356309), "2025-03-07T14:05:09");
    // POSIX zone strings count westward, so "CET-1" is one hour east of UTC and 14:05:09 becomes
    // 15:05:09. tzset() is called after each change because localtime_r need not read TZ again by
    // itself.
    env.set("TZ", "CET-1");
    ::tzset();
    EXPECT_EQ(LinuxProjectTrash::deletionDate(1741356309), "2025-03-07T15:05:09");
}

TEST(LinuxProjectTrash, FailedMoveLeavesNoDescription) {
    TempHome home;
    std::string trash = home.path(".local/share/Trash");
    // The source was never created, so the move must fail with ENOENT and take back anything it
    // had put into info.
    EXPECT_EQ(trashFailure(home.path("cache/vanished"), trash),
              std::error_code(ENOENT, std::generic_category()).message());
    EXPECT_TRUE(entries(trash + "/info").empty());
    EXPECT_TRUE(entries(trash + "/files").empty());
}

// The history could not name such an item, so it could never be restored from
// there: it stays in place instead.
TEST(LinuxProjectTrash, PathThatIsNotUtf8StaysInPlace) {
    TempHome home;
    std::string trash = home.path(".local/share/Trash");
    // Two bytes that never occur in UTF-8, a lead byte with nothing after it, and a three-byte
    // character cut after its second byte inside a subfolder.
    for (const char* name : {"bad\xff\xfename", "cut\xc3", "ok/\xe2\x82"}) {
        std::string source = home.write(std::string("cache/") + name, "content");
        EXPECT_EQ(trashFailure(source, trash),
                  std::error_code(LinuxFileWriteError::inapplicableStringEncoding).message())
            << name;
        EXPECT_TRUE(exists(source)) << name;
    }
    EXPECT_TRUE(entries(trash + "/info").empty());
    EXPECT_TRUE(entries(trash + "/files").empty());
}

TEST(LinuxProjectTrash, RefusesTrashFoldersThatAreNotPrivate) {
    const std::string notPrivate = "Trash must be a private folder owned by this user.";
    struct Case {
        const char* name;
        std::function<std::string(TempHome&)> arrange;  // returns the trash folder
        std::string failure;
    };
    // The refused bits in the first three cases: 0775 & 022 = 020 on the Trash, 0757 & 022 = 002
    // on files, and 0755 & 077 = 055 on the volume Trash, a mode that a home Trash may have.
    const std::vector<Case> cases = {
        {"home Trash writable by the group",
         [](TempHome& h) { return h.mkdirs(".local/share/Trash", 0775); }, notPrivate},
        {"home Trash files folder writable by others",
         [](TempHome& h) {
             // This mode is accepted for a home Trash, so the refusal has to come from the files
             // folder.
             std::string trash = h.mkdirs(".local/share/Trash", 0755);
             h.mkdirs(".local/share/Trash/files", 0757);
             return trash;
         },
         notPrivate},
        {"volume Trash readable by others",
         [](TempHome& h) { return h.mkdirs("disk/.Trash-" + uidText(), 0755); }, notPrivate},
        {"files folder is a link",
         [](TempHome& h) {
             std::string trash = h.mkdirs(".local/share/Trash", 0700);
             // The target is private and has the right owner, so being reached through a link is
             // the only ground for refusal.
             h.mkdirs("elsewhere", 0700);
             h.symlink(h.path("elsewhere"), ".local/share/Trash/files");
             return trash;
         },
         notPrivate},
        {"info is a file",
         [](TempHome& h) {
             std::string trash = h.mkdirs(".local/share/Trash", 0700);
             h.write(".local/share/Trash/info", "", 0600);
             return trash;
         },
         notPrivate},
        {"data home is a link",
         [](TempHome& h) {
             h.mkdirs("real-share", 0700);
             h.mkdirs(".local");
             h.symlink(h.path("real-share"), ".local/share");
             return h.path(".local/share/Trash");
         },
         "Trash path contains a symbolic link."},
    };
    for (const auto& c : cases) {
        // A new home for each case, so no folder or link arranged for one can affect the next.
        TempHome home;
        std::string trash = c.arrange(home);
        std::string source = home.write("cache/item", "x");
        EXPECT_EQ(trashFailure(source, trash), c.failure) << c.name;
        EXPECT_TRUE(exists(source)) << c.name;
        // Matters for the last case: the link must be found before a Trash is created in the
        // folder it points to. The other cases have no such folder.
        EXPECT_FALSE(exists(home.path("real-share/Trash"))) << c.name;
    }
}

// trash-put makes the home Trash 0755 (and files, info 0700): that Trash is
// the user's own and nobody else can write to it, so both tools share it.
TEST(LinuxProjectTrash, UsesAHomeTrashMadeByOtherTools) {
    TempHome home;
    std::string trash = home.path(".local/share/Trash");
    std::string first = home.write("cache/first", "1");
    // "--" ends the options, so the path cannot be read as one.
    auto put = testing::runProgram("trash-put", {"--", first});
    ASSERT_TRUE(put.exitedWith(0)) << put.err;
    // The premise of the test: with a stricter mode the move below would not show that 0755 is
    // accepted.
    ASSERT_EQ(modeOf(trash), 0755u);
    std::string source = home.write("cache/item", "x");
    EXPECT_EQ(trashFailure(source, trash), "");
    EXPECT_FALSE(exists(source));
    EXPECT_EQ(entries(trash + "/files").size(), 2u);

    // Made by this system where missing: private folders.
    TempHome fresh;
    // Only the Trash itself exists here, so the move has to create files and info.
    std::string made = fresh.mkdirs(".local/share/Trash", 0755);
    EXPECT_EQ(trashFailure(fresh.write("cache/item", "x"), made), "");
    EXPECT_EQ(modeOf(made + "/files"), 0700u);
    EXPECT_EQ(modeOf(made + "/info"), 0700u);
}

TEST(LinuxProjectTrash, RefusesFoldersOfAnotherUser) {
    // Only a privileged process may give a folder to another user.
    if (!testing::runningAsRoot()) {
        GTEST_SKIP() << "needs root to give the info folder to another user";
    }
    TempHome home;
    std::string trash = home.mkdirs(".local/share/Trash", 0700);
    home.mkdirs(".local/share/Trash/files", 0700);
    std::string info = home.mkdirs(".local/share/Trash/info", 0700);
    // The mode stays 0700 and root could still open the folder, so the owner comparison is what
    // refuses it.
    ASSERT_EQ(::chown(info.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
    std::string source = home.write("cache/item", "x");
    EXPECT_EQ(trashFailure(source, trash), "Trash must be a private folder owned by this user.");
    EXPECT_TRUE(exists(source));
}

TEST(LinuxProjectTrash, UnwritableInfoFolderMovesNothing) {
    TempHome home;
    // Open to everyone, because the code below runs as another user and has to create its folders
    // here.
    std::string base = home.mkdirs("user", 0777);
    // Root may write whatever the permission bits say, so the refusal can only be seen by an
    // ordinary user.
    auto outcome = testing::runUnprivileged([&] {
        std::string trash = base + "/Trash";
        testing::makeFolders(trash + "/files", 0700);
        testing::makeFolders(trash + "/info", 0700);
        ::chmod(trash.c_str(), 0700);
        ::chmod((trash + "/info").c_str(), 0500);
        std::string source = base + "/item";
        testing::writeFile(source, "x");
        // An info folder of mode 0500 passes the privacy check (0500 & 022 = 0), so the failure
        // comes later, when the description cannot be created. The item must not have moved by
        // then.
        std::string failure = trashFailure(source, trash);
        // One text carries all three findings; the last part is empty when info holds nothing.
        return failure + (exists(source) ? " | in place" : " | moved") +
               (entries(trash + "/info").empty() ? "" : " | info left");
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output,
              std::error_code(LinuxFileWriteError::fileExists).message() + " | in place");
}

TEST(LinuxProjectTrash, ItemsOnAnotherFileSystemUseTheVolumeTrash) {
    TempHome home;
    std::string mount = home.mkdirs("mnt/disk");
    std::string why;
    auto outcome = testing::runWithTmpfs(
        mount,
        [&] {
            std::string item = mount + "/projects/app/node_modules";
            testing::writeFile(item + "/pkg/index.js", "js");
            // The parent is on the mounted file system and the home is not, so the search climbs
            // from projects/app to the mount point and stops there.
            std::string trash = LinuxProjectTrash::directory(item, home.home());
            std::string name = LinuxCleanup::moveToTrash(item, trash);
            std::string info = testing::readFile(trash + "/info/" + name + ".trashinfo");
            // The date differs from run to run, so the description is cut off before it.
            return trash + "\n" + info.substr(0, info.find("\nDeletionDate=")) + "\n" +
                   (exists(trash + "/files/" + name + "/pkg/index.js") ? "moved" : "missing");
        },
        why);
    // No outcome means that the mount could not be made, which says nothing about the Trash code.
    if (!outcome) {
        GTEST_SKIP() << "no second file system: " << why;
    }
    ASSERT_TRUE(outcome->ok) << outcome->output;
    // Path= is relative to the mount point, as the Trash lies directly in it.
    EXPECT_EQ(outcome->output, mount + "/.Trash-" + uidText() +
                                   "\n[Trash Info]\nPath=projects/app/node_modules\nmoved");
}

}  // namespace
}  // namespace quorvel
