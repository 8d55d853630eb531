/*
 * Checks how running applications are found, grouped and closed, mostly against real processes:
 * copies of a sleeping program or small scripts, which the kernel names after their file. row()
 * makes a snapshot, conflicts() turns snapshots into groups, a helper picks one group, and
 * requestClose() acts on it, after which the process's state is the evidence. A started process
 * has to be waited for by name first, because until its exec it still bears the name of the
 * program that forked it. Where the machine's other processes could change a result, the test runs
 * in a private process table; conflicts examined outside one are matched by pid.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "linux/base/LinuxProcessStat.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "tests/support/BackgroundProcess.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::BackgroundOptions;
using testing::BackgroundProcess;
using testing::TempHome;
using Names = std::set<std::string>;

// Expected for node.npm. It has no npx, while the nvm row below does, so the two sets cannot be
// merged.
const Names kNode{"node", "npm", "pnpm", "yarn", "bun"};

// Sets are compared whole, so a surplus name fails as much as a missing one. Long names stand as
// the kernel cuts them: "codex-app-serve" and "qemu-system-aar" are exactly 15 characters. The ids
// also fix how matching works: "android.sysimages.34" matches with its version on the end,
// "brew.downloads-old" does not pass for "brew.downloads", and "Node.npm" finds nothing because
// case counts.
TEST(LinuxRunningApps, ProcessNameTable) {
    struct Case {
        const char* id;
        Names names;
    } cases[] = {
        {"codex.sessions", {"codex", "codex-app-serve"}},
        {"editors.vscode-cache", {"code", "code-insiders"}},
        {"editors.vscodium-uninstall", {"codium"}},
        {"android.emulator", {"studio", "emulator", "qemu-system-aar"}},
        {"android.components.build-tools",
         {"studio", "gradle", "java", "aapt2", "qemu-system-aar", "emulator"}},
        {"android.sysimages.34",
         {"studio", "gradle", "java", "aapt2", "qemu-system-aar", "emulator"}},
        {"versions.stale.nvm.18.19.0", {"node", "npm", "npx", "pnpm", "yarn", "bun"}},
        {"versions.stale.sdkman.java.17", {"java", "javac", "gradle", "mvn", "kotlin"}},
        {"versions.stale..mise.x", {"node", "python", "python3", "ruby"}},
        {"versions.stale.volta.1", {}},
        {"versions.stale.", {}},
        {"versions.stale.rust.1", {}},  // not tested against the later rows
        {"brew.downloads", {"brew"}},
        {"brew.service-logs", {"brew"}},
        {"brew.downloads-old", {}},
        {"build.sccache", {"sccache"}},
        {"model.ollama:llama3:8b", {"ollama"}},
        {"model.lmstudio:x", {"lm-studio", "lmstudio"}},
        {"node.npm", kNode},
        {"ai.zed-cache", {"zed"}},
        {"versions.uninstall.pyenv", {"nvm", "pyenv", "rustup", "sdk", "asdf", "mise"}},
        {"ml.uninstall.torch", {"python", "python3"}},
        {"Node.npm", {}},
        {"unknown.rule", {}},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the id in the
    // message tells which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxRunningApps::processNames(c.id), c.names) << c.id;
    }
}

// The two flags land in different objects: actionable belongs to the rule, selected to the
// snapshot. The paths are the same for each row, so tests can tell rows apart only by id, tool and
// name.
FileScanSnapshot row(const std::string& id, const std::string& tool, const std::string& name,
                     bool selected = true, bool actionable = true) {
    return FileScanSnapshot(FileScanRule(id, tool, name, "", {"~/x"}, false, actionable), {"/x"}, 1,
                            selected);
}

std::vector<std::int32_t> pidsOf(const LinuxAppConflict& conflict) {
    std::vector<std::int32_t> out;
    for (const auto& p : conflict.processes) {
        out.push_back(p.pid);
    }
    return out;
}

bool holds(const std::vector<std::int32_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(LinuxRunningApps, ConflictsGroupSelectedRowsByRunningApplication) {
    // Only this test's processes, so no other node, npm or pip adds a conflict.
    testing::inPrivateProcessTable([] {
        TempHome home;
        std::string bin = home.path("bin");
        BackgroundProcess python(testing::copyOfSleep(bin, "python3"), {"60"});
        // Known by the trimmed, lowercased command name.
        BackgroundProcess node(testing::copyOfSleep(bin, "Node"), {"60"});
        // Both waits must come before conflicts(): a child that has not reached its exec would be
        // read under another name and its group would be absent.
        ASSERT_TRUE(python.waitForName("python3"));
        // Waits for the name as the kernel has it, "Node"; the conflict below is expected under
        // the lowercased "node".
        ASSERT_TRUE(node.waitForName("Node"));

        std::vector<FileScanSnapshot> rows = {
            row("python.pip", "Python", "pip cache"),
            row("node.npm", "Node.js", "npm cache"),
            row("node.yarn", "Node.js", "npm cache"),  // same texts: one name, two ids
            row("node.pnpm", "Node.js", "pnpm store", false),
            row("node.bun", "Node.js", "bun cache", true, false),
            row("docker.images", "Docker", "Images"),
        };
        // Of the six rows three count: python.pip meets python3, while node.npm and node.yarn both
        // meet node and share one group. node.pnpm is not selected, node.bun is not actionable,
        // and docker.images has no process running here. That leaves two groups, with "node"
        // sorted before "python3".
        auto conflicts = LinuxRunningApps::conflicts(rows);
        ASSERT_EQ(conflicts.size(), 2u);
        EXPECT_EQ(conflicts[0].processName, "node");
        EXPECT_TRUE(holds(pidsOf(conflicts[0]), node.pid()));
        // Both ids stay, though their display texts are equal; only categoryNames drops the
        // duplicate.
        EXPECT_EQ(conflicts[0].categoryIDs, (std::vector<std::string>{"node.npm", "node.yarn"}));
        EXPECT_EQ(conflicts[0].categoryNames,
                  (std::vector<std::string>{"Node.js \u00B7 npm cache"}));
        EXPECT_EQ(conflicts[1].processName, "python3");
        EXPECT_TRUE(holds(pidsOf(conflicts[1]), python.pid()));
        EXPECT_EQ(conflicts[1].categoryIDs, std::vector<std::string>{"python.pip"});
        // Each process with its command line, for the user to see what it is.
        for (const auto& process : conflicts[1].processes) {
            // The pid was shown to be in this list just above, so the comparison inside does take
            // place.
            if (process.pid == python.pid()) {
                EXPECT_EQ(process.commandLine, bin + "/python3 60");
            }
        }

        // The variant with its own thread has to see the same process table and give the same
        // groups as the direct call.
        auto detected = LinuxRunningApps::detectedConflicts(rows);
        ASSERT_EQ(detected.size(), 2u);
        EXPECT_EQ(detected[0].categoryIDs, conflicts[0].categoryIDs);

        EXPECT_TRUE(LinuxRunningApps::runningProcessNames().count("python3"));
        EXPECT_TRUE(LinuxRunningApps::blockingProcess("python.pip").has_value());
        EXPECT_FALSE(LinuxRunningApps::blockingProcess("unknown.rule"));
        // node is still running here, so the first two rows yield nothing purely because of their
        // flags; the third is selected and actionable but has no process to match.
        EXPECT_TRUE(LinuxRunningApps::conflicts({rows[3], rows[4], rows[5]}).empty());
    });
}

TEST(LinuxRunningApps, ZombiesOtherUsersAndOddNamesAreReadRight) {
    TempHome home;
    std::string bin = home.path("bin");
    // A name with a space and parentheses: the start time is still found.
    BackgroundProcess odd(testing::copyOfSleep(bin, "x) (y z"), {"60"});
    ASSERT_TRUE(odd.waitForName("x) (y z"));
    // In /proc/<pid>/stat this name stands as "(x) (y z)". Cutting at the first ")" would give "x"
    // and shift every later field, the start time among them, so the name ends at the last ")".
    EXPECT_TRUE(LinuxRunningApps::runningProcessNames().count("x) (y z"));

    BackgroundProcess zombie(testing::copyOfSleep(bin, "zed"), {"0"});
    // Sleeping for "0" ends the program at once, and it stays a zombie until its parent collects
    // it. A zombie keeps its pid and its name in /proc, so only the state shows that nothing is
    // running any more.
    ASSERT_TRUE(zombie.waitForState("Z"));
    // The machine may have a real zed running, so the check is that this pid is absent, not that
    // there are no conflicts.
    for (const auto& c : LinuxRunningApps::conflicts({row("editors.zed-cache", "Zed", "Cache")})) {
        EXPECT_FALSE(holds(pidsOf(c), zombie.pid()));
    }

    // The checks above have already run and still count; the skip leaves out only the part with a
    // foreign user.
    if (!testing::runningAsRoot()) {
        GTEST_SKIP() << "a process of another user needs root to start";
    }
    BackgroundOptions other;
    other.user = testing::kUnprivilegedId;
    BackgroundProcess foreign(testing::copyOfSleep(bin, "goose"), {"60"}, other);
    ASSERT_TRUE(foreign.waitForName("goose"));
    // The name goose belongs to the rule and can be read in /proc by other users, so it is the
    // owner alone that must keep this process out.
    for (const auto& c : LinuxRunningApps::conflicts({row("ai.goose-cache", "Goose", "Cache")})) {
        EXPECT_FALSE(holds(pidsOf(c), foreign.pid()));
    }
}

TEST(LinuxRunningApps, TheCleanupCheckSeesAProcessStartedSinceItsLastReading) {
    testing::inPrivateProcessTable([] {
        TempHome home;
        const std::string bin = home.path("bin");
        const std::string go = testing::copyOfSleep(bin, "go");
        // A clock that moves only when the test moves it, captured by reference below. Real time
        // spent waiting for processes therefore does not age a reading.
        std::chrono::steady_clock::time_point now{};
        // The empty reader selects the built-in reading of /proc, the one that reads only unseen
        // processes between whole readings.
        auto blocking = LinuxRunningApps::blockingWithin(LinuxRunningApps::kCheckFreshness, {},
                                                         [&now] { return now; });
        EXPECT_EQ(blocking("go.build"), std::nullopt);
        {
            BackgroundProcess started(go, {"60"});
            ASSERT_TRUE(started.waitForName("go"));
            // One step is 101 ms, just past the 100 ms freshness, so the next check must read
            // again. The checks fall at 0, 101, 202, 303 and 404 ms, all below the 1000 ms of
            // kWholeReading, so none of these changes may depend on a whole reading to be noticed.
            now += LinuxRunningApps::kCheckFreshness + std::chrono::milliseconds(1);
            EXPECT_EQ(blocking("go.build"), "go");
        }
        // Leaving the scope has ended the process, so the reading at 202 ms must drop a name that
        // the one before it held.
        now += LinuxRunningApps::kCheckFreshness + std::chrono::milliseconds(1);
        EXPECT_EQ(blocking("go.build"), std::nullopt);

        // A shell seen before it runs go, as a shell's child is between fork
        // and exec: young, its name is read again at the next reading.
        const std::string flag = home.path("flag");
        BackgroundOptions inBin;
        // The shell runs ./go relative to this folder, and the kernel takes the new name "go" from
        // that file.
        inBin.workingFolder = bin;
        // exec keeps both the pid and the start time, so those two cannot reveal that the process
        // became another program. Only reading the name again can.
        BackgroundProcess shell(
            "/bin/sh", {"-c", "while [ ! -e '" + flag + "' ]; do sleep 0.01; done; exec ./go 60"},
            inBin);
        ASSERT_TRUE(shell.waitForName("sh"));
        now += LinuxRunningApps::kCheckFreshness + std::chrono::milliseconds(1);
        // This check does more than expect nothing: its reading records the shell under the name
        // "sh", which makes it a process seen before when it turns into go.
        EXPECT_EQ(blocking("go.build"), std::nullopt);
        home.write("flag", "");
        ASSERT_TRUE(shell.waitForName("go"));
        now += LinuxRunningApps::kCheckFreshness + std::chrono::milliseconds(1);
        EXPECT_EQ(blocking("go.build"), "go");
    });
}

// Narrows the group to the one process the test started. Its callers run outside a private process
// table, and passing the whole group to requestClose() would signal any other kiro of the user.
// runsUserPrograms is not copied and stays false.
LinuxAppConflict conflictFor(const BackgroundProcess& process, const std::string& name) {
    for (auto& c : LinuxRunningApps::conflicts({row("ai.kiro-cache", "Kiro", "Cache")})) {
        if (c.processName == name) {
            for (const auto& p : c.processes) {
                if (p.pid == process.pid()) {
                    return LinuxAppConflict{name, {p}, c.categoryIDs, c.categoryNames};
                }
            }
        }
    }
    ADD_FAILURE() << "no conflict for " << process.pid();
    return {};
}

TEST(LinuxRunningApps, RequestCloseSignalsOnlyTheSameProcessAndWaits) {
    TempHome home;
    std::string kiro = testing::copyOfSleep(home.path("bin"), "kiro");

    BackgroundProcess polite(kiro, {"60"});
    ASSERT_TRUE(polite.waitForName("kiro"));
    LinuxAppConflict conflict = conflictFor(polite, "kiro");
    EXPECT_TRUE(LinuxRunningApps::requestClose(conflict));
    // The test is the parent and has not collected the process, so it remains as a zombie.
    // requestClose() must count that as gone, or it would wait out its whole limit and return
    // false.
    EXPECT_EQ(polite.state(), 'Z');

    // The id now belongs to a process with another start time: left alone.
    BackgroundProcess reused(kiro, {"60"});
    ASSERT_TRUE(reused.waitForName("kiro"));
    conflict = conflictFor(reused, "kiro");
    // One more digit makes a start time that cannot equal the real one: "4821" becomes "48211".
    // The pid still exists, which is the situation after a pid has been reused.
    conflict.processes[0].startTime += "1";
    // True although the process lives on: nothing was signalled, so there is nothing left to wait
    // for.
    EXPECT_TRUE(LinuxRunningApps::requestClose(conflict));
    EXPECT_TRUE(reused.waitForState("RS", 0));

    BackgroundOptions stubborn;
    stubborn.ignoreTerm = true;
    BackgroundProcess ignoring(kiro, {"60"}, stubborn);
    ASSERT_TRUE(ignoring.waitForName("kiro"));
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(LinuxRunningApps::requestClose(conflictFor(ignoring, "kiro")));
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // 24 checks 250 ms apart make 6 s. The lower bound leaves a little room for timing, the upper
    // one for a slow machine.
    EXPECT_GE(waited, 5.9);
    EXPECT_LT(waited, 9);
    // Still running after the wait, which shows that no stronger signal followed the ignored
    // SIGTERM.
    EXPECT_TRUE(ignoring.waitForState("RS", 0));
}

// The process name is given apart from the arguments because they can differ: npm started through
// its interpreter has "node" as its first argument. Commands are not tied to a position, as
// "--prefix app" and "+nightly" come before theirs. "pnpm storybook" contains no known run command
// and counts only because pnpm runs scripts by their own name, whereas a bare "yarn" counts as
// package management.
TEST(LinuxRunningApps, APackageRunnerRunningTheUsersProgramIsToldByItsArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool hasChildren;
        bool runs;
    } cases[] = {
        {"npm", {"npm", "run", "dev"}, false, true},
        {"npm", {"npm", "install"}, false, false},
        {"npm", {"npm", "install"}, true, true},  // its scripts run as children
        {"npm", {"npm", "start"}, false, true},
        {"npm", {"npm", "--prefix", "app", "run-script", "build"}, false, true},
        // A script runner started through its interpreter.
        {"npm", {"node", "/usr/lib/node_modules/npm/bin/npm", "ci"}, false, false},
        {"npm", {"/bin/sh", "/usr/bin/npm", "exec", "vite"}, false, true},
        {"npx", {"npx", "vite"}, false, true},
        {"yarn", {"yarn"}, false, false},
        {"yarn", {"yarn", "add", "left-pad"}, false, false},
        {"yarn", {"yarn", "dev"}, false, true},
        {"pnpm", {"pnpm", "storybook"}, false, true},
        {"pnpm", {"pnpm", "install", "--frozen-lockfile"}, false, false},
        {"bun", {"bun", "install"}, false, false},
        {"cargo", {"cargo", "run"}, false, true},
        {"cargo", {"cargo", "+nightly", "run", "--release"}, false, true},
        {"cargo", {"cargo", "build"}, false, false},
        {"cargo", {"cargo", "watch", "-x", "check"}, false, true},
        {"uv", {"uv", "run", "x.py"}, false, true},
        {"uv", {"uv", "pip", "install", "torch"}, false, false},
        {"go", {"go", "run", "."}, false, true},
        {"go", {"go", "mod", "download"}, false, false},
        {"gradle", {"gradle", "bootRun"}, false, true},
        {"mvn", {"mvn", "spring-boot:run"}, false, true},
        {"poetry", {"poetry", "run", "pytest"}, false, true},
        // Not a package runner: its children and arguments say nothing.
        {"code", {"code", "run"}, true, false},
        {"gopls", {"gopls", "serve"}, false, false},
        // Arguments that cannot be read tell nothing it runs.
        {"npm", {}, false, true},
        {"gopls", {}, false, false},
    };
    for (const auto& c : cases) {
        // The arguments include the program, so the first case is shown as "npm npm run dev".
        std::string shown = c.name;
        for (const auto& a : c.arguments) {
            shown += " " + a;
        }
        EXPECT_EQ(LinuxRunningApps::runsUserProgram(c.name, c.arguments, c.hasChildren), c.runs)
            << shown << (c.hasChildren ? " (with a child)" : "");
    }
}

// A stand-in for a package runner: a script of that name (the kernel names a
// script's process after its file) that blocks reading a FIFO, so it starts
// nothing until the test writes a line; then it runs a child.
struct RunnerScript {
    RunnerScript(const TempHome& home, const std::string& name)
        : fifo(home.root() + "/" + name + ".fifo"), path(home.root() + "/runners/" + name) {
        // The folder has to exist before the script is written, and the FIFO before the script is
        // run: without it the read would fail at once and the script would go straight on to its
        // child.
        testing::makeFolders(home.root() + "/runners");
        ::mkfifo(fifo.c_str(), 0600);
        // Opening a FIFO for reading blocks until someone opens it for writing, and read is built
        // into the shell, so the waiting script has no child of its own.
        testing::writeExecutable(path, "read line < '" + fifo + "'\nsleep 30\n");
    }
    // Waits until the process's command line ends with last.
    static bool waitForArguments(pid_t pid, const std::string& last) {
        const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
        // 2000 tries 5 ms apart, so at least 10 s before giving up. The file is opened anew on
        // each try to get the current arguments.
        for (int i = 0; i < 2000; ++i) {
            std::ifstream in(path);
            std::string line((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            // Each argument in cmdline ends with a NUL, so the last one is compared together with
            // its NUL: in "run\0dev\0" (8 bytes) "dev" is looked for from 8 - 3 - 1 = 4. The size
            // test comes first because the subtraction is unsigned and would wrap on an empty or
            // short line.
            if (line.size() > last.size() &&
                line.compare(line.size() - last.size() - 1, last.size() + 1, last + '\0') == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Lets the script go on to start its child.
    void release() const {
        // Blocks until the script has its end open, so the two meet whichever comes first. A
        // failing ASSERT leaves only this function, not the test that called it.
        int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The newline is what completes the script's read; without it the line would not be
        // finished by this write.
        ASSERT_EQ(::write(fd, "go\n", 3), 3);
        ::close(fd);
    }
    std::string fifo;
    std::string path;
};

// Looks through the whole of /proc for a process naming pid as its parent. Entries that give no
// stat are passed over, and a /proc that cannot be opened makes the loop empty, so the answer is
// false.
bool hasChild(pid_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto stat = LinuxProcessStat::read(entry.path().string());
        if (stat && stat->parent == pid) {
            return true;
        }
    }
    return false;
}

bool waitForChild(pid_t pid) {
    for (int i = 0; i < 2000 && !hasChild(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more because the child may have appeared during the last pause.
    return hasChild(pid);
}

// Returns the group as conflicts() made it, runsUserPrograms included, so closable() can be tested
// on it; conflictFor() loses that flag. It holds every process of that name, which is why its
// callers stay in a private process table.
std::optional<LinuxAppConflict> conflictNamed(const std::string& name,
                                              const FileScanSnapshot& row) {
    for (auto& conflict : LinuxRunningApps::conflicts({row})) {
        if (conflict.processName == name) {
            return conflict;
        }
    }
    return std::nullopt;
}

TEST(LinuxRunningApps, APackageRunnerIsClosableOnlyWhenItRunsNoProgramOfTheUsers) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* ruleID;
        bool closable;
    } cases[] = {
        {"npm", {"run", "dev"}, "node.npm", false},  {"npm", {"install"}, "node.npm", true},
        {"cargo", {"run"}, "rust.cargo", false},     {"cargo", {"build"}, "rust.cargo", true},
        {"uv", {"run", "x.py"}, "python.uv", false},
    };
    // Only this test's runners are found, so none but these is ever looked at.
    testing::inPrivateProcessTable([&] {
        TempHome home;
        for (const auto& c : cases) {
            // Runner and process live for one case only. Were "npm run dev" still alive during
            // "npm install", both would fall into one npm group and the second could not be
            // closable. The second npm case finds the FIFO of the first in place and uses it
            // again.
            RunnerScript runner(home, c.name);
            BackgroundProcess process(runner.path, c.arguments);
            ASSERT_TRUE(process.waitForName(c.name));
            // Its name comes with its exec before its arguments do.
            ASSERT_TRUE(runner.waitForArguments(process.pid(), c.arguments.back()));
            auto conflict = conflictNamed(c.name, row(c.ruleID, "Tool", "Cache"));
            ASSERT_TRUE(conflict.has_value()) << c.name;
            // The script is still blocked on its FIFO and has no child, so the arguments alone
            // decide the result.
            EXPECT_EQ(conflict->closable(), c.closable) << c.name << " " << c.arguments[0];
        }
    });
}

TEST(LinuxRunningApps, ARunnerWithAChildIsNeverSignalled) {
    testing::inPrivateProcessTable([] {
        TempHome home;
        RunnerScript runner(home, "npm");
        BackgroundProcess installing(runner.path, {"install"});
        ASSERT_TRUE(installing.waitForName("npm"));
        ASSERT_TRUE(runner.waitForArguments(installing.pid(), "install"));
        // Shown as closable while it runs nothing...
        auto conflict = conflictNamed("npm", row("node.npm", "Node.js", "npm cache"));
        ASSERT_TRUE(conflict.has_value());
        EXPECT_TRUE(conflict->closable());
        // ...it starts a program before the user asks it to close.
        runner.release();
        // release() returns once the line is written, which can be before the shell has forked;
        // requestClose() must not run until the child is there.
        ASSERT_TRUE(waitForChild(installing.pid()));
        // The conflict is the earlier copy and still says closable, so the refusal has to come
        // from looking at the process again at the time of the request.
        EXPECT_FALSE(LinuxRunningApps::requestClose(*conflict));
        // Not ended: it settles to waiting for its child (while it starts
        // one it may briefly be in 'D', where a signal would stay pending).
        EXPECT_TRUE(installing.waitForState("S")) << installing.state();
        // Found again, it is not closable at all.
        conflict = conflictNamed("npm", row("node.npm", "Node.js", "npm cache"));
        ASSERT_TRUE(conflict.has_value());
        EXPECT_FALSE(conflict->closable());
        // Refused one step earlier than before: this conflict already carries the flag, so
        // closable() is false.
        EXPECT_FALSE(LinuxRunningApps::requestClose(*conflict));
        EXPECT_TRUE(installing.waitForState("S")) << installing.state();
    });
}

TEST(LinuxRunningApps, AGeneralInterpreterIsNeverAskedToClose) {
    for (const char* name : {"python", "python3", "node", "ruby", "java", "perl"}) {
        EXPECT_TRUE(LinuxRunningApps::isGeneralInterpreter(name)) << name;
    }
    // "python3-config" shows that the whole name must match, not just its beginning.
    for (const char* name : {"gopls", "code", "zed", "kiro", "python3-config", ""}) {
        EXPECT_FALSE(LinuxRunningApps::isGeneralInterpreter(name)) << name;
    }
    // Only this test's python3 can be found, so no other is ever signalled.
    testing::inPrivateProcessTable([] {
        TempHome home;
        BackgroundProcess server(testing::copyOfSleep(home.path("bin"), "python3"), {"60"});
        ASSERT_TRUE(server.waitForName("python3"));
        auto conflicts = LinuxRunningApps::conflicts({row("python.pip", "Python", "pip cache")});
        ASSERT_EQ(conflicts.size(), 1u);
        EXPECT_FALSE(conflicts[0].closable());
        EXPECT_FALSE(LinuxRunningApps::requestClose(conflicts[0]));
        // A SIGTERM would have ended this process and left it in state Z, so finding it running or
        // sleeping shows that none was sent.
        EXPECT_TRUE(server.waitForState("RS", 0));
    });
    // closable() goes by the name and the runsUserPrograms flag, here false by default, so a
    // conflict without processes can still be closable.
    LinuxAppConflict named{"gopls", {}, {"go.build"}, {"Go · Build Cache"}};
    EXPECT_TRUE(named.closable());
}

}  // namespace
}  // namespace quorvel
