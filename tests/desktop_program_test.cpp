// QuorvelLinuxDesktop as a process: its own X server (Xvfb) with a window
// manager, its own session bus without activatable services, and a temporary
// home, per test.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/FakeTools.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/PrivateMount.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/TestCertificates.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using quorvel::testing::builtProgram;
using quorvel::testing::FakeToolFolder;
using quorvel::testing::inPrivateProcessTable;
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
    // The signal that ended it within `seconds`.
    std::optional<int> waitSignal(double seconds) {
        waitFor([&] { return !running(); }, seconds);
        if (status_ && WIFSIGNALED(*status_)) {
            return WTERMSIG(*status_);
        }
        return std::nullopt;
    }
    pid_t pid() const { return pid_; }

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

// A store that sends no usage report at launch (tests never reach our
// services).
constexpr const char* kNoUsageReports = "{\"shareAnonymousStats\": \"false\"}";

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // -noreset: the server would reset each time its last client left,
        // and refuse a client connecting meanwhile (the window manager just
        // after a poll's xprop).
        auto [server, number] = startReporting({"Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                                "-noreset", "-screen", "0", "1600x1200x24"});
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
        // No GL: the renderer would leave a shader cache in the home, which
        // the main window lists as cleanable.
        env.set("GDK_DEBUG", "gl-disable");
        env.set("GSK_RENDERER", "cairo");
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

    // What the program said, for a failure's message.
    void TearDown() override {
        if (!HasFailure()) {
            return;
        }
        for (const std::string& file : {logFile(), hookLog(), errorLog()}) {
            if (access(file.c_str(), R_OK) == 0) {
                std::string text = readFile(file);
                std::cerr << "--- " << file << " (its end)\n"
                          << text.substr(text.size() > 4000 ? text.size() - 4000 : 0) << "\n";
            }
        }
    }

    static ProgramRun tool(const std::vector<std::string>& argv) {
        std::vector<std::string> args(argv.begin() + 1, argv.end());
        return runProgram(argv[0], args, {.timeoutSeconds = 30});
    }

    // The program started through a link in a "bin" folder whose install is
    // marked as updated by apt, so no launch asks the update feed. Its
    // standard error goes to errorLog(), so a failing exit can say what the
    // program said.
    std::unique_ptr<Process> startInstalled(const std::string& built,
                                            std::vector<std::string> args) {
        const std::string link =
            home_.root() + "/install/bin/" + built.substr(built.rfind('/') + 1);
        if (access(link.c_str(), F_OK) != 0) {
            home_.mkdirs("../install/bin");
            writeFile(home_.root() + "/install/distribution-channel", "apt\n");
            EXPECT_EQ(symlink(built.c_str(), link.c_str()), 0);
        }
        args.insert(args.begin(), link);
        int err = open(errorLog().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        auto process = std::make_unique<Process>(args, -1, err);
        if (err >= 0) {
            close(err);
        }
        return process;
    }
    std::unique_ptr<Process> startDesktop(std::vector<std::string> args = {}) {
        return startInstalled(builtProgram("QuorvelLinuxDesktop"), std::move(args));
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

    // The test build of the program, which answers the test actions; their
    // answers go to hookLog().
    std::unique_ptr<Process> startTestDesktop() {
        home_.env().set("QUORVEL_DESKTOP_TEST_LOG", hookLog());
        return startInstalled(builtProgram("../tests/QuorvelLinuxDesktop-test"), {});
    }
    std::string hookLog() const { return home_.root() + "/hooks.log"; }

    // The text as a GVariant string literal.
    static std::string literal(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            out += c == '\n'                ? std::string("\\n")
                   : c == '\'' || c == '\\' ? std::string("\\") + c
                                            : std::string(1, c);
        }
        return out + "'";
    }
    // "(first, second)" of two literals, appended: g++ 12 at -O3 warns
    // (-Wrestrict) on "(" + string.
    static std::string literalPair(const std::string& first, const std::string& second) {
        std::string out = "(";
        out += literal(first);
        out += ", ";
        out += literal(second);
        out += ')';
        return out;
    }
    // The answer lines of one test action, empty when it gave none in time.
    std::vector<std::string> hook(const std::string& action, const std::string& parameter) {
        return hookWith(action, literal(parameter));
    }
    // The same with the parameter written as a GVariant text.
    std::vector<std::string> hookWith(const std::string& action, const std::string& variant) {
        auto logged = [&] {
            return access(hookLog().c_str(), F_OK) == 0 ? readFile(hookLog()) : "";
        };
        const std::size_t before = logged().size();
        actions("Activate", {action, "[<" + variant + ">]", "{}"});
        std::string answer;
        waitFor(
            [&] {
                std::string now = logged();
                answer = now.size() > before ? now.substr(before) : "";
                return !answer.empty() && answer.back() == '\n';
            },
            30);
        return quorvel::testing::lines(answer);
    }
    // Asks again while the answer is not `wanted` (the render after the
    // previous step may still be on its way); the last answer. The parameter
    // is written as a GVariant text.
    std::vector<std::string> hookUntil(const std::string& action, const std::string& variant,
                                       const std::function<bool(const std::string&)>& wanted,
                                       double seconds = 90) {
        std::vector<std::string> answer;
        waitFor(
            [&] {
                answer = hookWith(action, variant);
                return !answer.empty() && wanted(answer.front());
            },
            seconds);
        return answer;
    }
    static std::function<bool(const std::string&)> endsWith(std::string ending) {
        return [ending](const std::string& line) {
            return line.size() >= ending.size() &&
                   line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
        };
    }
    bool press(const std::string& label, double seconds = 90) {
        auto answer = hookUntil("test-press", literal(label), endsWith(" clicked"), seconds);
        return !answer.empty() && endsWith(" clicked")(answer.front());
    }
    // The new state of the switch, nothing when it was not there to flip.
    std::optional<bool> flip(const std::string& name) {
        auto on = [](const std::string& line) { return endsWith(" on")(line); };
        auto answer = hookUntil("test-toggle", literal(name), [&](const std::string& line) {
            return on(line) || endsWith(" off")(line);
        });
        if (answer.empty() || !(on(answer.front()) || endsWith(" off")(answer.front()))) {
            return std::nullopt;
        }
        return on(answer.front());
    }
    // The same in the window (or sheet) showing `anchor`.
    bool pressIn(const std::string& anchor, const std::string& label) {
        auto answer = hookUntil("test-press-in", literalPair(anchor, label), endsWith(" clicked"));
        return !answer.empty() && endsWith(" clicked")(answer.front());
    }
    bool type(const std::string& placeholder, const std::string& text) {
        auto answer = hookWith("test-type", literalPair(placeholder, text));
        return !answer.empty() && endsWith(" set")(answer.front());
    }
    // Whether the button takes presses once it reads `wanted`; nothing when it
    // never showed.
    std::optional<bool> sensitiveOnceItIs(const std::string& label, bool wanted) {
        auto answer =
            hookUntil("test-sensitive", literal(label), endsWith(wanted ? " yes" : " no"), 30);
        if (answer.empty() || endsWith(" missing")(answer.front())) {
            return std::nullopt;
        }
        return endsWith(" yes")(answer.front());
    }
    // The texts of the window or sheet showing `anchor` once it shows; empty
    // when it never did.
    std::vector<std::string> shownTexts(
        const std::string& anchor,
        const std::function<bool(const std::vector<std::string>&)>& ready = nullptr) {
        std::vector<std::string> texts;
        waitFor(
            [&] {
                auto answer = hook("test-texts", anchor);
                texts.clear();
                if (answer.empty() || answer.front().find(" found ") == std::string::npos) {
                    return false;
                }
                for (std::size_t i = 1; i < answer.size(); ++i) {
                    const std::string_view line = std::string_view(answer[i]).substr(
                        answer[i].rfind("text ", 0) == 0 ? 5 : 0);
                    // Copied rather than replaced in place: g++ 12 at -O3 warns
                    // (-Wrestrict) on the replace.
                    std::string text;
                    for (std::size_t at = 0; at < line.size(); ++at) {
                        if (line.substr(at, 2) == "\\n") {
                            text += '\n';
                            ++at;
                        } else {
                            text += line[at];
                        }
                    }
                    texts.push_back(std::move(text));
                }
                return !ready || ready(texts);
            },
            90);
        return texts;
    }

    std::string settingsFile() const { return home_.path(".config/quorvel-linux/settings.json"); }
    std::string logFile() const {
        return home_.path(".local/state/quorvel-linux/logs/quorvel.log");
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
    std::size_t countLogged(const std::string& prefix) const {
        std::vector<std::string> lines = logLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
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
    writeFile(settingsFile(), kNoUsageReports, 0600);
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

    // Files the desktop hands over are logged, in order, and only raise the
    // main window; GLib has a handler, so it does not warn.
    ProgramRun open =
        tool({"gdbus", "call", "--session", "--dest", "app.quorvel.Linux", "--object-path",
              "/app/quorvel/Linux", "--method", "org.freedesktop.Application.Open",
              "['file:///tmp/a%20b%25s', 'https://example.invalid/x']", "{}"});
    EXPECT_TRUE(open.exitedWith(0)) << open.err;
    EXPECT_TRUE(waitFor(
        [&] {
            return readFile(errorLog()).find("open request uri=https://example.invalid/x\n") !=
                   std::string::npos;
        },
        30));
    const std::string said = readFile(errorLog());
    EXPECT_LT(said.find("open request uri=file:///tmp/a%20b%25s\n"),
              said.find("open request uri=https://example.invalid/x\n"));
    EXPECT_EQ(said.find("g_application_open"), std::string::npos) << said;
    EXPECT_EQ(windows("Quorvel Linux").size(), 1u);

    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(first->waitExit(60), 0) << readFile(errorLog());
}

// With nothing running, the stop signals end the program as "quit" does:
// at once, with status 0 (a hang-up or SIGQUIT used to kill it).
TEST_F(DesktopProgram, AStopSignalEndsTheProgramAsQuitDoes) {
    writeFile(settingsFile(),
              "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\"}", 0600);
    for (int signal : {SIGHUP, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(signal);
        auto program = startDesktop();
        ASSERT_TRUE(waitFor([] { return windows("Quorvel Linux").size() == 1; }, 120));
        kill(program->pid(), signal);
        EXPECT_EQ(program->waitExit(60), 0) << readFile(errorLog());
        EXPECT_TRUE(waitFor([] { return windows("Quorvel Linux").empty(); }, 30));
    }
}

TEST_F(DesktopProgram, WelcomeWindowOnAFreshStoreAndAfterReset) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<std::string> args;
        bool welcome;
    };
    const std::vector<Case> cases = {
        {"no welcome recorded", kNoUsageReports, {}, true},
        {"welcome completed",
         "{\"linuxHasSeenOnboarding\": true, \"shareAnonymousStats\": \"false\"}",
         {},
         false},
        {"completed, then reset (any position)",
         "{\"linuxHasSeenOnboarding\": true, \"shareAnonymousStats\": \"false\"}",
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
        // Asked by window id, as a task bar does: a key press would go to
        // whichever window has the focus at that moment.
        for (const char* title : {"Welcome to Quorvel", "Quorvel Linux"}) {
            for (const auto& id : windows(title)) {
                tool({"wmctrl", "-i", "-c", id});
                EXPECT_TRUE(waitFor([&] { return windows(title).empty(); }, 30))
                    << title << "\n"
                    << tool({"xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS", "WM_PROTOCOLS"}).out;
            }
        }
        EXPECT_EQ(program->waitExit(60), 0) << readFile(errorLog());
    }
}

// The welcome window in the program's test build, pressed through its test
// actions: the chosen mode reaches the panel file and automation.json.
TEST_F(DesktopProgram, TheWelcomeChoiceReachesThePanelAndAutomationFiles) {
    writeFile(settingsFile(), kNoUsageReports, 0600);
    auto program = startTestDesktop();
    ASSERT_TRUE(waitFor([] { return windows("Welcome to Quorvel").size() == 1; }, 120));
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
        ASSERT_TRUE(press(trash ? "Move files to Trash" : "Delete permanently"));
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

    auto first = startDesktop();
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
    auto second = startDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("scan started cached=true"); }, 120))
        << readFile(logFile());
    EXPECT_TRUE(waitFor([&] { return logLines().back().rfind("scan started", 0) != 0; }, 120));
    // Timed once the window has drawn them.
    EXPECT_TRUE(waitFor(
        [&] { return readFile(timing).find("cached rows shown rows=") != std::string::npos; }, 60));
    EXPECT_TRUE(windows("Welcome to Quorvel").empty());
    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(second->waitExit(60), 0) << readFile(errorLog());
}

// Another program (a backup or sync tool writing in place) cuts the saved
// scan short the moment the program opens it at launch: whatever of it was
// read, the window shows, a fresh scan runs and the program quits cleanly.
TEST_F(DesktopProgram, ASavedScanCutShortWhileItIsReadIsNoSavedScan) {
    writeFile(settingsFile(),
              "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\", "
              "\"debugLogsEnabled\": \"true\"}",
              0600);
    // Rows enough to take a while to read, so the cut lands while it is read.
    const std::string cache = home_.path(".local/state/quorvel/last-scan.json");
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 40000; ++i) {
        rows.push_back({{"id", "custom.row-" + std::to_string(i)},
                        {"tool", "Custom Folders"},
                        {"name", "Row " + std::to_string(i)},
                        {"summary", std::string(200, 's')},
                        {"patterns", {home_.path("folder-" + std::to_string(i))}},
                        {"defaultSelected", false},
                        {"isActionable", true},
                        {"isSelected", false},
                        {"sizeBytes", 4096}});
    }
    home_.mkdirs(".local/state/quorvel");
    writeFile(cache, nlohmann::json{{"savedAt", 700000000.0}, {"rows", rows}}.dump(), 0600);

    const int watcher = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, cache.c_str(), IN_OPEN), 0);
    std::atomic<bool> cut = false;
    std::thread cutter([&] {
        pollfd ready{watcher, POLLIN, 0};
        char events[4096];
        if (poll(&ready, 1, 120'000) == 1 && read(watcher, events, sizeof events) > 0) {
            cut = truncate(cache.c_str(), 0) == 0;
        }
    });
    auto desktop = startDesktop();
    cutter.join();
    close(watcher);
    EXPECT_TRUE(cut);
    ASSERT_TRUE(
        waitFor([&] { return !desktop->running() || logged("scan complete categories="); }, 120))
        << readFile(logFile());
    ASSERT_TRUE(desktop->running())
        << "ended by signal " << desktop->waitSignal(0).value_or(0) << "\n"
        << readFile(errorLog());
    EXPECT_FALSE(windows("Quorvel Linux").empty());
    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(desktop->waitExit(60), 0) << readFile(errorLog());
}

