#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/DirectoryHandle.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

std::set<std::string> names(const DirectoryHandle& folder) {
    int error = 0;
    auto listed = folder.entries(error);
    EXPECT_TRUE(listed) << error;
    std::set<std::string> out;
    for (const auto& entry : listed.value_or(std::vector<DirectoryHandle::Entry>{})) {
        out.insert(entry.name);
    }
    return out;
}

// Every listing starts at the folder's first entry: a second one, and one
// after a copy of the descriptor was read to its end, which moves the
// position they share.
TEST(DirectoryHandle, EveryListingIsWhole) {
    testing::TempHome home;
    home.write("folder/a", "a");
    home.write("folder/b/c", "c");
    const std::set<std::string> whole = {"a", "b"};
    int error = 0;
    auto folder = DirectoryHandle::open(home.path("folder"), error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(names(*folder), whole);
    EXPECT_EQ(names(*folder), whole);

    auto fresh = DirectoryHandle::open(home.path("folder"), error);
    ASSERT_TRUE(fresh) << error;
    DirectoryHandle copy(::fcntl(fresh->fd(), F_DUPFD_CLOEXEC, 0));
    EXPECT_EQ(names(copy), whole);
    EXPECT_EQ(names(*fresh), whole);
}

}  // namespace
}  // namespace quorvel
