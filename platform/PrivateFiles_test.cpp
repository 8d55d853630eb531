/*
 * These tests check file modes, atomic replacement and the terms on which a file is refused,
 * against real files in a temporary home. Writes are judged by what the folder holds afterwards,
 * reads by the content or the error code that comes back. Each refusal is provoked by one flaw in
 * an otherwise acceptable file, so that its code can be told from the others. Checks that depend
 * on the user running them either drop privileges or run only as root.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>

#include "platform/PrivateFiles.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so an
// unexpected special bit fails a comparison too.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Hidden names are included on purpose, since temporary files begin with a dot and would otherwise
// go unnoticed. A set makes the order of readdir irrelevant.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                out.insert(name);
            }
        }
        ::closedir(dir);
    }
    return out;
}

TEST(PrivateFiles, WritesPrivateFilesInPrivateFoldersAndReplacesAtomically) {
    TempHome home;
    std::string file = home.path(".local/state/quorvel/history/a.json");
    privatefiles::writeAtomically(file, "first");
    // The second write finds the file in place, so its rename has to replace it.
    privatefiles::writeAtomically(file, "second");
    EXPECT_EQ(privatefiles::read(file, 100), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(home.path(".local/state/quorvel/history")), 0700u);
    EXPECT_EQ(modeOf(home.path(".local")), 0700u);
    // No temporary file is left behind.
    EXPECT_EQ(entries(home.path(".local/state/quorvel/history")), std::set<std::string>{"a.json"});

    // An existing parent keeps its mode; only folders we create are 0700.
    home.mkdirs("shared", 0755);
    privatefiles::writeAtomically(home.path("shared/b.json"), "x");
    EXPECT_EQ(modeOf(home.path("shared")), 0755u);
    // Unlike writeAtomically, this call changes the mode of a folder that already exists.
    privatefiles::ensurePrivateFolder(home.path("shared"));
    EXPECT_EQ(modeOf(home.path("shared")), 0700u);
}

TEST(PrivateFiles, AFailedReplaceKeepsTheOldStateAndLeavesNoTemporaryFile) {
    TempHome home;
    home.mkdirs("state/target.json");  // a folder where the file should go
    home.write("state/target.json/keep", "k");
    // A file cannot be renamed over a folder. The failure comes at the very last step, when the
    // temporary file is already written, and so exercises its removal.
    EXPECT_THROW(privatefiles::writeAtomically(home.path("state/target.json"), "data"),
                 std::system_error);
    EXPECT_EQ(entries(home.path("state")), std::set<std::string>{"target.json"});

    home.write("plain", "file");
    // Here the parent is a regular file, so the write stops with ENOTDIR before a temporary file
    // is made.
    EXPECT_THROW(privatefiles::writeAtomically(home.path("plain/x.json"), "data"),
                 std::system_error);
}

TEST(PrivateFiles, BoundedReadReportsWhyNothingCameBack) {
    TempHome home;
    std::error_code ec;
    EXPECT_EQ(privatefiles::read(home.path("missing"), 10, ec), std::nullopt);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // Eleven bytes are one too many for a limit of 10 and exactly enough for a limit of 11: the
    // limit itself is allowed.
    home.write("big", std::string(11, 'x'));
    EXPECT_EQ(privatefiles::read(home.path("big"), 10, ec), std::nullopt);
    EXPECT_EQ(ec, std::errc::file_too_large);
    EXPECT_EQ(privatefiles::read(home.path("big"), 11, ec), std::string(11, 'x'));
    // The code still held file_too_large from the call before, so a successful read has to clear
    // it.
    EXPECT_FALSE(ec);
    home.mkdirs("folder");
    // Opening a folder read-only succeeds on Linux; it is the check of the file type that refuses
    // it.
    EXPECT_EQ(privatefiles::read(home.path("folder"), 10), std::nullopt);
    // A FIFO is refused at once: opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(privatefiles::read(home.path("fifo"), 10, ec), std::nullopt);
    EXPECT_EQ(ec, std::errc::invalid_argument);

    std::string secret = home.write("secret", "s", 0600);
    // Root can read a file whatever its mode, so the refusal shows only without privileges. Result
    // and error number travel back as one text, "none:13" where EACCES is 13.
    auto outcome = testing::runUnprivileged([&] {
        std::error_code childEc;
        auto text = privatefiles::read(secret, 10, childEc);
        return std::string(text ? "read" : "none") + ":" + std::to_string(childEc.value());
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "none:" + std::to_string(EACCES));
}

TEST(PrivateFiles, AFileOpenToReadIsOneAReadTakesUnderTheSameTerms) {
    TempHome home;
    std::error_code ec;
    home.write("file", "{}");
    home.write("empty", "");
    // The limit of 2 is the exact length of "{}".
    std::optional<Descriptor> open = privatefiles::openToRead(home.path("file"), 2, ec);
    ASSERT_TRUE(open) << ec.message();
    std::string text;
    ASSERT_TRUE(Descriptor::readAll(open->get(), text));
    EXPECT_EQ(text, "{}");
    // An empty file passes even a limit of 0, because only a size above the limit is refused.
    EXPECT_TRUE(privatefiles::openToRead(home.path("empty"), 0, ec));

    EXPECT_FALSE(privatefiles::openToRead(home.path("missing"), 10, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(privatefiles::openToRead(home.path("file"), 1, ec));
    EXPECT_EQ(ec, std::errc::file_too_large);
    home.mkdirs("folder");
    ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0600), 0);
    for (const char* name : {"folder", "fifo"}) {
        EXPECT_FALSE(privatefiles::openToRead(home.path(name), 10, ec)) << name;
        EXPECT_EQ(ec, std::errc::invalid_argument) << name;
    }
}

// The checks run in a fixed order: opening, file type, size, and only then owner and mode. Each
// case below fails at one stage and expects that stage's code.
TEST(PrivateFiles, APrivateFileIsOnlyTheUsersOwnWithNoAccessForOthers) {
    TempHome home;
    const std::string own = home.write("state/own.json", "{}");
    // The mode is set outright, so the test does not depend on what the helper gives a new file.
    ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
    std::error_code ec;
    struct stat opened {};
    std::optional<Descriptor> open = privatefiles::openPrivate(own, 2, ec, &opened);
    ASSERT_TRUE(open) << ec.message();
    std::string text;
    ASSERT_TRUE(Descriptor::readAll(open->get(), text));
    EXPECT_EQ(text, "{}");
    // The size comes from an fstat of the descriptor handed back, so it describes the very file
    // that was opened.
    EXPECT_EQ(opened.st_size, 2);
    EXPECT_FALSE(privatefiles::openPrivate(own, 1, ec));
    EXPECT_EQ(ec, std::errc::file_too_large);

    // A link to that very file, and any access for group or others.
    ASSERT_EQ(::symlink(own.c_str(), home.path("state/link.json").c_str()), 0);
    EXPECT_FALSE(privatefiles::openPrivate(home.path("state/link.json"), 2, ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    // Each mode has at least one bit within 077, for example 0640 & 077 = 040 and 0602 & 077 =
    // 002. Write access alone is refused just as read access is.
    for (const mode_t mode : {0640, 0604, 0620, 0602, 0644}) {
        const std::string file = home.write("state/mode.json", "{}");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_FALSE(privatefiles::openPrivate(file, 2, ec)) << std::oct << mode;
        EXPECT_EQ(ec, std::errc::operation_not_permitted) << std::oct << mode;
    }
    // Giving a file to another user takes root, so the owner check is tested only then. The mode
    // stays 0600, which leaves the owner as the sole reason for refusal.
    if (testing::runningAsRoot()) {
        ASSERT_EQ(::chown(own.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
        EXPECT_FALSE(privatefiles::openPrivate(own, 2, ec));
        EXPECT_EQ(ec, std::errc::operation_not_permitted);
    }
    // A folder fails the type check before its owner or mode is looked at, hence EINVAL and not
    // EPERM.
    EXPECT_FALSE(privatefiles::openPrivate(home.path("state"), 2, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST(PrivateFiles, RegularFileReadFollowsNoFinalLinkAndNeverWaitsForAFifo) {
    TempHome home;
    const std::string real = home.write("state/real.json", "data");
    ASSERT_EQ(::symlink(real.c_str(), home.path("state/link.json").c_str()), 0);
    ASSERT_EQ(::symlink(home.path("state").c_str(), home.path("linked-folder").c_str()), 0);
    ASSERT_EQ(::mkfifo(home.path("state/fifo.json").c_str(), 0600), 0);

    EXPECT_EQ(privatefiles::readRegularFile(real, 4), "data");
    // Only the last component is refused as a link; a linked folder above it is fine.
    EXPECT_EQ(privatefiles::readRegularFile(home.path("linked-folder/real.json"), 4), "data");
    // This function passes no error code on: a link, a FIFO, a file over the limit and a folder
    // all look alike to the caller.
    EXPECT_EQ(privatefiles::readRegularFile(home.path("state/link.json"), 4), std::nullopt);
    EXPECT_EQ(privatefiles::readRegularFile(home.path("state/fifo.json"), 4), std::nullopt);
    EXPECT_EQ(privatefiles::readRegularFile(real, 3), std::nullopt);
    EXPECT_EQ(privatefiles::readRegularFile(home.path("state"), 4), std::nullopt);
}

}  // namespace
}  // namespace quorvel