// Quit right after the launch scan, while the estimate that follows it still
// plans its thousands of files: the program ends, and cleanly (that the end
// does not wait for such a plan is held by the window's own tests).
TEST_F(DesktopProgram, QuitJustAfterAScanEnds) {
    for (int folder = 0; folder < 100; ++folder) {
        for (int file = 0; file < 40; ++file) {
            home_.write(".cache/pip/http/" + std::to_string(folder) + "/" + std::to_string(file),
                        "wheel");
        }
    }
    writeFile(settingsFile(),
              "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\"}", 0600);
    auto desktop = startDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("scan complete categories="); }, 120))
        << readFile(logFile());
    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(desktop->waitExit(60), 0) << readFile(errorLog());
}

// The names in a folder, sorted; empty when it is missing.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The record files of a history folder (beside them lie their summaries).
std::vector<std::string> recordFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (std::string& name : entries(folder)) {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

bool contains(const std::vector<std::string>& texts, const std::string& wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

bool containsPrefix(const std::vector<std::string>& texts, const std::string& prefix) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        out += text + "\n";
    }
    return out;
}

// Each cleaning test starts from two caches the launch scan selects, of
// categories no running application can hold (whatever else runs on the
// machine, no close request comes first).
class DesktopCleaning : public DesktopProgram {
protected:
    void SetUp() override {
        DesktopProgram::SetUp();
        thumbnailFile_ = home_.write(".cache/thumbnails/normal/a.png", thumbnailBytes_);
        home_.write(".cache/mesa_shader_cache/ab/cd", std::string(300'000, 'm'));
    }
    void startAndScan(const std::string& settings) {
        writeFile(settingsFile(),
                  "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\"" +
                      settings + "}",
                  0600);
        program_ = startTestDesktop();
        ASSERT_TRUE(waitFor([&] { return logged("scan complete categories="); }, 120));
    }
    // The one history record, once it is there.
    nlohmann::json record() const {
        std::vector<std::string> names = recordFiles(historyFolder());
        EXPECT_EQ(names.size(), 1u);
        if (names.size() != 1) {
            return {};
        }
        EXPECT_EQ(permissions(historyFolder() + "/" + names.front()), 0600u);
        return nlohmann::json::parse(readFile(historyFolder() + "/" + names.front()), nullptr,
                                     false);
    }
    static const nlohmann::json* item(const nlohmann::json& record, const std::string& category) {
        if (record.is_object() && record.contains("items")) {
            for (const auto& entry : record["items"]) {
                if (entry.value("categoryID", "") == category) {
                    return &entry;
                }
            }
        }
        return nullptr;
    }
    std::string historyFolder() const { return home_.path(".local/state/quorvel-linux/history"); }
    std::string trash(const std::string& part) const {
        return home_.path(".local/share/Trash/" + part);
    }
    void quit() {
        actions("Activate", {"quit", "[]", "{}"});
        EXPECT_EQ(program_->waitExit(60), 0);
    }

    const std::string thumbnailBytes_ = std::string(200'000, 't');
    std::string thumbnailFile_;
    std::unique_ptr<Process> program_;
};

// The first clean is reviewed; the shader folder goes between the review and
// the run, so only the thumbnails reach the Trash. History then lists the
// record and puts the folder back.
TEST_F(DesktopCleaning, TrashModeMovesRecordsReportsAndHistoryRestores) {
    const std::string thumbnails = home_.path(".cache/thumbnails/normal");
    const std::string shaders = home_.path(".cache/mesa_shader_cache/ab");
    const std::int64_t thumbnailsAllocated = quorvel::testing::allocatedBytes(thumbnailFile_);
    startAndScan("");
    ASSERT_TRUE(press("🗑  Clean *"));
    std::vector<std::string> review = shownTexts("Review cleaning");
    for (const auto& wanted :
         {std::string("Move to Trash · empty Trash later to reclaim space"), thumbnails, shaders,
          std::string("Cancel"), std::string("Move to Trash")}) {
        EXPECT_TRUE(contains(review, wanted)) << wanted << "\n" << joined(review);
    }
    EXPECT_TRUE(entries(historyFolder()).empty());
    EXPECT_EQ(access(trash("").c_str(), F_OK), -1);

    quorvel::testing::removeTree(shaders);
    ASSERT_TRUE(press("Move to Trash"));
    ASSERT_TRUE(waitFor([&] { return logged("cleanup complete "); }, 120));
    EXPECT_TRUE(logged("cleanup started fileItems=2 modelFiles=0 commandCategories=0 mode=trash"));
    EXPECT_TRUE(logged("cleanup complete fileItems=1 bytes=" + std::to_string(thumbnailsAllocated) +
                       " commandSuccess=0 failures=1"))
        << readFile(logFile());
    // The result is followed by a fresh scan.
    EXPECT_TRUE(waitFor([&] { return logLines().back().rfind("scan ", 0) == 0; }, 60));

    // In the home's Trash, as other Trash tools see it.
    EXPECT_EQ(access(thumbnails.c_str(), F_OK), -1);
    std::vector<std::string> listed = quorvel::testing::lines(tool({"trash-list"}).out);
    ASSERT_EQ(listed.size(), 1u) << tool({"trash-list"}).out;
    EXPECT_EQ(listed.front().substr(listed.front().find(' ', 11) + 1), thumbnails);
    std::vector<std::string> trashed = entries(trash("files"));
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(entries(trash("info")), std::vector<std::string>{trashed.front() + ".trashinfo"});
    EXPECT_NE(readFile(trash("info/" + trashed.front() + ".trashinfo"))
                  .find("\nPath=" + thumbnails + "\n"),
              std::string::npos);

    nlohmann::json saved = record();
    EXPECT_EQ(saved.value("mode", ""), "trash");
    const nlohmann::json* thumbnailItem = item(saved, "linux.thumbnails");
    const nlohmann::json* shaderItem = item(saved, "linux.mesa-shaders");
    ASSERT_TRUE(thumbnailItem && shaderItem) << saved.dump();
    EXPECT_EQ(thumbnailItem->value("state", ""), "trashed");
    EXPECT_EQ(thumbnailItem->value("originalPath", ""), thumbnails);
    EXPECT_EQ(thumbnailItem->value("trashIdentifier", ""), trashed.front());
    EXPECT_EQ(shaderItem->value("state", ""), "failed");  // never counted as freed

    std::vector<std::string> result = shownTexts("Cleaning finished");
    for (const auto& wanted :
         {std::string("1 files handled · 0 tool actions completed · 1 skipped or failed"),
          std::string("Files moved to Trash still occupy disk space until Trash is emptied."),
          std::string("History"), std::string("Done")}) {
        EXPECT_TRUE(contains(result, wanted)) << wanted << "\n" << joined(result);
    }
    EXPECT_TRUE(containsPrefix(result, "✓ Thumbnail Cache: 1 items · about ")) << joined(result);
    EXPECT_TRUE(containsPrefix(result, "! Mesa Shader Cache: ")) << joined(result);
    ASSERT_TRUE(press("Done"));

    ASSERT_TRUE(press("◷\nHistory"));
    ASSERT_TRUE(waitFor([] { return windows("Cleaning History").size() == 1; }, 60));
    std::vector<std::string> history = shownTexts("RECENT CLEANUPS");
    EXPECT_TRUE(contains(history, "1 cleanup recorded")) << joined(history);
    ASSERT_TRUE(press("View record"));
    history = shownTexts("Thumbnail Cache · In Trash");
    EXPECT_TRUE(contains(history, "Mesa Shader Cache · Failed")) << joined(history);
    ASSERT_TRUE(press("Restore"));
    history = shownTexts("Restored " + thumbnails + ".", [](const auto& texts) {
        return contains(texts, "Thumbnail Cache · Restored");
    });
    EXPECT_TRUE(contains(history, "Thumbnail Cache · Restored")) << joined(history);
    EXPECT_EQ(readFile(thumbnailFile_), thumbnailBytes_);
    EXPECT_TRUE(tool({"trash-list"}).out.empty());
    EXPECT_EQ(item(record(), "linux.thumbnails")->value("state", ""), "restored");
    quit();
}

// Cancel leaves everything; caches gone before the clean leave nothing to do
// and no record; the confirmed permanent run bypasses the Trash.
TEST_F(DesktopCleaning, PermanentModeCancelNothingLeftThenDelete) {
    const std::string thumbnails = home_.path(".cache/thumbnails/normal");
    const std::int64_t allocated =
        quorvel::testing::allocatedBytes(thumbnailFile_) +
        quorvel::testing::allocatedBytes(home_.path(".cache/mesa_shader_cache/ab/cd"));
    startAndScan(", \"moveToTrash\": \"false\"");
    ASSERT_TRUE(press("🗑  Clean *"));
    std::vector<std::string> review = shownTexts("Review cleaning");
    EXPECT_TRUE(contains(review, "Delete permanently · cannot be undone")) << joined(review);
    ASSERT_TRUE(press("Cancel"));
    EXPECT_EQ(readFile(thumbnailFile_), thumbnailBytes_);
    const std::size_t scansStarted = countLogged("scan started");
    const std::vector<std::pair<std::string, std::string>> away = {
        {home_.path(".cache/thumbnails"), home_.path("thumbnails-away")},
        {home_.path(".cache/mesa_shader_cache"), home_.path("shaders-away")}};
    for (const auto& [from, to] : away) {
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
    }
    // The clean button takes presses again once the cleaning ended.
    ASSERT_TRUE(press("🗑  Clean *"));
    std::vector<std::string> result = shownTexts("Cleaning finished");
    EXPECT_TRUE(
        contains(result, "• Nothing selected was safely cleanable after rechecking the disk."))
        << joined(result);
    ASSERT_TRUE(press("Done"));
    EXPECT_TRUE(entries(historyFolder()).empty());
    EXPECT_FALSE(logged("cleanup started"));
    EXPECT_EQ(countLogged("scan started"), scansStarted);

    for (const auto& [from, to] : away) {
        ASSERT_EQ(rename(to.c_str(), from.c_str()), 0);
    }
    const std::size_t scans = countLogged("scan complete ");
    ASSERT_TRUE(press("↻\nRescan"));
    ASSERT_TRUE(waitFor([&] { return countLogged("scan complete ") > scans; }, 120));
    ASSERT_TRUE(press("🗑  Clean *"));
    ASSERT_TRUE(press("Delete Permanently"));
    ASSERT_TRUE(waitFor([&] { return logged("cleanup complete "); }, 120));
    EXPECT_TRUE(
        logged("cleanup started fileItems=2 modelFiles=0 commandCategories=0 mode=permanent"));
    EXPECT_TRUE(logged("cleanup complete fileItems=2 bytes=" + std::to_string(allocated) +
                       " commandSuccess=0 failures=0"))
        << readFile(logFile());
    EXPECT_EQ(access(thumbnails.c_str(), F_OK), -1);
    EXPECT_EQ(access(home_.path(".cache/mesa_shader_cache/ab").c_str(), F_OK), -1);
    EXPECT_TRUE(entries(trash("files")).empty());
    nlohmann::json saved = record();
    EXPECT_EQ(saved.value("mode", ""), "permanent");
    ASSERT_NE(item(saved, "linux.thumbnails"), nullptr) << saved.dump();
    EXPECT_EQ(item(saved, "linux.thumbnails")->value("state", ""), "deleted");

    result = shownTexts("Cleaning finished",
                        [](const auto& texts) { return containsPrefix(texts, "2 files handled"); });
    EXPECT_TRUE(
        contains(result, "2 files handled · 0 tool actions completed · 0 skipped or failed"))
        << joined(result);
    EXPECT_FALSE(containsPrefix(result, "Files moved to Trash")) << joined(result);
    // The next clean needs no review unless the settings ask for one.
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile()), nullptr, false)
                  .value("hasCompletedFirstManualCleanConfirm", ""),
              "true");
    quit();
}

