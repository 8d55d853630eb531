// QuorvelLinuxDesktop as a process: its own X server (Xvfb) with a window
// manager, its own session bus without activatable services, and a temporary
// home, per test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using quorvel::testing::builtProgram;
using quorvel::testing::FakeToolFolder;
using quorvel::testing::ProgramRun;
using quorvel::testing::readFile;
using quorvel::testing::readLine;
using quorvel::testing::runProgram;
using quorvel::testing::TempHome;
using quorvel::testing::writeFile;

// Polls `done` (a cheap check of real state) until it holds or time is up.
bool waitFor(const std::function<bool()>& done, double seconds) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A child process with the test's environment; killed and reaped at the end.
class Process {
public:
    // errFd: where standard error goes (else /dev/null).
    Process(const std::vector<std::string>& argv, int outFd = -1, int errFd = -1) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (outFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (errFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once it ended by itself within `seconds`.
    std::optional<int> waitExit(double seconds) {
        waitFor(
            [&] {
                int status = 0;
                if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
                    status_ = status;
                }
                return status_.has_value();
            },
            seconds);
        if (status_ && WIFEXITED(*status_)) {
            return WEXITSTATUS(*status_);
        }
        return std::nullopt;
    }
    bool running() {
        int status = 0;
        if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        }
        return !status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A child whose first output line is wanted (the display number, the bus address).
std::pair<std::unique_ptr<Process>, std::string> startReporting(std::vector<std::string> argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {nullptr, ""};
    }
    auto process = std::make_unique<Process>(argv, fds[1]);
    close(fds[1]);
    std::string line = readLine(fds[0], 30);
    close(fds[0]);
    return {std::move(process), line};
}

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        auto [server, number] = startReporting(
            {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1600x1200x24"});
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        server_ = std::move(server);
        display_ = ":" + number;

        std::string config = home_.root() + "/bus.conf";
        writeFile(config, "<busconfig><type>session</type><listen>unix:dir=" + home_.root() +
                              "</listen><policy context=\"default\"><allow send_destination=\"*\""
                              "/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                              "</busconfig>\n");
        auto [bus, address] = startReporting(
            {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        bus_ = std::move(bus);

        auto& env = home_.env();
        env.set("DISPLAY", display_);
        env.unset("WAYLAND_DISPLAY");
        env.set("DBUS_SESSION_BUS_ADDRESS", address);
        env.set("GTK_A11Y", "none");
        env.set("GSETTINGS_BACKEND", "memory");
        // The main window scans at launch: container engines and Homebrew
        // fail, Flatpak sees empty private installations.
        for (const char* name : {"docker", "podman", "brew"}) {
            tools_.add(name, "echo 'not available in this test' >&2; exit 1");
        }
        for (const char* name : {"FLATPAK_USER_DIR", "FLATPAK_SYSTEM_DIR", "FLATPAK_CONFIG_DIR"}) {
            env.set(name, home_.mkdirs(std::string("../") + name));
        }
        for (const char* name :
             {"QUORVEL_TRACE_LOG", "QUORVEL_SCAN_TIMING", "QUORVEL_HEARTBEAT_LOG"}) {
            env.unset(name);
        }
        windowManager_ = std::make_unique<Process>(std::vector<std::string>{"openbox"});
        ASSERT_TRUE(waitFor(
            [] {
                return tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                       std::string::npos;
            },
            30));
    }

    static ProgramRun tool(const std::vector<std::string>& argv) {
        std::vector<std::string> args(argv.begin() + 1, argv.end());
        return runProgram(argv[0], args, {.timeoutSeconds = 30});
    }

    // The program's standard error goes to errorLog(), so a failing
    // exit can say what the program said.
    std::unique_ptr<Process> startDesktop(std::vector<std::string> args = {}) {
        args.insert(args.begin(), builtProgram("QuorvelLinuxDesktop"));
        int err = open(errorLog().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        auto process = std::make_unique<Process>(args, -1, err);
        if (err >= 0) {
            close(err);
        }
        return process;
    }
    std::string errorLog() const { return home_.root() + "/desktop-stderr.log"; }

    static bool ownsName() {
        return tool({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.NameHasOwner", "app.quorvel.Linux"})
                   .out.find("true") != std::string::npos;
    }

    // X ids of the mapped windows with exactly this title.
    static std::vector<std::string> windows(const std::string& title) {
        ProgramRun run = tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        std::vector<std::string> ids;
        std::string line;
        for (char c : run.out) {
            if (c == '\n') {
                if (!line.empty()) {
                    ids.push_back(line);
                }
                line.clear();
            } else {
                line += c;
            }
        }
        return ids;
    }

    static std::pair<int, int> windowSize(const std::string& id) {
        ProgramRun run = tool({"xwininfo", "-id", id});
        auto field = [&](const std::string& name) {
            auto at = run.out.find(name);
            return at == std::string::npos ? -1 : std::atoi(run.out.c_str() + at + name.size());
        };
        return {field("Width: "), field("Height: ")};
    }

    ProgramRun actions(const std::string& method, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"gdbus",
                                         "call",
                                         "--session",
                                         "--dest",
                                         "app.quorvel.Linux",
                                         "--object-path",
                                         "/app/quorvel/Linux",
                                         "--method",
                                         "org.gtk.Actions." + method};
        args.insert(args.end(), extra.begin(), extra.end());
        return tool(args);
    }

    std::string settingsFile() const { return home_.path(".config/quorvel-linux/settings.json"); }
    std::string logFile() const {
        return home_.path(".local/state/quorvel-linux/logs/quorvel.log");
    }

    // The program started through a link in a "bin" folder whose install is
    // marked as updated by apt, so the launch's update check asks nobody.
    std::unique_ptr<Process> startAptInstalledDesktop() {
        std::string bin = home_.root() + "/install/bin";
        if (access((bin + "/QuorvelLinuxDesktop").c_str(), F_OK) != 0) {
            home_.mkdirs("../install/bin");
            writeFile(home_.root() + "/install/distribution-channel", "apt\n");
            EXPECT_EQ(symlink(builtProgram("QuorvelLinuxDesktop").c_str(),
                              (bin + "/QuorvelLinuxDesktop").c_str()),
                      0);
        }
        int err = open(errorLog().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        auto process = std::make_unique<Process>(
            std::vector<std::string>{bin + "/QuorvelLinuxDesktop"}, -1, err);
        if (err >= 0) {
            close(err);
        }
        return process;
    }

    // The application log's lines without their time stamps.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        if (access(logFile().c_str(), R_OK) != 0) {
            return lines;
        }
        std::istringstream in(readFile(logFile()));
        for (std::string line; std::getline(in, line);) {
            auto stamp = line.find("] ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
        return lines;
    }
    bool logged(const std::string& prefix) const {
        for (const auto& line : logLines()) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    TempHome home_;
    FakeToolFolder tools_{home_.root() + "/tools"};
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> windowManager_;
    std::string display_;
};

TEST(DesktopProgramWithoutDisplay, SaysWhyAndExitsZero) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        const char* message;
    };
    const std::string unset =
        "Quorvel needs a graphical display. Set DISPLAY or WAYLAND_DISPLAY.\n";
    const std::string unreachable =
        "Quorvel needs a graphical display. Could not connect to DISPLAY or WAYLAND_DISPLAY.\n";
    const std::vector<Case> cases = {
        {"both unset", std::nullopt, std::nullopt, unset.c_str()},
        {"display empty", "", std::nullopt, unset.c_str()},
        {"both empty", "", "", unset.c_str()},
        {"wayland socket unreachable", std::nullopt, "quorvel-test-no-such-socket",
         unreachable.c_str()},
        {"display unreachable", ":4095", std::nullopt, unreachable.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.env().unset("DISPLAY");
        home.env().unset("WAYLAND_DISPLAY");
        if (c.display) {
            home.env().set("DISPLAY", *c.display);
        }
        if (c.wayland) {
            home.env().set("WAYLAND_DISPLAY", *c.wayland);
        }
        ProgramRun run = runProgram(builtProgram("QuorvelLinuxDesktop"), {"--reset-onboarding"});
        EXPECT_TRUE(run.exitedWith(0)) << run.err;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(access(home.path(".config/quorvel-linux").c_str(), F_OK), -1);
    }
}

TEST_F(DesktopProgram, MainWindowActionsSecondStartAndQuit) {
    auto first = startDesktop();
    ASSERT_TRUE(waitFor([] { return !windows("Quorvel Linux").empty(); }, 120));
    ASSERT_TRUE(ownsName());

    // The main window maps at its default size and keeps its minimum.
    std::string id = windows("Quorvel Linux").front();
    EXPECT_EQ(windowSize(id), std::make_pair(740, 900));
    EXPECT_TRUE(waitFor(
        [&] {
            return tool({"xprop", "-id", id, "WM_NORMAL_HINTS"})
                       .out.find("program specified minimum size: 620 by 600") != std::string::npos;
        },
        30));
    tool({"xdotool", "windowsize", id, "300", "200"});
    tool({"xdotool", "windowsize", "--sync", id, "800", "650"});
    ASSERT_TRUE(waitFor([&] { return windowSize(id) == std::make_pair(800, 650); }, 30));
    tool({"xdotool", "windowsize", id, "300", "200"});
    auto [width, height] = windowSize(id);
    EXPECT_GE(width, 620);
    EXPECT_GE(height, 600);

    ProgramRun list = actions("List");
    EXPECT_NE(list.out.find("'quit'"), std::string::npos) << list.out << list.err;

    // A second start hands over to the running copy and leaves one main window.
    auto second = startDesktop();
    EXPECT_EQ(second->waitExit(120), 0) << readFile(errorLog());
    EXPECT_EQ(windows("Quorvel Linux").size(), 1u);
    EXPECT_TRUE(first->running());

    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(first->waitExit(60), 0) << readFile(errorLog());
}

TEST_F(DesktopProgram, WelcomeWindowOnAFreshStoreAndAfterReset) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<std::string> args;
        bool welcome;
    };
    const std::vector<Case> cases = {
        {"fresh store", std::nullopt, {}, true},
        {"welcome completed", "{\"linuxHasSeenOnboarding\": true}", {}, false},
        {"completed, then reset (any position)",
         "{\"linuxHasSeenOnboarding\": true}",
         {"--unknown", "--reset-onboarding"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(settingsFile().c_str());
        if (c.stored) {
            writeFile(settingsFile(), *c.stored, 0600);
        }
        auto program = startDesktop(c.args);
        ASSERT_TRUE(waitFor([] { return !windows("Quorvel Linux").empty(); }, 120));
        // Both windows are shown in the same turn of the launch.
        if (c.welcome) {
            EXPECT_TRUE(waitFor([] { return windows("Welcome to Quorvel").size() == 1; }, 30));
            std::string welcome = windows("Welcome to Quorvel").front();
            EXPECT_EQ(windowSize(welcome), std::make_pair(700, 760));
        } else {
            EXPECT_TRUE(windows("Welcome to Quorvel").empty());
        }
        if (!c.args.empty()) {
            EXPECT_EQ(readFile(settingsFile()).find("linuxHasSeenOnboarding"), std::string::npos);
        }
        // Closing every window through the window manager ends the program.
        for (const char* title : {"Welcome to Quorvel", "Quorvel Linux"}) {
            for (const auto& id : windows(title)) {
                tool({"xdotool", "windowactivate", "--sync", id, "key", "alt+F4"});
                EXPECT_TRUE(waitFor([&] { return windows(title).empty(); }, 30)) << title;
            }
        }
        EXPECT_EQ(program->waitExit(60), 0) << readFile(errorLog());
    }
}

// The welcome window in the program's test build, pressed through its test
// actions: the chosen mode reaches the panel file and automation.json.
TEST_F(DesktopProgram, TheWelcomeChoiceReachesThePanelAndAutomationFiles) {
    const std::string log = home_.root() + "/presses.log";
    home_.env().set("QUORVEL_DESKTOP_TEST_LOG", log);
    auto program = std::make_unique<Process>(
        std::vector<std::string>{builtProgram("../tests/QuorvelLinuxDesktop-test")});
    ASSERT_TRUE(waitFor([] { return windows("Welcome to Quorvel").size() == 1; }, 120));
    // Pressed again while the button is not shown yet (the render after the
    // previous press may still be on its way).
    auto press = [&](const std::string& label) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::size_t before = access(log.c_str(), F_OK) == 0 ? readFile(log).size() : 0;
            actions("Activate", {"test-press", "[<'" + label + "'>]", "{}"});
            std::string answer;
            waitFor(
                [&] {
                    std::string now = access(log.c_str(), F_OK) == 0 ? readFile(log) : "";
                    answer = now.size() > before ? now.substr(before) : "";
                    return !answer.empty();
                },
                30);
            if (answer.find(" clicked") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };
    auto stored = [&](const std::string& relative, const char* key) -> std::optional<bool> {
        std::string path = home_.path(".config/quorvel-linux/" + relative);
        if (access(path.c_str(), F_OK) != 0) {
            return std::nullopt;
        }
        auto document = nlohmann::json::parse(readFile(path), nullptr, false);
        if (!document.is_object() || !document.contains(key) || !document[key].is_boolean()) {
            return std::nullopt;
        }
        return document[key].get<bool>();
    };
    ASSERT_TRUE(press("Next"));
    for (bool trash : {false, true}) {
        ASSERT_TRUE(press(trash ? "Move files to Trash" : "Delete permanently")) << readFile(log);
        EXPECT_TRUE(waitFor(
            [&] {
                return stored("panel-cleaning.json", "moveToTrash") == trash &&
                       stored("automation.json", "projectMoveToTrash") == trash;
            },
            30))
            << trash;
        ASSERT_TRUE(press(trash ? "✓  Move files to Trash" : "✓  Delete permanently"));
    }
    ASSERT_TRUE(press("Get Started"));
    EXPECT_TRUE(waitFor([] { return windows("Welcome to Quorvel").empty(); }, 30));
    auto settings = nlohmann::json::parse(readFile(settingsFile()), nullptr, false);
    EXPECT_EQ(settings.value("linuxHasSeenOnboarding", ""), "true");  // a persisted Boolean
    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(program->waitExit(60), 0);
}

mode_t permissions(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(DesktopProgram, MainWindowScansTheHomeAtLaunchAndShowsTheCacheNextTime) {
    home_.write(".cache/pip/http/wheel", std::string(300'000, 'p'));
    writeFile(settingsFile(),
              "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\", "
              "\"debugLogsEnabled\": \"true\"}",
              0600);
    const std::string timing = home_.root() + "/scan-timing.log";
    home_.env().set("QUORVEL_SCAN_TIMING", timing);
    const std::string cache = home_.path(".local/state/quorvel/last-scan.json");

    auto first = startAptInstalledDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("scan complete categories="); }, 120))
        << readFile(logFile());
    std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "scan started cached=false");
    // The detail lines follow the completion line.
    EXPECT_TRUE(waitFor([&] { return logged("scan detail category=python.pip bytes="); }, 30))
        << readFile(logFile());
    ASSERT_TRUE(waitFor([&] { return access(cache.c_str(), F_OK) == 0; }, 30));
    EXPECT_EQ(permissions(cache), 0600u);
    EXPECT_EQ(permissions(home_.path(".local/state/quorvel")), 0700u);
    EXPECT_NE(readFile(cache).find("\"python.pip\""), std::string::npos);

    // The four batches are published in their order.
    std::vector<std::string> publishes;
    for (const auto& line : quorvel::testing::lines(readFile(timing))) {
        if (line.rfind("publish ", 0) == 0) {
            publishes.push_back(line.substr(0, line.find(' ', 8)));
        }
    }
    EXPECT_EQ(publishes, (std::vector<std::string>{"publish catalog", "publish commands",
                                                   "publish inventory", "publish projects"}));
    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(first->waitExit(60), 0) << readFile(errorLog());

    // The next launch starts from the saved rows.
    auto second = startAptInstalledDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("scan started cached=true"); }, 120))
        << readFile(logFile());
    EXPECT_TRUE(waitFor([&] { return logLines().back().rfind("scan started", 0) != 0; }, 120));
    EXPECT_TRUE(windows("Welcome to Quorvel").empty());
    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(second->waitExit(60), 0) << readFile(errorLog());
}

}  // namespace
