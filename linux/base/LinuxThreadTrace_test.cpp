/*
 * Exercises the trace writer through real files in a temporary home, with the environment
 * variables set to point there. The tests cover silence when a variable is unset, whole lines and
 * single notes under eight concurrent threads, appending after existing text, and a file that
 * refuses writing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "linux/base/LinuxThreadTrace.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::lines;
using testing::readFile;
using testing::TempHome;

TEST(LinuxThreadTrace, NoteWritesOnlyWhenTheVariableNamesAFile) {
    TempHome home;
    std::string log = home.path("trace.log");
    // With the variable unset the file must not even appear, since append() would create it on
    // opening.
    home.env().unset("QUORVEL_TRACE_LOG");
    LinuxThreadTrace::note("scan");
    EXPECT_NE(::access(log.c_str(), F_OK), 0);

    home.env().set("QUORVEL_TRACE_LOG", log);
    LinuxThreadTrace::note("scan");
    EXPECT_EQ(
        readFile(log),
        "scan tid=" + std::to_string(static_cast<unsigned long long>(::pthread_self())) + "\n");
}

TEST(LinuxThreadTrace, LinesFromManyThreadsNeverInterleave) {
    TempHome home;
    std::string log = home.path("trace.log");
    home.env().set("QUORVEL_TRACE_LOG", log);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                LinuxThreadTrace::note("allocatedBytes");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto written = lines(readFile(log));
    // 8 threads times 50 notes make 400 lines, so a lost or merged line changes the count; the
    // loop below catches text mixed inside a line.
    ASSERT_EQ(written.size(), 400u);
    std::set<std::string> threadIds;
    for (const auto& line : written) {
        ASSERT_EQ(line.rfind("allocatedBytes tid=", 0), 0u) << line;
        std::string id = line.substr(std::string("allocatedBytes tid=").size());
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << line;
        threadIds.insert(id);
    }
    // Two distinct ids are enough to show that the number follows the writing thread and is not
    // one value for the process.
    EXPECT_GE(threadIds.size(), 2u);
}

TEST(LinuxThreadTrace, NoteOnceWritesOneLineAcrossThreads) {
    TempHome home;
    std::string log = home.path("trace.log");
    home.env().set("QUORVEL_TRACE_LOG", log);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                // The set of noted labels lives as long as the process, so another test using this
                // label first would leave no line to count here.
                LinuxThreadTrace::noteOnce("size-walk");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(lines(readFile(log)).size(), 1u);
}

TEST(LinuxThreadTrace, TimingAppendsLabelAndMilliseconds) {
    TempHome home;
    // The existing line shows that timing() adds to the file and does not truncate it.
    std::string log = home.write("timing.log", "earlier\n");
    home.env().set("QUORVEL_SCAN_TIMING", log);
    // Both variables are set, so the absence of trace.log below proves that timing() goes by its
    // own variable alone.
    home.env().set("QUORVEL_TRACE_LOG", home.path("trace.log"));
    LinuxThreadTrace::timing("project-rules", 42);
    EXPECT_EQ(readFile(log), "earlier\nproject-rules 42ms\n");
    EXPECT_NE(::access(home.path("trace.log").c_str(), F_OK), 0);
}

TEST(LinuxThreadTrace, AFileThatCannotBeOpenedIsLeftAlone) {
    TempHome home;
    // A folder anyone may write to, holding a file only its owner may change:
    // replacing it would be possible, appending is not.
    std::string folder = home.mkdirs("shared", 0777);
    ::chmod(folder.c_str(), 0777);
    std::string log = home.write("shared/timing.log", "keep\n", 0444);
    // Root may write to a 0444 file regardless of its mode, so the attempt has to run without
    // privileges to meet the refusal.
    std::string result = testing::runUnprivileged([&] {
                             ::setenv("QUORVEL_SCAN_TIMING", log.c_str(), 1);
                             LinuxThreadTrace::timing("scan rules=1", 5);
                             return readFile(log);
                         }).output;
    EXPECT_EQ(result, "keep\n");
    EXPECT_EQ(readFile(log), "keep\n");
}

}  // namespace
}  // namespace quorvel
