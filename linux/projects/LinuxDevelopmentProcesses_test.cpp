#include "linux/projects/LinuxDevelopmentProcesses.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FakeProcessTable.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Clock = std::chrono::steady_clock;
using Process = LinuxDevelopmentActivity::Process;
using namespace std::chrono_literals;

TEST(LinuxDevelopmentProcesses, EachLookSeesTheProcessesStartedSinceTheLast) {
    TempHome home;
    testing::FakeProcessTable proc(home);
    const unsigned me = ::getuid();
    Clock::time_point now{};
    LinuxDevelopmentProcesses processes(
        3s, [&now] { return now; }, proc.root);
    auto rows = [&] { return processes.current().rows; };
    auto shown = [&] {
        std::set<std::string> out;
        for (const auto& row : rows()) {
            out.insert(row.name + " " + row.cwd);
        }
        return out;
    };

    proc.add("100", me, "cargo", "/work/app");
    proc.add("101", me, "bash", "/work/web");  // a shell's child before it runs python3
    proc.add("102", me + 1, "node", "/work/app");
    EXPECT_EQ(rows(), (std::vector<Process>{{"cargo", "/work/app"}}));

    // Started since: seen at the next look.
    now += 1s;
    proc.add("103", me, "node", "/work/web");
    proc.add("099", me, "make", "/work/lib");
    EXPECT_EQ(shown(),
              (std::set<std::string>{"cargo /work/app", "make /work/lib", "node /work/web"}));

    // A process gone is gone at once; one whose folder cannot be read holds
    // only while it runs.
    now += 1s;
    proc.remove("103");
    proc.add("104", me, "python3", std::nullopt, 'R');
    auto inspection = processes.current();
    EXPECT_TRUE(inspection.unreadable);
    EXPECT_EQ(inspection.rows.size(), 2u);
    proc.remove("104");
    EXPECT_FALSE(processes.current().unreadable);

    // What a known process changes without a new id is seen at the next
    // look: a young one's program (the shell's child runs python3) and a
    // development process's folder (make -C).
    proc.add("101", me, "python3", "/work/web");
    proc.add("099", me, "make", "/work/lib/src");
    proc.add("103", me, "node", "/work/web");
    EXPECT_EQ(shown(), (std::set<std::string>{"cargo /work/app", "make /work/lib/src",
                                              "node /work/web", "python3 /work/web"}));

    // One started before the last 3 s is no shell's child on its way to a
    // program: what it runs is read again at the next whole reading, 3 s
    // after the last, though a development process's folder still is at
    // each look.
    proc.add("105", me, "bash", "/work/web");
    EXPECT_EQ(rows().size(), 4u);
    proc.setUptime(testing::FakeProcessTable::kStarted / 100.0 + 60);
    proc.add("105", me, "node", "/work/web");
    proc.add("099", me, "make", "/work/lib");
    EXPECT_EQ(shown(), (std::set<std::string>{"cargo /work/app", "make /work/lib", "node /work/web",
                                              "python3 /work/web"}));
    EXPECT_EQ(rows().size(), 4u) << "between whole readings, only new processes are read whole";
    now += 1s + 1ms;
    EXPECT_EQ(rows().size(), 5u);

    // An id taken again after its process ended is a new process.
    proc.remove("100");
    EXPECT_EQ(rows().size(), 4u);
    proc.add("100", me, "gradle", "/work/app");
    EXPECT_EQ(rows().size(), 5u);

    EXPECT_TRUE(LinuxDevelopmentProcesses(3s, {}, home.path("no-proc")).current().failed);
}

}  // namespace
}  // namespace quorvel