// A clean refused for its lock, held by another process (as the tray's Quick
// Clean or an Auto Clean holds it) and then taken by a folder of that name,
// touches nothing and records nothing, and its result sheet counts the
// refusal and lists its line.
TEST_F(DesktopCleaning, ACleanRefusedByTheLockSaysWhyInItsResult) {
    startAndScan(", \"moveToTrash\": \"false\"");
    const std::string lock = historyFolder() + "/clean-up.lock";
    home_.mkdirs(".local/state/quorvel-linux/history", 0700);
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string line;  // the skip line, up to its end or its cause
        bool whole;
    };
    const std::vector<Case> cases = {
        {"held by another process", [] {},
         "• Another clean-up of this home is running. Try again once it has finished.", true},
        {"a folder",
         [&] {
             close(held);
             ASSERT_EQ(unlink(lock.c_str()), 0);
             ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
         },
         "• The clean-up lock " + lock + " could not be taken: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const std::size_t scans = countLogged("scan complete ");
        const std::size_t ended = countLogged("cleanup complete ");
        ASSERT_TRUE(press("🗑  Clean *"));
        ASSERT_TRUE(press("Delete Permanently"));
        ASSERT_TRUE(waitFor([&] { return countLogged("cleanup complete ") > ended; }, 120));
        std::vector<std::string> result = shownTexts("Cleaning finished", [](const auto& texts) {
            return containsPrefix(texts, "0 files handled");
        });
        EXPECT_TRUE(
            contains(result, "0 files handled · 0 tool actions completed · 1 skipped or failed"))
            << joined(result);
        EXPECT_TRUE(c.whole ? contains(result, c.line) : containsPrefix(result, c.line))
            << joined(result);
        ASSERT_TRUE(press("Done"));
        EXPECT_EQ(readFile(thumbnailFile_), thumbnailBytes_);
        EXPECT_EQ(recordFiles(historyFolder()), std::vector<std::string>{});
        // The rescan after the result, before the next press.
        ASSERT_TRUE(waitFor([&] { return countLogged("scan complete ") > scans; }, 120));
    }
    quit();
}

