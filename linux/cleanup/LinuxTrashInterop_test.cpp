// The Trash entries this system writes, read back by the desktop's own Trash
// tools (trash-cli's trash-list).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "platform/Paths.hpp"
#include "tests/support/PrivateMount.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// The "<date> <time> <path>" lines of trash-list that name a path below root.
std::vector<std::string> listedBelow(const std::string& root) {
    auto run = testing::runProgram("trash-list");
    EXPECT_TRUE(run.exitedWith(0)) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        // The blank before root and the slash after it keep siblings out: for /tmp/a, a line
        // naming /tmp/ab/x does not match.
        if (line.find(" " + root + "/") != std::string::npos) {
            lines.push_back(line);
        }
    }
    // The tool's own order is not relied on, so callers with several expected lines must sort
    // theirs too.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The line trash-list prints for an entry: DeletionDate with a blank for the
// "T", then the original path.
std::string expectedLine(const std::string& trash, const std::string& name,
                         const std::string& original) {
    std::string info = testing::readFile(trash + "/info/" + name + ".trashinfo");
    // 13 is the length of "DeletionDate=" and 19 that of a stamp like 2027-01-15T08:00:00, whose T
    // sits at index 10.
    std::string date = info.substr(info.find("DeletionDate=") + 13, 19);
    date[10] = ' ';
    return date + " " + original;
}

TEST(LinuxTrashInterop, TrashListShowsHomeTrashEntriesAndHistoryRestoresThem) {
    TempHome home;
    std::string plain = home.write("cache/plain.bin", "plain");
    // The byte 0xff makes this invalid UTF-8, so the restore has to bring the content back byte
    // for byte. The path below adds blanks, non-ASCII letters and a percent sign, which must
    // survive the percent-encoding of the info file.
    std::string contents = "Grüße \x01\xff";
    std::string spaced =
        home.write("cache/Ordner mit Leerzeichen/Daten ü ñ 日本 100%.txt", contents);
    std::string trash = home.path(".local/share/Trash");
    CleanupRecord record;
    std::vector<std::string> expected;
    for (const auto& item : {plain, spaced}) {
        ASSERT_EQ(LinuxProjectTrash::directory(item, home.home()), trash);
        CleanupRecord::Item entry;
        entry.categoryID = "node.npm";
        entry.originalPath = item;
        // The name the file got in the Trash ties the record to its info file; the expected line
        // and the checks after the restore are built from it.
        entry.trashIdentifier = LinuxCleanup::moveToTrash(item, trash);
        entry.state = CleanupRecord::State::trashed;
        record.items.push_back(entry);
        expected.push_back(expectedLine(trash, *entry.trashIdentifier, item));
    }
    // Has to come before restore(), which is handed only the two ids and the home, not the record
    // itself.
    LinuxCleanHistory::save(record, home.home());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listedBelow(home.root()), expected);

    const auto& restored = record.items[1];
    LinuxCleanHistory::restore(record.id, restored.id, home.home());
    EXPECT_EQ(testing::readFile(spaced), contents);
    // A restore must take the info file away as well: one is left, and it is not the restored
    // entry's. An unreadable folder reads as empty here and fails the count.
    auto infos = paths::listFolder(trash + "/info").value_or(std::vector<std::string>{});
    EXPECT_EQ(infos.size(), 1u);
    for (const auto& name : infos) {
        EXPECT_NE(name, *restored.trashIdentifier + ".trashinfo");
    }
    EXPECT_EQ(
        listedBelow(home.root()),
        (std::vector<std::string>{expectedLine(trash, *record.items[0].trashIdentifier, plain)}));
}

TEST(LinuxTrashInterop, TrashListShowsVolumeTrashEntries) {
    TempHome home;
    std::string mount = home.mkdirs("mnt/disk");
    std::string why;
    auto outcome = testing::runWithTmpfs(
        mount,
        [&] {
            // The item lies on the mounted file system, so directory() has to name a Trash whose
            // entries trash-list finds for that volume. The verdict goes back as text: "listed",
            // or what was found instead.
            std::string item = mount + "/projects/app/node_modules";
            testing::writeFile(item + "/pkg/index.js", "js");
            std::string trash = LinuxProjectTrash::directory(item, home.home());
            std::string name = LinuxCleanup::moveToTrash(item, trash);
            std::string expected = expectedLine(trash, name, item);
            auto listed = listedBelow(mount);
            return listed.size() == 1 && listed[0] == expected
                       ? std::string("listed")
                       : "expected " + expected + ", trash-list gave " +
                             std::to_string(listed.size()) + " lines" +
                             (listed.empty() ? "" : ": " + listed[0]);
        },
        why);
    // No outcome means the mount could not be set up, which skips the test instead of failing it.
    if (!outcome) {
        GTEST_SKIP() << "no second file system: " << why;
    }
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->output, "listed");
}

}  // namespace
}  // namespace quorvel
