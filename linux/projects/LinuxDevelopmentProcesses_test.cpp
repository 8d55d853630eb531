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

    proc.add("100", me, "cargo", "/work/app");
    proc.add("101", me, "bash", "/work/web");  // a shell's child before it runs python3
    proc.add("102", me + 1, "node", "/work/app");
    EXPECT_EQ(rows(), (std::vector<Process>{{"cargo", "/work/app"}}));

    // Started since: seen at the next look.
    now += 1s;
    proc.add("103", me, "node", "/work/web");
    proc.add("099", me, "make", "/work/lib");
    std::set<std::string> seen;
    for (const auto& row : rows()) {
        seen.insert(row.name + " " + row.cwd);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"cargo /work/app", "make /work/lib", "node /work/web"}));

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

    // A known process that ran another program is seen at the next whole
    // reading, 3 s after the last.
    proc.add("101", me, "python3", "/work/web");
    EXPECT_EQ(rows().size(), 2u) << "only new processes are read between whole readings";
    now += 1s + 1ms;
    EXPECT_EQ(rows().size(), 3u);

    // An id taken again after its process ended is a new process.
    proc.remove("100");
    EXPECT_EQ(rows().size(), 2u);
    proc.add("100", me, "gradle", "/work/app");
    EXPECT_EQ(rows().size(), 3u);

    EXPECT_TRUE(LinuxDevelopmentProcesses(3s, {}, home.path("no-proc")).current().failed);
}

}  // namespace
}  // namespace quorvel
