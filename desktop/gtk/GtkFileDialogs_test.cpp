#include "desktop/gtk/GtkFileDialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace quorvel::gtk {
namespace {

TEST(FileReveal, TheFileManagerGetsTheUriWithCommasEscaped) {
    EXPECT_EQ(showItemsArgument("file:///home/u/a,b.txt"), "array:string:file:///home/u/a\\,b.txt");
    EXPECT_EQ(showItemsArgument("file:///home/u/plain"), "array:string:file:///home/u/plain");
    EXPECT_EQ(parentUrl("file:///home/u/a,b.txt"), "file:///home/u");
    EXPECT_EQ(parentUrl("file:///home/u/folder/"), "file:///home/u");
}

// Under dbus-run-session no file manager owns its name: the call fails and
// the folder opens instead, without the main loop stopping meanwhile.
TEST(FileReveal, WithoutAFileManagerTheFolderOpensInstead) {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no session bus (these tests run under dbus-run-session)";
    }
    std::vector<std::string> opened;
    revealFile("file:///tmp/quorvel-reveal/a,b.txt",
               [&](const std::string& folder) { opened.push_back(folder); });
    EXPECT_TRUE(opened.empty()) << "the call runs while the loop goes on";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kRevealSeconds + 5);
    while (opened.empty() && std::chrono::steady_clock::now() < limit) {
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_THAT(opened, testing::ElementsAre("file:///tmp/quorvel-reveal"));
}

TEST(IncomingUrls, EveryOpenedFileReachesTheHandlerInOrder) {
    GApplication* application =
        g_application_new("app.quorvel.IncomingTest", G_APPLICATION_HANDLES_OPEN);
    std::vector<std::string> seen;
    setIncomingUrlHandler(application, [&](std::string url) { seen.push_back(std::move(url)); });
    GFile* files[] = {g_file_new_for_uri("file:///tmp/one.txt"),
                      g_file_new_for_uri("https://example.invalid/two")};
    g_signal_emit_by_name(application, "open", files, 2, "");
    EXPECT_THAT(seen, testing::ElementsAre("file:///tmp/one.txt", "https://example.invalid/two"));
    for (GFile* file : files) {
        g_object_unref(file);
    }
    g_object_unref(application);
}

}  // namespace
}  // namespace quorvel::gtk