// A folder deleted for good loses its staging name the instant after it took
// it (a shim around the rename hands the name to a link to a canary folder
// and moves the folder out of reach): the link never takes the entry's name,
// the canary stays whole and the entry is recorded failed ("changed during
// removal") while its files are still all there. The history loads after the
// run keep its journal line while the link holds the staging name; once the
// folder is back under that name, the next load finishes it: no staging
// folder and no journal are left, and the entry is recorded deleted.
TEST_F(DesktopCleaning, AStagingNameSwappedRightAfterItsRenameNeverReachesTheEntrysName) {
    const std::string shaders = home_.path(".cache/mesa_shader_cache/ab");
    const std::string aside = home_.root() + "/aside";
    const std::string canary = home_.root() + "/canary";
    home_.write("../canary/keep", "precious");
    auto& env = home_.env();
    env.set("LD_PRELOAD", QUORVEL_STAGING_SWAP_SHIM);
    // The shim is not built with the sanitizer whose runtime would come first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    env.set("QUORVEL_TEST_STAGING_ASIDE", aside);
    env.set("QUORVEL_TEST_STAGING_CANARY", canary);
    startAndScan(", \"moveToTrash\": \"false\", \"hasCompletedFirstManualCleanConfirm\": \"true\"");
    ASSERT_TRUE(press("🗑  Clean *"));
    ASSERT_TRUE(waitFor([&] { return logged("cleanup complete "); }, 120));
    EXPECT_TRUE(logged("cleanup complete fileItems=1 ")) << readFile(logFile());

    // The first folder of the plan was the one taken away.
    EXPECT_EQ(readFile(aside + "/cd"), std::string(300'000, 'm'));
    struct stat st {};
    EXPECT_NE(lstat(shaders.c_str(), &st), 0);
    EXPECT_EQ(readFile(canary + "/keep"), "precious");
    EXPECT_EQ(access(thumbnailFile_.c_str(), F_OK), -1);
    nlohmann::json saved = record();
    const nlohmann::json* shaderItem = item(saved, "linux.mesa-shaders");
    ASSERT_NE(shaderItem, nullptr) << saved.dump();
    EXPECT_EQ(shaderItem->value("state", ""), "failed");
    EXPECT_EQ(shaderItem->value("message", ""), shaders + ": changed during removal");
    ASSERT_NE(item(saved, "linux.thumbnails"), nullptr) << saved.dump();
    EXPECT_EQ(item(saved, "linux.thumbnails")->value("state", ""), "deleted");
    ASSERT_TRUE(press("Done"));

    // The history window's load: the staging name holds the link alone.
    ASSERT_TRUE(press("◷\nHistory"));
    ASSERT_TRUE(waitFor([] { return windows("Cleaning History").size() == 1; }, 60));
    std::vector<std::string> history = shownTexts("RECENT CLEANUPS");
    EXPECT_TRUE(contains(history, "1 cleanup recorded")) << joined(history);
    auto journals = [&] {
        std::size_t found = 0;
        for (const std::string& name : entries(historyFolder())) {
            found += name.find(".journal") != std::string::npos ? 1 : 0;
        }
        return found;
    };
    std::vector<std::string> staged;
    for (const std::string& name : entries(home_.path(".cache/mesa_shader_cache"))) {
        if (name.rfind(".Quorvel-removing-", 0) == 0) {
            staged.push_back(home_.path(".cache/mesa_shader_cache/" + name));
            EXPECT_EQ(lstat(staged.back().c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << staged.back();
        }
    }
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(journals(), 1u);
    EXPECT_EQ(readFile(aside + "/cd"), std::string(300'000, 'm'));
    EXPECT_EQ(readFile(canary + "/keep"), "precious");

    // The folder comes back under its staging name: the next load finishes it.
    ASSERT_EQ(unlink(staged[0].c_str()), 0);
    ASSERT_EQ(rename(aside.c_str(), staged[0].c_str()), 0);
    ASSERT_TRUE(press("Refresh"));
    ASSERT_TRUE(waitFor([&] { return journals() == 0; }, 60));
    quit();
    for (const std::string& name : entries(home_.path(".cache/mesa_shader_cache"))) {
        EXPECT_NE(name.rfind(".Quorvel-removing-", 0), 0u) << name;
    }
    EXPECT_NE(lstat(aside.c_str(), &st), 0);
    EXPECT_NE(lstat(shaders.c_str(), &st), 0);
    EXPECT_EQ(readFile(canary + "/keep"), "precious");
    EXPECT_EQ(item(record(), "linux.mesa-shaders")->value("state", ""), "deleted");
}

// On a home with no byte free, the Trash cannot take anything (its
// description cannot be written) and neither the panel's file nor
// settings.json can be saved: permanent deletion still applies to this
// run and frees the selection, while everything stored stays on Trash.
TEST_F(DesktopCleaning, AFullHomeIsFreedByDeletingPermanentlyThoughTheModeCannotBeSaved) {
    const std::string state = home_.mkdirs("../state");
    quorvel::testing::PrivateTmpfs volume(home_.home(), 2);
    if (volume.unavailable()) {
        GTEST_SKIP() << "no small volume for the home: " << *volume.unavailable();
    }
    // The caches again, on the small volume; the log and the history off it,
    // so the test can read what the program did.
    home_.write(".cache/thumbnails/normal/a.png", thumbnailBytes_);
    home_.write(".cache/mesa_shader_cache/ab/cd", std::string(300'000, 'm'));
    home_.mkdirs(".local");
    ASSERT_EQ(symlink(state.c_str(), home_.path(".local/state").c_str()), 0);
    const std::int64_t allocated =
        quorvel::testing::allocatedBytes(thumbnailFile_) +
        quorvel::testing::allocatedBytes(home_.path(".cache/mesa_shader_cache/ab/cd"));
    writeFile(settingsFile(),
              "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\"}", 0600);
    const std::string stored = readFile(settingsFile());
    {
        int fill = open(home_.path("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fill, 0);
        const std::string block(65536, 'f');
        while (write(fill, block.data(), block.size()) > 0) {
        }
        while (write(fill, block.data(), 1) > 0) {
        }
        close(fill);
    }
    program_ = startTestDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("scan complete categories="); }, 120));

    ASSERT_TRUE(press("⚙\nSettings"));
    ASSERT_TRUE(waitFor([] { return windows("Settings").size() == 1; }, 60));
    ASSERT_EQ(flip("Move to Trash instead of deleting permanently"), false);
    const std::string unsaved =
        "Could not save the cleaning mode for the top-bar panel, so the panel keeps Trash and "
        "permanent deletion applies here only until Quorvel quits. ";
    std::vector<std::string> general = shownTexts(
        "●  ⚙  General", [&](const auto& texts) { return containsPrefix(texts, unsaved); });
    EXPECT_TRUE(containsPrefix(general, unsaved)) << joined(general);

    ASSERT_TRUE(press("🗑  Clean *"));
    std::vector<std::string> review = shownTexts("Review cleaning");
    EXPECT_TRUE(contains(review, "Delete permanently · cannot be undone")) << joined(review);
    ASSERT_TRUE(press("Delete Permanently"));
    ASSERT_TRUE(waitFor([&] { return logged("cleanup complete "); }, 120));
    EXPECT_TRUE(
        logged("cleanup started fileItems=2 modelFiles=0 commandCategories=0 mode=permanent"));
    EXPECT_TRUE(logged("cleanup complete fileItems=2 bytes=" + std::to_string(allocated) +
                       " commandSuccess=0 failures=0"))
        << readFile(logFile());
    EXPECT_EQ(access(thumbnailFile_.c_str(), F_OK), -1);
    EXPECT_EQ(access(home_.path(".cache/mesa_shader_cache/ab").c_str(), F_OK), -1);
    EXPECT_TRUE(entries(trash("files")).empty());
    // Nothing the panel, the tray or a later start reads says permanent, also
    // once the freed room let settings.json be written again.
    EXPECT_EQ(access(home_.path(".config/quorvel-linux/panel-cleaning.json").c_str(), F_OK), -1);
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile()), nullptr, false)
                  .value("moveToTrash", "true"),
              "true")
        << readFile(settingsFile());
    EXPECT_FALSE(shownTexts("Cleaning finished").empty());
    ASSERT_TRUE(press("Done"));
    quit();
}

// Leftover app data goes only after the exact phrase, and only that
// product's folders: into the Trash even when cleaning deletes permanently.
TEST_F(DesktopCleaning, LeftoverAppDataNeedsTheExactPhraseAndTrashesOnlyThatProduct) {
    home_.env().unset("CODEX_HOME");
    const std::string codexHome = home_.path(".codex");
    const std::string codexData = home_.path(".local/share/Codex");
    home_.write(".codex/config.toml", "model = 'x'\n");
    home_.write(".local/share/Codex/state.db", std::string(50'000, 'd'));
    const std::vector<std::string> kept = {home_.write(".codex-backup/config.toml", "keep\n"),
                                           home_.write(".local/share/CodexOld/state.db", "keep\n"),
                                           thumbnailFile_};
    startAndScan(", \"moveToTrash\": \"false\"");

    // Asked from Settings with the main window closed: the main window opens
    // again with the picker.
    ASSERT_TRUE(press("⚙\nSettings"));
    ASSERT_TRUE(waitFor([] { return windows("Settings").size() == 1; }, 60));
    for (const auto& id : windows("Quorvel Linux")) {
        tool({"wmctrl", "-i", "-c", id});
    }
    ASSERT_TRUE(waitFor([] { return windows("Quorvel Linux").empty(); }, 60));
    ASSERT_TRUE(press("Remove leftover app data…"));
    EXPECT_TRUE(waitFor([] { return windows("Quorvel Linux").size() == 1; }, 60));
    std::vector<std::string> picker = shownTexts("Remove leftover app data");
    EXPECT_TRUE(contains(picker, "Codex")) << joined(picker);
    ASSERT_TRUE(pressIn("Remove leftover app data", "Clean…"));  // the first product's
    std::vector<std::string> review = shownTexts("Remove Codex data");
    for (const auto& wanted :
         {std::string("UNINSTALL-STYLE CLEANUP · NOT CACHE CLEANING"), codexHome, codexData,
          std::string("To confirm this uninstall cleanup, type REMOVE DATA")}) {
        EXPECT_TRUE(contains(review, wanted)) << wanted << "\n" << joined(review);
    }
    EXPECT_TRUE(containsPrefix(review, "2 data folders · about ")) << joined(review);

    // Each wrong phrase follows the right one, so the button visibly turns
    // back rather than never having been redrawn.
    const std::string confirm = "Move listed data to Trash";
    EXPECT_EQ(sensitiveOnceItIs(confirm, false), false);
    for (const char* wrong :
         {"REMOVE", "remove data", "REMOVE DATA ", " REMOVE DATA", "Remove Data"}) {
        SCOPED_TRACE(wrong);
        ASSERT_TRUE(type("REMOVE DATA", "REMOVE DATA"));
        EXPECT_EQ(sensitiveOnceItIs(confirm, true), true);
        ASSERT_TRUE(type("REMOVE DATA", wrong));
        EXPECT_EQ(sensitiveOnceItIs(confirm, false), false);
    }
    ASSERT_TRUE(type("REMOVE DATA", "REMOVE DATA"));
    ASSERT_EQ(sensitiveOnceItIs(confirm, true), true);
    ASSERT_TRUE(press(confirm));

    ASSERT_TRUE(waitFor([&] { return logged("cleanup complete "); }, 120));
    EXPECT_TRUE(logged("cleanup started fileItems=2 modelFiles=0 commandCategories=0 mode=trash"))
        << readFile(logFile());
    for (const auto& gone : {codexHome, codexData}) {
        EXPECT_EQ(access(gone.c_str(), F_OK), -1) << gone;
    }
    for (const auto& file : kept) {
        EXPECT_EQ(access(file.c_str(), F_OK), 0) << file;
    }
    std::vector<std::string> listed = quorvel::testing::lines(tool({"trash-list"}).out);
    for (auto& line : listed) {
        line = line.substr(line.find(' ', 11) + 1);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{codexHome, codexData}));
    nlohmann::json saved = record();
    EXPECT_EQ(saved.value("mode", ""), "trash");
    ASSERT_EQ(saved.value("items", nlohmann::json::array()).size(), 2u) << saved.dump();
    for (const auto& entry : saved["items"]) {
        EXPECT_EQ(entry.value("state", ""), "trashed") << saved.dump();
    }
    EXPECT_FALSE(shownTexts("Cleaning finished").empty());
    ASSERT_TRUE(press("Done"));
    quit();
}

// A selected cache whose program runs: skipping leaves the program and that
// cache alone and cleans the rest; asking it to close ends the program and
// then cleans the cache. A general interpreter holding a cache (a python3 of
// the user's) is only ever skipped, never asked to close.
TEST_F(DesktopCleaning, RunningApplicationIsSkippedOrAskedToClose) {
    // Only this test's processes: another test's tools would come as sheets too.
    inPrivateProcessTable([&] {
        const std::string goBuild = home_.path(".cache/go-build");
        const std::string pipCache = home_.path(".cache/pip");
        home_.write(".cache/go-build/ab/cd", std::string(100'000, 'g'));
        home_.write(".cache/pip/http/ab/cd", std::string(100'000, 'p'));
        // The tools by name: sleeping children called as the tools are.
        home_.mkdirs("../tools-running");
        auto running = [&](const std::string& name) {
            const std::string program = home_.root() + "/tools-running/" + name;
            EXPECT_EQ(symlink(access("/usr/bin/sleep", X_OK) == 0 ? "/usr/bin/sleep" : "/bin/sleep",
                              program.c_str()),
                      0);
            return program;
        };
        const std::string gopls = running("gopls");
        Process server({gopls, "infinity"});
        ASSERT_TRUE(server.started());
        // The user's own program, run by the interpreter the pip cache belongs to.
        const std::string python = running("python3");
        Process script({python, "infinity"});
        ASSERT_TRUE(script.started());
        startAndScan("");

        const std::string process = "gopls (1 processes) · 1 of 2";
        auto conflictShown = [&] {
            std::vector<std::string> sheet = shownTexts("Application is running");
            for (const auto& wanted :
                 {process, "pid " + std::to_string(server.pid()) + " · " + gopls + " infinity",
                  std::string("Selected caches affected:"), std::string("• Go · Go Build Cache"),
                  std::string("Closing this app may discard unsaved work. Quorvel only requests a "
                              "normal shutdown and will skip its caches if it stays open. Other "
                              "selected categories can still be cleaned."),
                  std::string("Cancel cleaning"), std::string("Skip this app"),
                  std::string("Ask app to close")}) {
                EXPECT_TRUE(contains(sheet, wanted)) << wanted << "\n" << joined(sheet);
            }
        };
        // Other python3 processes of the machine may be listed with it.
        auto interpreterShown = [&] {
            std::vector<std::string> sheet =
                shownTexts("Application is running",
                           [](const auto& t) { return containsPrefix(t, "python3 ("); });
            EXPECT_TRUE(contains(sheet, "• Python · pip Cache")) << joined(sheet);
            EXPECT_TRUE(containsPrefix(sheet,
                                       "python3 runs programs of its own, so Quorvel does not "
                                       "ask it to close"))
                << joined(sheet);
            EXPECT_FALSE(contains(sheet, "Ask app to close")) << joined(sheet);
            EXPECT_TRUE(contains(sheet, "Skip this app")) << joined(sheet);
        };
        ASSERT_TRUE(press("🗑  Clean *"));
        conflictShown();
        const std::string conflictLine =
            "cleanup app conflict name=gopls pids=" + std::to_string(server.pid());
        EXPECT_TRUE(logged(conflictLine)) << readFile(logFile());

        ASSERT_TRUE(press("Skip this app"));
        interpreterShown();
        ASSERT_TRUE(press("Skip this app"));
        std::vector<std::string> review = shownTexts("Review cleaning");
        const std::vector<std::string> skippedLines = {
            "Skipped Go Build Cache: its application was left running.",
            "Skipped pip Cache: its application was left running."};
        for (const auto& line : skippedLines) {
            EXPECT_TRUE(contains(review, line)) << line << "\n" << joined(review);
        }
        EXPECT_FALSE(contains(review, goBuild)) << joined(review);
        EXPECT_FALSE(contains(review, pipCache)) << joined(review);
        EXPECT_TRUE(logged("cleanup preparation continuing skippedAppCategories=2"));
        ASSERT_TRUE(press("Move to Trash"));
        ASSERT_TRUE(waitFor([&] { return logged("cleanup complete "); }, 120));
        EXPECT_TRUE(
            logged("cleanup started fileItems=2 modelFiles=0 commandCategories=0 mode=trash"))
            << readFile(logFile());
        EXPECT_EQ(access(thumbnailFile_.c_str(), F_OK), -1);
        EXPECT_EQ(access((goBuild + "/ab/cd").c_str(), F_OK), 0);
        EXPECT_TRUE(server.running());
        EXPECT_FALSE(logged("cleanup app close"));
        nlohmann::json saved = record();
        EXPECT_EQ(saved.value("skipped", nlohmann::json::array()), nlohmann::json(skippedLines))
            << saved.dump();
        ASSERT_TRUE(press("Done"));

        // The rescan after the run, then the same conflicts: the named tool is
        // asked to close, the interpreter skipped again.
        ASSERT_TRUE(waitFor([&] { return countLogged("scan complete ") >= 2; }, 120));
        ASSERT_TRUE(press("🗑  Clean *"));
        conflictShown();
        EXPECT_EQ(countLogged(conflictLine), 2u);
        ASSERT_TRUE(press("Ask app to close"));
        EXPECT_EQ(server.waitSignal(30), SIGTERM);
        interpreterShown();
        ASSERT_TRUE(press("Skip this app"));
        ASSERT_TRUE(waitFor([&] { return countLogged("cleanup complete ") == 2; }, 120))
            << readFile(logFile());
        EXPECT_TRUE(logged("cleanup app close requested name=gopls"));
        EXPECT_TRUE(logged("cleanup app close result name=gopls closed=true"));
        EXPECT_FALSE(logged("cleanup app close requested name=python3"));
        EXPECT_TRUE(logged("cleanup preparation continuing skippedAppCategories=1"));
        // No review this time: the first clean was confirmed and nothing is risky.
        EXPECT_TRUE(
            logged("cleanup started fileItems=1 modelFiles=0 commandCategories=0 mode=trash"))
            << readFile(logFile());
        EXPECT_EQ(access((goBuild + "/ab/cd").c_str(), F_OK), -1);
        EXPECT_EQ(access((pipCache + "/http/ab/cd").c_str(), F_OK), 0);
        EXPECT_TRUE(script.running());
        EXPECT_EQ(recordFiles(historyFolder()).size(), 2u);
        EXPECT_FALSE(shownTexts("Cleaning finished").empty());
        ASSERT_TRUE(press("Done"));
        quit();
    });
}

// Four running programs hold selected caches: each sheet comes in turn and is
// skipped from the keyboard, the sheet's widgets giving way to the next
// one's (an interpreter's sheet has no close button), and GTK has nothing to
// complain of (a freed default button restyled, a cast of a dead object).
TEST_F(DesktopCleaning, RunningApplicationSheetsSkippedInTurnLeaveGtkQuiet) {
    // Only this test's processes: another test's tools would come as sheets too.
    inPrivateProcessTable([&] {
        home_.write(".npm/_cacache/index-v5/ab", std::string(100'000, 'n'));
        home_.write(".cache/go-build/ab/cd", std::string(100'000, 'g'));
        home_.write(".cache/uv/wheels-v1/x", std::string(100'000, 'u'));
        home_.write(".cache/pip/http/ab/cd", std::string(100'000, 'p'));
        home_.mkdirs("../tools-running");
        std::vector<std::unique_ptr<Process>> running;
        for (const char* name : {"npm", "gopls", "uv", "python3"}) {
            const std::string program = home_.root() + "/tools-running/" + name;
            ASSERT_EQ(symlink(access("/usr/bin/sleep", X_OK) == 0 ? "/usr/bin/sleep" : "/bin/sleep",
                              program.c_str()),
                      0);
            running.push_back(
                std::make_unique<Process>(std::vector<std::string>{program, "infinity"}));
            ASSERT_TRUE(running.back()->started()) << name;
        }
        // A freed GObject's memory goes back to malloc at once, where the
        // sanitizer sees any later use.
        home_.env().set("G_SLICE", "always-malloc");
        startAndScan("");

        ASSERT_TRUE(press("🗑  Clean *"));
        std::size_t skipped = 0;
        for (std::size_t sheet = 1;; ++sheet) {
            const std::string counter = " of ";
            std::vector<std::string> texts =
                shownTexts("Application is running", [&](const auto& t) {
                    return std::any_of(t.begin(), t.end(), [&](const std::string& text) {
                        return text.find(" \u00B7 " + std::to_string(sheet) + counter) !=
                               std::string::npos;
                    });
                });
            ASSERT_FALSE(texts.empty()) << "sheet " << sheet;
            // By the keyboard, as a user would: the focus on the button, then
            // the space bar through the display.
            const std::vector<std::string> focused =
                hookUntil("test-focus", literal("Skip this app"), endsWith(" taken"), 30);
            ASSERT_TRUE(!focused.empty() && endsWith(" taken")(focused.front())) << joined(focused);
            tool({"xdotool", "key", "space"});
            ++skipped;
            const bool last = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                const std::string ending =
                    " \u00B7 " + std::to_string(sheet) + counter + std::to_string(sheet);
                return text.size() >= ending.size() &&
                       text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
            });
            if (last) {
                break;
            }
        }
        EXPECT_GE(skipped, 3u);
        ASSERT_FALSE(shownTexts("Review cleaning").empty());
        ASSERT_TRUE(press("Move to Trash"));
        ASSERT_FALSE(shownTexts("Cleaning finished").empty());
        ASSERT_TRUE(press("Done"));
        for (const auto& program : running) {
            EXPECT_TRUE(program->running());
        }
        quit();
        const std::string said = readFile(errorLog());
        EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
        EXPECT_EQ(said.find("-WARNING"), std::string::npos) << said;
    });
}

// A started clean-up of many items (each its own entry, so that it takes a
// while) always ends with its record, whatever ends the program meanwhile:
// closing the window, quitting and the stop signals (a log-out, a closed
// terminal) stop it after the entry it is on. The program then exits with
// status 0, starts no scan after the run, and its one record lists exactly
// the items that are gone.
TEST_F(DesktopCleaning, AStartedCleanIsFinishedAndRecordedWhateverEndsTheProgram) {
    // Once the header counts an entry done, under "Cleaning…": a run stopped
    // before its first entry has nothing to record.
    auto counting = [this] {
        shownTexts("SELECTED TO CLEAN", [](const std::vector<std::string>& texts) {
            const auto has = [&texts](auto matches) {
                return std::any_of(texts.begin(), texts.end(), matches);
            };
            return has([](const std::string& text) { return text == "Cleaning\u2026"; }) &&
                   has([](const std::string& text) {
                       return text.ends_with(" of 2,002") && !text.starts_with("0 of");
                   });
        });
    };
    auto signal = [this, counting](int number) {
        return [this, counting, number] {
            counting();
            kill(program_->pid(), number);
        };
    };
    struct Case {
        const char* name;
        bool trash;
        std::function<void()> end;
    };
    const std::vector<Case> cases = {
        {"main window closed", true,
         [counting] {
             counting();
             for (const auto& id : windows("Quorvel Linux")) {
                 tool({"wmctrl", "-i", "-c", id});
             }
         }},
        {"quit action", false,
         [this, counting] {
             counting();
             actions("Activate", {"quit", "[]", "{}"});
         }},
        {"SIGTERM", true, signal(SIGTERM)},
        {"SIGHUP", false, signal(SIGHUP)},
    };
    constexpr int kItems = 2000;  // beside the fixture's two caches: 2,002 entries
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& made :
             {historyFolder(), trash(""), home_.path(".cache/thumbnails"), logFile()}) {
            quorvel::testing::removeTree(made);
        }
        std::vector<std::string> planned = {thumbnailFile_.substr(0, thumbnailFile_.rfind('/')),
                                            home_.path(".cache/mesa_shader_cache/ab")};
        home_.write(".cache/thumbnails/normal/a.png", thumbnailBytes_);
        home_.write(".cache/mesa_shader_cache/ab/cd", std::string(300'000, 'm'));
        for (int i = 0; i < kItems; ++i) {
            planned.push_back(
                home_.write(".cache/thumbnails/item-" + std::to_string(1000 + i), "t"));
        }
        startAndScan(std::string(", \"hasCompletedFirstManualCleanConfirm\": \"true\"") +
                     (c.trash ? "" : ", \"moveToTrash\": \"false\""));
        // The estimate and the recheck of 2,002 entries each take a while
        // in a sanitized build on a loaded machine.
        ASSERT_TRUE(press("🗑  Clean *", 240));
        ASSERT_TRUE(waitFor([&] { return logged("cleanup started "); }, 240));
        EXPECT_TRUE(logged(std::string("cleanup started fileItems=2002 modelFiles=0 "
                                       "commandCategories=0 mode=") +
                           (c.trash ? "trash" : "permanent")))
            << readFile(logFile());
        c.end();
        EXPECT_EQ(program_->waitExit(300), 0) << readFile(errorLog());

        std::vector<std::string> lines = logLines();
        auto complete = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("cleanup complete fileItems=", 0) == 0;
        });
        ASSERT_NE(complete, lines.end()) << readFile(logFile());
        EXPECT_TRUE(std::none_of(complete, lines.end(), [](const std::string& line) {
            return line.rfind("scan started", 0) == 0;
        })) << readFile(logFile());

        std::size_t gone = 0;
        for (const auto& path : planned) {
            gone += access(path.c_str(), F_OK) != 0 ? 1 : 0;
        }
        nlohmann::json saved = record();
        ASSERT_TRUE(saved.contains("items")) << saved.dump();
        EXPECT_EQ(saved["items"].size(), gone);
        EXPECT_EQ(
            complete->rfind("cleanup complete fileItems=" + std::to_string(gone) + " bytes=", 0),
            0u)
            << *complete;
        EXPECT_TRUE(endsWith(" commandSuccess=0 failures=0")(*complete)) << *complete;
        for (const auto& entry : saved["items"]) {
            const std::string path = entry.value("originalPath", "");
            EXPECT_EQ(entry.value("state", ""), c.trash ? "trashed" : "deleted") << path;
            EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
        }
        if (c.trash) {
            EXPECT_EQ(entries(trash("files")).size(), gone);
        }
    }
}

// Closing the main window while a clean-up is on its last item, a tool
// command that takes its time: the window stays, counts that item and says
// that the run stops after it; a second launch meanwhile brings the window
// back; once the command has ended the record is saved, the window closes
// and the program exits with status 0.
TEST_F(DesktopCleaning, ClosingTheWindowDuringACleanStopsAfterTheCurrentItem) {
    const std::string started = home_.root() + "/prune-started";
    const std::string release = home_.root() + "/prune-release";
    tools_.add("docker",
               "case $1 in\n"
               "  system) printf 'Build Cache\\t1.5GB (100%%)\\n' ;;\n"
               "  builder) touch '" +
                   started +
                   "'\n"
                   "    while [ ! -e '" +
                   release + "' ] && [ -d '" + home_.root() +
                   "' ]; do sleep 0.05; done ;;\n"
                   "esac");
    startAndScan(", \"hasCompletedFirstManualCleanConfirm\": \"true\"");
    ASSERT_TRUE(press("🗑  Clean *"));
    std::vector<std::string> review = shownTexts("Review cleaning");
    ASSERT_TRUE(press("Move to Trash"));
    ASSERT_TRUE(waitFor([&] { return access(started.c_str(), F_OK) == 0; }, 120))
        << readFile(logFile());
    EXPECT_TRUE(logged("cleanup started fileItems=2 modelFiles=0 commandCategories=1 mode=trash"))
        << readFile(logFile());

    std::vector<std::string> shown;
    ASSERT_TRUE(waitFor(
        [&] {
            shown = windows("Quorvel Linux");
            return shown.size() == 1;
        },
        60));
    tool({"wmctrl", "-i", "-c", shown.front()});
    // The count tells the item it is on: the two files are done.
    std::vector<std::string> header =
        shownTexts("SELECTED TO CLEAN", [](const std::vector<std::string>& texts) {
            return contains(texts, "Stopping after the current item\u2026") &&
                   contains(texts, "2 of 3");
        });
    EXPECT_TRUE(contains(header, "Stopping after the current item\u2026")) << joined(header);
    EXPECT_TRUE(contains(header, "2 of 3")) << joined(header);
    EXPECT_TRUE(contains(header, "Cleaning\u2026")) << joined(header);
    EXPECT_TRUE(logged("cleanup stopping after the current item")) << readFile(logFile());

    // Out of sight, then brought back by a second launch.
    tool({"xdotool", "windowminimize", "--sync", shown.front()});
    ASSERT_TRUE(waitFor([] { return windows("Quorvel Linux").empty(); }, 30));
    auto second = startTestDesktop();
    EXPECT_EQ(second->waitExit(120), 0) << readFile(errorLog());
    EXPECT_TRUE(waitFor([&] { return windows("Quorvel Linux") == shown; }, 30));
    EXPECT_TRUE(program_->running());

    writeFile(release, "");
    EXPECT_EQ(program_->waitExit(300), 0) << readFile(errorLog());
    EXPECT_TRUE(logged("cleanup complete fileItems=2 ")) << readFile(logFile());
    for (const std::string& gone : {thumbnailFile_, home_.path(".cache/mesa_shader_cache/ab")}) {
        EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;
    }
    nlohmann::json saved = record();
    ASSERT_EQ(saved.value("items", nlohmann::json::array()).size(), 2u) << saved.dump();
    for (const auto& entry : saved["items"]) {
        EXPECT_EQ(entry.value("state", ""), "trashed") << saved.dump();
    }
    ASSERT_EQ(saved.value("commands", nlohmann::json::array()).size(), 1u) << saved.dump();
    EXPECT_TRUE(saved["commands"][0].value("succeeded", false)) << saved.dump();
    EXPECT_EQ(entries(trash("files")).size(), 2u);
}

// Closing the main window under one of its sheets closes the sheet with it,
// and the program, with nothing left running, ends.
TEST_F(DesktopCleaning, ClosingTheMainWindowClosesItsSheet) {
    struct Case {
        const char* name;
        const char* sheet;
        bool cleaned;
    };
    for (const Case& c :
         {Case{"review", "Review cleaning", false}, Case{"result", "Cleaning finished", true}}) {
        SCOPED_TRACE(c.name);
        quorvel::testing::removeTree(historyFolder());
        startAndScan("");
        ASSERT_TRUE(press("🗑  Clean *"));
        ASSERT_FALSE(shownTexts("Review cleaning").empty());
        if (c.cleaned) {
            ASSERT_TRUE(press("Move to Trash"));
        }
        ASSERT_FALSE(shownTexts(c.sheet).empty());
        for (const auto& id : windows("Quorvel Linux")) {
            tool({"wmctrl", "-i", "-c", id});
        }
        EXPECT_EQ(program_->waitExit(120), 0) << readFile(errorLog());
        EXPECT_EQ(recordFiles(historyFolder()).size(), c.cleaned ? 1u : 0u);
        EXPECT_EQ(access(thumbnailFile_.c_str(), F_OK) != 0, c.cleaned);
    }
}

// The program's looks are the display's two stylesheets (the view layer's and
// the bridge's controls'), and a look first met once windows show has a
// provider of its own only until the next load of the view layer's sheet (a
// window's first render): a rescan after Settings and History opened gives
// no widget of a look met before a provider. A look the session never drew
// (a state a window passed through between two frames) may still come
// later, with a provider of its own.
TEST_F(DesktopProgram, LooksFirstMetOnScreenReachTheStylesheetAtItsNextLoad) {
    home_.write(".cache/pip/http/wheel", std::string(300'000, 'p'));
    writeFile(settingsFile(),
              "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\"}", 0600);
    auto program = startTestDesktop();
    auto scanned = [&](std::size_t scans) {
        return waitFor([&] { return countLogged("scan complete categories=") == scans; }, 120) &&
               sensitiveOnceItIs("↻\nRescan", true) == true;
    };
    ASSERT_TRUE(scanned(1)) << readFile(logFile());
    ASSERT_TRUE(press("↻\nRescan"));
    ASSERT_TRUE(scanned(2)) << readFile(logFile());
    struct Styles {
        int made = -1, display = -1, widgets = -1;
        std::map<std::string, int> widgetsOfClass;
        std::string line;
    };
    auto counted = [&] {
        const std::vector<std::string> answer = hook("test-styles", "");
        Styles styles;
        styles.line = answer.size() == 1 ? answer.front() : "no answer";
        std::istringstream in(styles.line);
        std::string word;
        in >> word >> word >> styles.made >> word >> styles.display >> word >> styles.widgets >>
            word;
        while (in >> word) {
            const auto colon = word.rfind(':');
            styles.widgetsOfClass[word.substr(0, colon)] = std::atoi(word.c_str() + colon + 1);
        }
        return styles;
    };
    // A window's first render loads the sheet once at its end, so its looks
    // get no provider of their own on the way.
    const Styles scannedMain = counted();
    ASSERT_TRUE(press("⚙\nSettings"));
    ASSERT_TRUE(waitFor([] { return windows("Settings").size() == 1; }, 60));
    const Styles settingsOpen = counted();
    EXPECT_EQ(settingsOpen.made, scannedMain.made) << scannedMain.line << "\n" << settingsOpen.line;
    EXPECT_EQ(settingsOpen.widgets, scannedMain.widgets) << scannedMain.line << "\n"
                                                         << settingsOpen.line;
    ASSERT_TRUE(press("○  ⌕  Scanning"));
    EXPECT_FALSE(shownTexts("●  ⌕  Scanning").empty());
    ASSERT_TRUE(press("◷\nHistory"));
    ASSERT_TRUE(waitFor([] { return windows("Cleaning History").size() == 1; }, 60));
    EXPECT_FALSE(shownTexts("No cleanings recorded yet.").empty());

    const Styles session = counted();
    EXPECT_EQ(session.display, 2) << session.line;
    EXPECT_GT(session.widgets, 0) << session.line;
    ASSERT_TRUE(press("↻\nRescan"));
    ASSERT_TRUE(scanned(3)) << readFile(logFile());
    const Styles after = counted();
    EXPECT_EQ(after.display, session.display) << after.line;
    int newLooks = 0;
    int widgetsOfNewLooks = 0;
    for (const auto& [name, widgets] : after.widgetsOfClass) {
        auto before = session.widgetsOfClass.find(name);
        if (before == session.widgetsOfClass.end()) {
            ++newLooks;
            widgetsOfNewLooks += widgets;
        } else {
            EXPECT_EQ(widgets, before->second) << name << "\n"
                                               << session.line << "\n"
                                               << after.line;
        }
    }
    EXPECT_EQ(after.made - session.made, newLooks) << session.line << "\n" << after.line;
    EXPECT_EQ(after.widgets - session.widgets, widgetsOfNewLooks) << session.line << "\n"
                                                                  << after.line;
    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(program->waitExit(60), 0);
}

// Settings and Messages open from the main window on real widgets; a switch
// reaches the store and its mirrors; Messages reads a loopback inbox.
TEST_F(DesktopProgram, SettingsAndMessagesFromTheMainWindow) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        home_.env().unset(name);
    }
    quorvel::testing::TestCertificateAuthority authority{home_.root()};
    const nlohmann::json message = {{"id", 7},
                                    {"type", "announcement"},
                                    {"title", "Hello from the test inbox"},
                                    {"body", "Plain <b>text</b> only."},
                                    {"linkUrl", ""},
                                    {"pollOptions", nlohmann::json::array()},
                                    {"created", 1'700'000'000},
                                    {"read", false}};
    quorvel::testing::LoopbackHttpServer inbox{
        [&](const quorvel::testing::HttpRequest&) {
            return quorvel::testing::HttpReply{
                .status = 200, .body = nlohmann::json{{"messages", {message}}}.dump()};
        },
        authority.issue({QUORVEL_SERVICE_HOST})};
    home_.env().set("QUORVEL_DESKTOP_TEST_INBOX_ADDRESS", inbox.address());
    home_.env().set("QUORVEL_DESKTOP_TEST_INBOX_CA", authority.caFile());
    writeFile(settingsFile(),
              "{\"linuxHasSeenOnboarding\": \"true\", \"shareAnonymousStats\": \"false\"}", 0600);
    auto program = startTestDesktop();
    ASSERT_TRUE(waitFor([] { return windows("Quorvel Linux").size() == 1; }, 120));

    ASSERT_TRUE(press("⚙\nSettings"));
    ASSERT_TRUE(waitFor([] { return windows("Settings").size() == 1; }, 60));
    const std::vector<std::pair<std::string, std::string>> tabs = {{"General", "⚙"},
                                                                   {"Scanning", "⌕"},
                                                                   {"Folders", "▰"},
                                                                   {"Risk Levels", "⚠"},
                                                                   {"Updates", "↻"}};
    for (const auto& [tab, icon] : tabs) {
        SCOPED_TRACE(tab);
        if (tab != "General") {
            ASSERT_TRUE(press("○  " + icon + "  " + tab));
        }
        std::vector<std::string> shown = shownTexts("●  " + icon + "  " + tab);
        EXPECT_TRUE(contains(shown, tab)) << joined(shown);  // the page's title
        for (const auto& [other, otherIcon] : tabs) {
            if (other != tab) {
                EXPECT_TRUE(contains(shown, "○  " + otherIcon + "  " + other)) << joined(shown);
            }
        }
    }
    ASSERT_TRUE(press("○  ⚙  General"));

    // The cleaning mode: the store, the panel's file and automation.json.
    auto stored = [&](const std::string& file, const char* key) {
        auto document = nlohmann::json::parse(access(file.c_str(), F_OK) == 0 ? readFile(file) : "",
                                              nullptr, false);
        return document.is_object() && document.contains(key) ? document[key].dump() : "";
    };
    const std::string panel = home_.path(".config/quorvel-linux/panel-cleaning.json");
    const std::string automation = home_.path(".config/quorvel-linux/automation.json");
    for (bool trash : {false, true}) {
        SCOPED_TRACE(trash);
        ASSERT_EQ(flip("Move to Trash instead of deleting permanently"), trash);
        EXPECT_TRUE(waitFor(
            [&] {
                return stored(settingsFile(), "moveToTrash") ==
                           (trash ? "\"true\"" : "\"false\"") &&
                       stored(panel, "moveToTrash") == (trash ? "true" : "false") &&
                       stored(automation, "projectMoveToTrash") == (trash ? "true" : "false");
            },
            60))
            << readFile(settingsFile()) << stored(panel, "moveToTrash")
            << stored(automation, "projectMoveToTrash");
    }

    ASSERT_TRUE(press("Messages…"));
    ASSERT_TRUE(waitFor([] { return windows("Messages").size() == 1; }, 60));
    std::vector<std::string> shown = shownTexts("● Hello from the test inbox");
    EXPECT_TRUE(contains(shown, "Plain <b>text</b> only.")) << joined(shown);
    ASSERT_FALSE(inbox.requests().empty());
    const auto request = inbox.requests().front();
    EXPECT_EQ(request.path, "/api/inbox.php");
    EXPECT_EQ(request.header("host").value_or(""), QUORVEL_SERVICE_HOST);

    actions("Activate", {"quit", "[]", "{}"});
    EXPECT_EQ(program->waitExit(60), 0);
}

}  // namespace
