/*
 * Checks notifications, the log, the autostart entry, link opening and the panel markers against
 * real files and processes in a temporary home. Scripts stand in for notify-send and xdg-open and
 * write the arguments they receive to a file, so the tests compare what a helper process was
 * given. Helper overrides and the umask are process-wide state, so scoped objects hold them and
 * restore the former state even when a test ends early.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "linux/desktop/LinuxDesktopSupport.hpp"
#include "linux/desktop/LinuxDesktopTools.hpp"
#include "platform/Descriptor.hpp"
#include "platform/UserError.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Desktop = LinuxDesktopSupport;

// Writes each argument on its own line, preceded by its length, so that line
// breaks inside arguments stay visible.
constexpr const char* kRecorder = "for a in \"$@\"; do printf '%s|%s\\n' \"${#a}\" \"$a\"; done > ";

// Installs recording helpers for the life of the object. Members are destroyed in reverse order,
// so override leaves the stack before home, which holds the scripts, is destroyed.
struct DesktopHome {
    testing::TempHome home;
    std::string record = home.root() + "/args";
    LinuxDesktopTools tools;
    std::optional<LinuxDesktopTools::ScopedOverride> override;

    explicit DesktopHome(int notifierStatus = 0) {
        // The first notifier does not exist, so a recorded notification also shows that the search
        // moves on to the next candidate. The script records its arguments first and then exits
        // with notifierStatus.
        tools.notifiers = {home.root() + "/missing/notify-send",
                           testing::writeExecutable(
                               home.root() + "/bin/notify-send",
                               kRecorder + record + "\nexit " + std::to_string(notifierStatus))};
        tools.linkOpeners = {
            testing::writeExecutable(home.root() + "/bin/xdg-open", kRecorder + record)};
        override.emplace(tools);
    }
    std::string arguments() const { return testing::readFile(record); }
};

TEST(LinuxDesktopSupport, NotificationsPassTitleAndBodyAsPlainPositionalText) {
    DesktopHome fixture;
    EXPECT_TRUE(Desktop::notify("--help", "5 GB <b>safe</b> & more\nsecond line"));
    // The -- ends the options, so a title of --help arrives as text. The body is markup-escaped
    // and keeps its line break: 51 counts the expanded entities and the break as one argument.
    EXPECT_EQ(fixture.arguments(),
              "24|--app-name=Quorvel Linux\n"
              "24|--icon=app.quorvel.Linux\n"
              "2|--\n"
              "6|--help\n"
              "51|5 GB &lt;b&gt;safe&lt;/b&gt; &amp; more\nsecond line\n");

    // One space for each control character of the title: a line break stays
    // a word break.
    EXPECT_EQ(Desktop::notificationTitle("Two\nwords"), "Two words");
    // ESC becomes one space, and so do CR, LF, DEL and U+0085, hence the four before the
    // exclamation mark. U+0085 takes two bytes but gives a single space: characters are replaced,
    // not bytes.
    EXPECT_EQ(Desktop::notificationTitle("New\x1b[31m message\r\n\x7f\xc2\x85!"),
              "New [31m message    !");
    EXPECT_EQ(Desktop::notificationTitle("bad \xff byte"), "bad \xEF\xBF\xBD byte");
    std::string longTitle;
    for (int i = 0; i < 200; ++i) {
        longTitle += "é";
    }
    // Each é is two bytes, 400 in all. A result of twice the limit in bytes means that the cut
    // counts characters and adds no ellipsis.
    std::string cut = Desktop::notificationTitle(longTitle);
    EXPECT_EQ(cut.size(), 2 * Desktop::kMaximumTitleCharacters);
    // Unlike in the title, a tab or \x01 is dropped from the body with no space in its place.
    EXPECT_EQ(Desktop::notificationBody("tab\there\x01"), "tabhere");
}

TEST(LinuxDesktopSupport, NotifyIsFalseWhenTheNotifierFailsOrIsMissing) {
    {
        DesktopHome failing(1);
        EXPECT_FALSE(Desktop::notify("t", "b"));
    }
    DesktopHome fixture;
    LinuxDesktopTools none = fixture.tools;
    none.notifiers = {fixture.home.root() + "/missing/notify-send"};
    // Nested over the fixture's override and destroyed before it, the order the stack of overrides
    // requires.
    LinuxDesktopTools::ScopedOverride missing(none);
    EXPECT_FALSE(Desktop::notify("t", "b"));
    // No record: the search does not fall back to the working script of the override below.
    EXPECT_NE(::access(fixture.record.c_str(), F_OK), 0);
}

TEST(LinuxDesktopSupport, TheLogAppendsStampedLinesAndKeepsOneRotatedFile) {
    testing::TempHome home;
    home.env().set("XDG_STATE_HOME", home.root() + "/state");
    const std::string folder = home.root() + "/state/quorvel-linux/logs";
    EXPECT_EQ(Desktop::logDirectory(), folder);
    EXPECT_EQ(Desktop::currentLogFile(), folder + "/quorvel.log");

    Desktop::log("scan started cached=true");
    Desktop::log("scan finished rows=3");
    std::string text = testing::readFile(folder + "/quorvel.log");
    // The stamp takes 23 characters: [ at 0, a ten-character date, T at 11, an eight-character
    // time, then Z, ] and a space at 20 to 22. Only the fixed positions are compared, since the
    // time varies.
    ASSERT_EQ(text.size(),
              2 * 23 + std::string("scan started cached=true\nscan finished rows=3\n").size())
        << text;
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text.substr(11, 1), "T");
    EXPECT_EQ(text.substr(20, 3), "Z] ");
    EXPECT_EQ(text.substr(23, 25), "scan started cached=true\n");

    // Exactly at the limit: no rotation.
    ASSERT_EQ(::truncate((folder + "/quorvel.log").c_str(), Desktop::kLogRotationBytes), 0);
    // truncate has grown the file to the limit. Size is judged before the line is added, so this
    // line passes the limit within the same file.
    Desktop::log("a");
    struct stat st {};
    EXPECT_NE(::stat((folder + "/quorvel.log.1").c_str(), &st), 0);
    // Above it: the file moves aside, replacing the older one, and a new log begins.
    testing::writeFile(folder + "/quorvel.log.1", "oldest");
    ASSERT_EQ(::truncate((folder + "/quorvel.log").c_str(), Desktop::kLogRotationBytes + 1), 0);
    Desktop::log("fresh");
    ASSERT_EQ(::stat((folder + "/quorvel.log.1").c_str(), &st), 0);
    // The size tells the file moved aside from the six bytes it replaced, and shows that the new
    // line was not appended before the move.
    EXPECT_EQ(st.st_size, Desktop::kLogRotationBytes + 1);
    EXPECT_EQ(testing::readFile(folder + "/quorvel.log").substr(23), "fresh\n");

    // A pipe in the log's place is neither waited for nor written to.
    std::filesystem::remove(folder + "/quorvel.log");
    ASSERT_EQ(::mkfifo((folder + "/quorvel.log").c_str(), 0600), 0);
    // log runs in its own thread because opening a pipe for writing can block until a reader opens
    // it, which would hang the test instead of failing it. The loop below allows about two
    // seconds.
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        Desktop::log("into a pipe");
        returned = true;
    });
    for (int i = 0; i < 200 && !returned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Sampled before the reader opens, since that would let a blocked writer finish and set
    // returned as well.
    const bool promptly = returned;
    // Releases a writer that waits for a reader, so the test can end.
    Descriptor reader(::open((folder + "/quorvel.log").c_str(), O_RDONLY | O_NONBLOCK));
    writer.join();
    EXPECT_TRUE(promptly);
    std::string piped;
    // After the join no writer is left, so the read meets the end of the pipe instead of waiting,
    // and would still find any text log had written.
    EXPECT_TRUE(Descriptor::readAll(reader.get(), piped, 4096));
    EXPECT_EQ(piped, "");

    // A relative state home is ignored, as every other state folder ignores it.
    home.env().set("XDG_STATE_HOME", "relative-state");
    EXPECT_EQ(Desktop::logDirectory(), home.path(".local/state/quorvel-linux/logs"));
}

TEST(LinuxDesktopSupport, TheLogIsPrivateAndTightensWhatAnOlderVersionLeft) {
    // Gives the permission bits of a path. 01000, the sticky bit alone, marks a failed stat: it
    // equals none of the expected modes.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000u;
    };
    // Created as 0700 and 0600 whatever the umask lets through.
    struct Umask {
        // A umask of 0 removes no bits, so a tight mode can only come from the logging code. The
        // destructor restores the old value even when an ASSERT leaves the test early.
        mode_t old = ::umask(0);
        ~Umask() { ::umask(old); }
    } open;
    {
        testing::TempHome home;
        home.env().set("XDG_STATE_HOME", home.root() + "/fresh");
        Desktop::log("first");
        EXPECT_EQ(mode(Desktop::logDirectory()), 0700u);
        EXPECT_EQ(mode(Desktop::currentLogFile()), 0600u);
    }
    testing::TempHome home;
    home.env().set("XDG_STATE_HOME", home.root() + "/state");
    const std::string folder = home.root() + "/state/quorvel-linux/logs";
    const std::string current = folder + "/quorvel.log", rotated = folder + "/quorvel.log.1";
    testing::writeFile(current, "[old] line\n");
    testing::writeFile(rotated, "[older] line\n");
    for (const auto& [path, old] : {std::pair{folder, 0755}, {current, 0644}, {rotated, 0644}}) {
        ASSERT_EQ(::chmod(path.c_str(), mode_t(old)), 0) << path;
    }
    Desktop::log("next");
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(current), 0600u);
    // The rotated file is tightened too, although no rotation takes place.
    EXPECT_EQ(mode(rotated), 0600u);
    EXPECT_EQ(testing::readFile(current).substr(0, 11), "[old] line\n");
}

TEST(LinuxDesktopSupport, TheLogSerialisesConcurrentCallers) {
    testing::TempHome home;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                Desktop::log("thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::string text = testing::readFile(Desktop::currentLogFile());
    // Four threads of 50 lines give 200. Each line has one line break and one bracket, from its
    // stamp, so a line lost to a competing write lowers both counts.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 200);
}

TEST(LinuxDesktopSupport, TheAutostartEntryStartsTheInstalledLauncher) {
    testing::TempHome home;
    // Set to show that it has no effect: the entry is expected under .config in the home folder
    // all the same.
    home.env().set("XDG_CONFIG_HOME", home.root() + "/elsewhere");
    const std::string install = home.root() + "/opt/quorvel \"linux\" $HOME `x` 50% \\";
    testing::writeExecutable(install + "/run.sh", "exit 0");
    testing::writeExecutable(install + "/bin/QuorvelLinuxDesktop", "exit 0");
    // Started through a link in another folder: the link is resolved first.
    const std::string link = home.symlink(install + "/bin/QuorvelLinuxDesktop", "links/quorvel");

    EXPECT_FALSE(Desktop::launchesAtLogin());
    // The launcher is run.sh in the folder above the program's own. Sought from the unresolved
    // link, it would be looked for next to the links folder, where there is none.
    Desktop::setLaunchAtLogin(true, link);
    const std::string entry = home.path(".config/autostart/quorvel-linux.desktop");
    EXPECT_EQ(Desktop::autostartFile(), entry);
    EXPECT_TRUE(Desktop::launchesAtLogin());
    // Two layers of escaping. Inside the quoted argument a backslash goes before a double quote,
    // $, ` and \; the entry file then doubles each backslash. So $ becomes \\$ and one backslash
    // becomes four. A percent sign is doubled because a single one begins a field code.
    const std::string escaped = home.root() +
                                "/opt/quorvel \\\\\"linux\\\\\" \\\\$HOME \\\\`x\\\\` 50%% "
                                "\\\\\\\\/run.sh";
    EXPECT_EQ(testing::readFile(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quorvel\n"
              "Comment=Find and clean developer caches\n"
              "Exec=\"" +
                  escaped +
                  "\"\n"
                  "Icon=app.quorvel.Linux\n"
                  "Terminal=false\n"
                  "StartupWMClass=app.quorvel.Linux\n"
                  "X-GNOME-Autostart-enabled=true\n");

    Desktop::setLaunchAtLogin(false);
    EXPECT_FALSE(Desktop::launchesAtLogin());
    Desktop::setLaunchAtLogin(false);  // nothing to remove
}

// A program that was not installed (started from the build tree) has no
// launcher to start at login: enabling is refused and writes nothing.
TEST(LinuxDesktopSupport, WithoutAnExecutableLauncherLaunchAtLoginIsRefused) {
    testing::TempHome home;
    const std::string program = testing::writeExecutable(home.path("prefix/bin/quorvel"), "exit 0");
    // Turns the outcome into text that can be compared. Only UserError is caught, so another
    // exception still fails the test.
    auto refusal = [](const std::string& executable) {
        try {
            Desktop::setLaunchAtLogin(true, executable);
        } catch (const UserError& error) {
            return error.message();
        }
        return std::string("enabled");
    };
    const std::string notInstalled =
        "Install Quorvel with cmake --install before enabling launch at login.";
    EXPECT_EQ(refusal(program), notInstalled);
    // The launcher now exists but has no execute bit, which is refused just like a missing one.
    home.write("prefix/run.sh", "exit 0", 0644);
    EXPECT_EQ(refusal(program), notInstalled);
    EXPECT_EQ(refusal(""), notInstalled);
    // Here the launcher is present and executable; the line break in its path is the reason to
    // refuse, since an Exec value has to fit on one line.
    const std::string odd = testing::writeExecutable(home.path("line\nbreak/bin/q"), "exit 0");
    testing::writeExecutable(home.path("line\nbreak/run.sh"), "exit 0");
    EXPECT_EQ(Desktop::launchCommand(odd), std::nullopt);
    EXPECT_EQ(refusal(odd), notInstalled);
    EXPECT_FALSE(Desktop::launchesAtLogin());
    EXPECT_NE(::access(home.path(".config/autostart").c_str(), F_OK), 0);

    ::chmod(home.path("prefix/run.sh").c_str(), 0755);
    // Appended, not summed: g++ 12 at -O3 warns (-Wrestrict) on "literal" + string.
    std::string quoted = "\"";
    quoted += home.path("prefix/run.sh");
    quoted += '"';
    EXPECT_EQ(Desktop::launchCommand(program), quoted);
    EXPECT_EQ(refusal(program), "enabled");
    EXPECT_TRUE(Desktop::launchesAtLogin());
}

TEST(LinuxDesktopSupport, OnlyWebLinksAndLinksIntoTheLogFolderAreOpened) {
    DesktopHome fixture;
    const std::string logs = Desktop::logDirectory();
    struct Case {
        std::string url;
        std::string passed;  // "" when refused
    };
    // Accepted links pass unchanged, upper-case scheme included, except that localhost is taken
    // out of a file link. The log folder is matched as a path, not as a text prefix:
    // logs/../../secret leaves it, and logs-other only begins like it.
    const std::vector<Case> cases = {
        {"https://quorvel.app/help?a=1#x", "https://quorvel.app/help?a=1#x"},
        {"HTTP://example.org/", "HTTP://example.org/"},
        {"https:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"file://" + logs, "file://" + logs},
        {"file://" + logs + "/quorvel.log", "file://" + logs + "/quorvel.log"},
        {"file://localhost" + logs + "/my%20log", "file://" + logs + "/my%20log"},
        {"file://" + logs + "/../../secret", ""},
        {"file://" + logs + "-other/x", ""},
        {"smb://server/share", ""},
        {"https://example.org/a b", ""},
        {"-https://example.org", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Desktop::checkedLink(c.url), c.passed) << c.url;
    }
    EXPECT_EQ(Desktop::checkedLink("mailto:help@quorvel.app"), "");
    // Here url holds a bare address. A query, a second @ or an empty side of the @ is refused, so
    // the address cannot add anything else to the link.
    const std::vector<Case> mail = {
        {"help@quorvel.app", "mailto:help@quorvel.app"},
        {"first.last+linux@mail-host.example", "mailto:first.last+linux@mail-host.example"},
        {"help@quorvel.app?subject=x", ""},
        {"a@b@c", ""},
        {"@quorvel.app", ""},
        {"help@", ""},
        {"-help@quorvel.app\n", ""},
    };
    for (const Case& c : mail) {
        EXPECT_EQ(Desktop::mailLink(c.url), c.passed) << c.url;
    }

    Desktop::open("https://quorvel.app/x");
    std::string args;
    // The opener may still be running when open returns, so the record is polled for up to 200
    // times 20 ms. The shell creates the file before printf fills it, so an empty record counts as
    // not there yet.
    for (int i = 0; i < 200 && args.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::access(fixture.record.c_str(), F_OK) == 0) {
            args = fixture.arguments();
        }
    }
    EXPECT_EQ(args, "21|https://quorvel.app/x\n");
}

TEST(LinuxDesktopSupport, PanelMarkersAreFilesInTheConfigurationFolder) {
    testing::TempHome home;
    EXPECT_FALSE(Desktop::panelNeedsNewSession());
    EXPECT_FALSE(Desktop::panelUpdateNeedsNewSession());
    // An empty file is enough: its presence is the flag, not its contents.
    home.write(".config/quorvel-linux/gnome-panel-session-restart-needed", "");
    EXPECT_TRUE(Desktop::panelNeedsNewSession());
    EXPECT_FALSE(Desktop::panelUpdateNeedsNewSession());
    home.write(".config/quorvel-linux/gnome-panel-update-pending", "");
    EXPECT_TRUE(Desktop::panelUpdateNeedsNewSession());
}

}  // namespace
}  // namespace quorvel
