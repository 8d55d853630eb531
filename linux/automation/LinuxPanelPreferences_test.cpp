/*
 * Checks the stored Trash choice through real files in a temporary home. The first test covers the
 * default, the exact text and permissions of the file, and contents that can't be used; the second
 * puts a symbolic link where the file belongs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <system_error>

#include "linux/automation/LinuxPanelPreferences.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

TEST(LinuxPanelPreferences, WritesTheOneKeyFilePrivatelyAndReadsItBack) {
    testing::TempHome home;
    EXPECT_TRUE(LinuxPanelPreferences::moveToTrash(home.home()));  // missing

    LinuxPanelPreferences::saveMoveToTrash(false, home.home());
    const std::string file = home.path(".config/quorvel-linux/panel-cleaning.json");
    EXPECT_EQ(LinuxPanelPreferences::file(home.home()), file);
    EXPECT_EQ(testing::readFile(file), R"({"moveToTrash":false})");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home.path(".config/quorvel-linux").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // False differs from the default, so this result can only come from the stored file.
    EXPECT_FALSE(LinuxPanelPreferences::moveToTrash(home.home()));

    LinuxPanelPreferences::saveMoveToTrash(true, home.home());
    EXPECT_TRUE(LinuxPanelPreferences::moveToTrash(home.home()));

    // An empty object, a number in place of the Boolean and text that isn't JSON each bring back
    // the default.
    for (const char* unreadable : {"{}", R"({"moveToTrash":0})", "not json"}) {
        home.write(".config/quorvel-linux/panel-cleaning.json", unreadable);
        EXPECT_TRUE(LinuxPanelPreferences::moveToTrash(home.home())) << unreadable;
    }
}

TEST(LinuxPanelPreferences, ALinkInPlaceOfTheFileIsRefusedAndLeftAlone) {
    testing::TempHome home;
    // The target says false, so reading true through the link's path shows that the link wasn't
    // followed.
    const std::string target = home.write("elsewhere.json", R"({"moveToTrash":false})");
    const std::string link = home.symlink(target, ".config/quorvel-linux/panel-cleaning.json");
    EXPECT_TRUE(LinuxPanelPreferences::moveToTrash(home.home()));
    try {
        LinuxPanelPreferences::saveMoveToTrash(true, home.home());
        ADD_FAILURE() << "wrote through a link";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);
    }
    struct stat st {};
    // lstat looks at the link itself, where stat would describe its target, so this shows that the
    // link wasn't replaced by a regular file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testing::readFile(target), R"({"moveToTrash":false})");
}

}  // namespace
}  // namespace quorvel
