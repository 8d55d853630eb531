// quorvel-tray as a process: its own X server (Xvfb) and its own session bus
// (dbus-daemon) per test, a fake status-notifier watcher owned by the test, a
// fake scan.sh in a temporary install folder that records its arguments and
// standard input.
#include <fcntl.h>
#include <ftw.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "linux/cleanup/LinuxQuickCleanConfirmation.hpp"
#include "platform/glib/GOwned.hpp"
#include "platform/glib/GRef.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace {

using Clock = std::chrono::steady_clock;

#define NBSP "\u00a0"

using quorvel::testing::builtProgram;
using quorvel::testing::makeFolders;
using quorvel::testing::readLine;
using quorvel::testing::writeFile;
namespace glib = quorvel::glib;

bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The whole file, or "" while it does not exist yet.
std::string readIfThere(const std::string& path) {
    return fileExists(path) ? quorvel::testing::readFile(path) : std::string();
}

// How long any wait here may last before it counts as a failure. A wait ends as
// soon as its condition holds; the bound is wide because the sanitized tray
// needs seconds of processor time to start and again to end (the leak check as
// it exits), and a machine loaded many times over stretches both several-fold.
constexpr double kPatienceSeconds = 120;

// Runs the default main context until `done` holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, double seconds = kPatienceSeconds) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct SubprocessDeleter {
    void operator()(GSubprocess* p) const {
        if (g_subprocess_get_identifier(p) != nullptr) {
            g_subprocess_force_exit(p);
            g_subprocess_wait(p, nullptr, nullptr);
        }
        g_object_unref(p);
    }
};
using Child = std::unique_ptr<GSubprocess, SubprocessDeleter>;

// GLib reaps children on its own worker thread; the identifier goes once it has.
bool childEnded(GSubprocess* p) {
    return g_subprocess_get_identifier(p) == nullptr;
}

// An X server of our own: -displayfd lets it choose a free display number;
// -noreset keeps it from refusing clients while it resets after the last one
// left.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        auto launcher = glib::GRef<GSubprocessLauncher>::adopt(
            g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
                G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
        g_subprocess_launcher_take_fd(launcher.get(), fds[1], 3);
        server_.reset(g_subprocess_launcher_spawn(launcher.get(), nullptr, "Xvfb", "-displayfd",
                                                  "3", "-nolisten", "tcp", "-noreset", "-screen",
                                                  "0", "1280x800x24", nullptr));
        if (!server_) {
            close(fds[0]);
            return;
        }
        std::string number = readLine(fds[0], 20);
        close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    const std::string& name() const { return name_; }  // empty when it did not start

private:
    Child server_;
    std::string name_;
};

// A session bus of our own; nothing here ever reaches the user's bus.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& dir) {
        std::string config = dir + "/bus.conf";
        writeFile(config, "<busconfig><type>session</type><listen>unix:dir=" + dir +
                              "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                              "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                              "</policy></busconfig>\n");
        std::string configArg = "--config-file=" + config;
        daemon_.reset(g_subprocess_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                          G_SUBPROCESS_FLAGS_STDERR_SILENCE),
            nullptr, "dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1", nullptr));
        if (!daemon_) {
            return;
        }
        GInputStream* out = g_subprocess_get_stdout_pipe(daemon_.get());
        int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(out));
        address_ = readLine(fd, 20);
        if (address_.empty()) {
            return;
        }
        connection_ = glib::GRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
    }
    ~PrivateBus() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        }
    }
    const std::string& address() const { return address_; }
    GDBusConnection* connection() const { return connection_.get(); }

private:
    Child daemon_;
    std::string address_;
    glib::GRef<GDBusConnection> connection_;
};

constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Stands in for the desktop's status area: accepts registrations and lets the
// test read the item's properties and drive its exported menu.
class FakeWatcher {
public:
    explicit FakeWatcher(GDBusConnection* bus) : bus_(bus) {
        g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &FakeWatcher::onCall, &FakeWatcher::onGet, nullptr, {}};
        registration_ = g_dbus_connection_register_object(
            bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
        glib::GVariantPtr reply(g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    }
    ~FakeWatcher() { g_dbus_connection_unregister_object(bus_, registration_); }

    bool registered() const { return !itemService_.empty(); }

    std::string itemProperty(const char* name) const {
        glib::GVariantPtr reply(g_dbus_connection_call_sync(
            bus_, itemService_.c_str(), itemPath_.c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        if (!reply) {
            return {};
        }
        glib::GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        glib::GVariantPtr inner(g_variant_get_variant(value.get()));
        std::string out;
        if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
            out = g_variant_get_string(inner.get(), nullptr);
        }
        return out;
    }

    struct MenuItem {
        int id = -1;  // -1: no item with that label
        bool enabled = true;
    };

    // The exported menu's item with this label, as a status area reads it.
    MenuItem menuItem(const std::string& label) const {
        MenuItem found;
        std::string menuPath = itemProperty("Menu");
        if (menuPath.empty()) {
            return found;
        }
        glib::GVariantPtr reply(g_dbus_connection_call_sync(
            bus_, itemService_.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
            G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        if (!reply) {
            return found;
        }
        glib::GVariantPtr layout(g_variant_get_child_value(reply.get(), 1));
        glib::GVariantPtr children(g_variant_get_child_value(layout.get(), 2));
        for (gsize i = 0; i < g_variant_n_children(children.get()) && found.id < 0; ++i) {
            glib::GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
            glib::GVariantPtr child(g_variant_get_variant(boxed.get()));
            gint32 childId = 0;
            g_variant_get_child(child.get(), 0, "i", &childId);
            glib::GVariantPtr props(g_variant_get_child_value(child.get(), 1));
            const char* text = nullptr;
            if (g_variant_lookup(props.get(), "label", "&s", &text) && label == text) {
                found.id = childId;
                // The property is sent only when it differs from its default, true.
                gboolean enabled = TRUE;
                g_variant_lookup(props.get(), "enabled", "b", &enabled);
                found.enabled = enabled;
            }
        }
        return found;
    }

    // Clicks the menu item with this label, as a status area would.
    bool clickMenuItem(const std::string& label) const {
        int id = menuItem(label).id;
        std::string menuPath = itemProperty("Menu");
        if (id < 0 || menuPath.empty()) {
            return false;
        }
        glib::GVariantPtr done(g_dbus_connection_call_sync(
            bus_, itemService_.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        return done != nullptr;
    }

private:
    static void onCall(GDBusConnection*, const char* sender, const char*, const char*,
                       const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const char* arg = nullptr;
            g_variant_get(params, "(&s)", &arg);
            if (arg[0] == '/') {
                self->itemService_ = sender;
                self->itemPath_ = arg;
            } else {
                self->itemService_ = arg;
                self->itemPath_ = "/StatusNotifierItem";
            }
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* onGet(GDBusConnection*, const char*, const char*, const char*,
                           const char* property, GError**, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        std::string name = property;
        if (name == "IsStatusNotifierHostRegistered") {
            return g_variant_new_boolean(TRUE);
        }
        if (name == "ProtocolVersion") {
            return g_variant_new_int32(0);
        }
        const char* items[] = {self->itemService_.c_str(), nullptr};
        return g_variant_new_strv(items, self->registered() ? 1 : 0);
    }

    GDBusConnection* bus_;
    guint registration_ = 0;
    std::string itemService_;
    std::string itemPath_;
};

// Snapshot outputs: "snapshot" by default, "snapshot.N" for the N-th run.
// While a file "snapshot.N.hold" exists, that run waits for "snapshot-gate". While a file
// "quick-hold" exists, a Quick Clean waits for "quick-gate" before it answers.
constexpr const char* kFakeScan = R"sh(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls"
case "$1" in
--panel-snapshot)
    n=$(grep -c -- '^--panel-snapshot' "$dir/calls")
    if [ -f "$dir/snapshot.$n.hold" ]; then
        while [ ! -f "$dir/snapshot-gate" ]; do sleep 0.05; done
    fi
    if [ -f "$dir/snapshot.$n" ]; then cat "$dir/snapshot.$n"; else cat "$dir/snapshot"; fi
    ;;
--quick-clean-safe)
    cat > "$dir/quick-stdin"
    if [ -f "$dir/quick-hold" ]; then
        while [ ! -f "$dir/quick-gate" ]; do sleep 0.05; done
    fi
    cat "$dir/quick-output"
    ;;
esac
printf 'done %s\n' "$1" >> "$dir/calls"
)sh";

std::string snapshotText(long long quick, int trashMode) {
    return "PANEL\t1\nSAFE\t9000\nQUICK\t" + std::to_string(quick) + "\nTRASH_MODE\t" +
           std::to_string(trashMode) +
           "\nTOTAL_FOUND\t9876543210\nRECLAIMABLE\t5000\nCATEGORY\tNode.js\t500000000\n"
           "CATEGORY\tFreebuff / Codebuff\t250000000\nTODAY\t0\nALL_TIME\t123456\n"
           "LAST_FREED\t1000\nLAST_AT\t1700000000\n";
}

class TrayProcess : public ::testing::Test {
protected:
    void SetUp() override {
        install_ = dir("install");
        writeFile(install_ + "/scan.sh", kFakeScan, 0755);
        writeFile(install_ + "/panel-quit.sh",
                  "#!/bin/sh\necho quit >> \"$(dirname \"$0\")/quit-calls\"\n", 0755);
        launcher_ = install_ + "/launcher";
        writeFile(launcher_, "#!/bin/sh\necho open >> \"$(dirname \"$0\")/open-calls\"\n", 0755);
        writeFile(install_ + "/snapshot", snapshotText(1234567, 1));
    }

    // Starts the private X server and bus, or skips when this machine has none.
    void startSession() {
        display_ = std::make_unique<PrivateDisplay>();
        if (display_->name().empty()) {
            GTEST_SKIP() << "Xvfb could not start here";
        }
        bus_ = std::make_unique<PrivateBus>(dir("bus"));
        if (bus_->connection() == nullptr) {
            GTEST_SKIP() << "dbus-daemon could not start a private bus here";
        }
    }

    // A window manager, as on a desktop: without one, X focus lands on the
    // override-redirect popup and leaves it again at once, which closes it.
    void startWindowManager() {
        Child wm = spawnInSession({"openbox", "--sm-disable"});
        if (!wm) {
            GTEST_SKIP() << "openbox could not start here";
        }
        windowManager_ = std::move(wm);
        bool ready = pumpUntil([&] {
            return xdotool("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                   std::string::npos;
        });
        if (!ready) {
            GTEST_SKIP() << "openbox did not come up";
        }
    }

    // `extraEnv` holds "NAME=value" entries added to the session's environment.
    // The private session with a window manager in it.
    void startDesktop() {
        startSession();
        if (!IsSkipped()) {
            startWindowManager();
        }
    }

    Child spawnInSession(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {},
                         const std::string& errPath = "/dev/null") const {
        std::vector<std::string> env = sessionEnv();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<const char*> envp;
        for (const std::string& kv : env) {
            envp.push_back(kv.c_str());
        }
        envp.push_back(nullptr);
        std::vector<const char*> args;
        for (const std::string& a : argv) {
            args.push_back(a.c_str());
        }
        args.push_back(nullptr);
        auto launcher = glib::GRef<GSubprocessLauncher>::adopt(
            g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
        g_subprocess_launcher_set_environ(launcher.get(), const_cast<char**>(envp.data()));
        g_subprocess_launcher_set_stderr_file_path(launcher.get(), errPath.c_str());
        g_subprocess_launcher_set_stdout_file_path(launcher.get(), "/dev/null");
        return Child(g_subprocess_launcher_spawnv(launcher.get(), args.data(), nullptr));
    }

    std::vector<std::string> sessionEnv() const {
        std::vector<std::string> env;
        glib::GStrvPtr base(g_get_environ());
        for (char** e = base.get(); *e != nullptr; ++e) {
            std::string kv = *e;
            std::string key = kv.substr(0, kv.find('='));
            if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "DBUS_SESSION_BUS_ADDRESS" ||
                key.rfind("QUORVEL_TRAY_TEST_", 0) == 0) {
                continue;
            }
            env.push_back(kv);
        }
        env.push_back("NO_AT_BRIDGE=1");
        env.push_back("GDK_BACKEND=x11");
        if (display_) {
            env.push_back("DISPLAY=" + display_->name());
        }
        if (bus_) {
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
        }
        return env;
    }

    // The test build of the tray, whose switches `extraEnv` may set; the
    // installed program has none.
    void startTray(const std::vector<std::string>& extraEnv = {}) {
        stderrPath_ = tree_.root() + "/tray.err";
        tray_ =
            spawnInSession({QUORVEL_TRAY_TEST_PROGRAM, install_, launcher_}, extraEnv, stderrPath_);
        ASSERT_TRUE(tray_);
    }

    bool trayEnded() {
        return pumpUntil([&] { return childEnded(tray_.get()); });
    }

    std::string calls() const { return readIfThere(install_ + "/calls"); }
    int countLines(const std::string& prefix) const {
        int n = 0;
        std::istringstream in(calls());
        for (std::string line; std::getline(in, line);) {
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    std::string trayStderr() const { return readIfThere(stderrPath_); }

    // Where every thread of the tray stands, for the message of a tray that
    // does not end.
    std::string trayStacks() {
        const char* pid = tray_ ? g_subprocess_get_identifier(tray_.get()) : nullptr;
        if (pid == nullptr) {
            return "";
        }
        return xdotool(std::string("gdb -p ") + pid + " -batch -nx -ex 'thread apply all bt' 2>&1");
    }

    // Clicks the Quick Clean button of the overview with the X pointer. The
    // button is the last visible widget of the popup, above its 20 px padding.
    bool clickQuickCleanButton() { return clickInWindow("-name 'Quorvel Overview'", 2, 20 + 10); }

    // Clicks the confirmation dialog's accepting button, the right one of the
    // two that share its bottom edge.
    bool clickDialogAccept() {
        std::string id = dialogWindow();
        return !id.empty() && clickInWindow("-id " + id, 4.0 / 3, 20);
    }

    struct Geometry {
        int x = -1, y = -1, width = 0, height = 0;
    };
    // Where the window that xwininfo finds with `which` is on the screen.
    Geometry geometry(const std::string& which) {
        std::string info = xdotool("xwininfo " + which);
        auto field = [&](const std::string& label) {
            std::size_t at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
        };
        return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                field("Height:")};
    }
    Geometry overviewGeometry() { return geometry("-name 'Quorvel Overview'"); }
    // The pointer's x on the screen.
    int pointerX() {
        std::string where = xdotool("xdotool getmouselocation --shell");
        std::size_t at = where.find("X=");
        return at == std::string::npos ? -1 : std::atoi(where.c_str() + at + 2);
    }
    // Where an opening puts the overview: under the pointer, inside the
    // screen (openbox's work area, with no panel), just below its top.
    bool overviewPlacedUnderPointer() {
        const Geometry at = overviewGeometry();
        const int screenWidth = 1280;
        const int x = std::clamp(pointerX() - at.width / 2, 0, std::max(0, screenWidth - at.width));
        return at.width > 0 && at.y == 4 && at.x == x;
    }
    // Back from its dialogs, the overview stands where it opened.
    bool overviewAt(const Geometry& opened) {
        const Geometry at = overviewGeometry();
        return at.width > 0 && at.x == opened.x && at.y == opened.y;
    }

    // Clicks at width / `widthDivisor` from the left and `fromBottom` above the
    // bottom of the window that xwininfo finds with `which`.
    bool clickInWindow(const std::string& which, double widthDivisor, int fromBottom) {
        const Geometry at = geometry(which);
        if (at.x < 0 || at.y < 0 || at.width < 1 || at.height < 60) {
            return false;
        }
        xdotool("xdotool mousemove " +
                std::to_string(at.x + static_cast<int>(at.width / widthDivisor)) + " " +
                std::to_string(at.y + at.height - fromBottom) + " click 1");
        return true;
    }

    // Whether a mapped window's name matches the pattern (a POSIX extended regex).
    bool windowShown(const std::string& pattern) {
        return !xdotool("xdotool search --onlyvisible --name '" + pattern + "'").empty();
    }
    bool overviewShown() { return windowShown("^Quorvel Overview$"); }
    // The confirmation dialog. Tooltips bear the program's name as well (one
    // shows once the pointer rests on the Quick Clean button): the window type
    // tells them apart.
    std::string dialogWindow(const std::string& title = "^Quorvel$") {
        std::string id =
            xdotool("for w in $(xdotool search --onlyvisible --name '" + title +
                    "'); do "
                    "xprop -id \"$w\" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG && "
                    "echo \"$w\" && break; done");
        return id.substr(0, id.find('\n'));
    }
    bool dialogShown() { return !dialogWindow().empty(); }
    std::string focusedWindowName() { return xdotool("xdotool getwindowfocus getwindowname"); }

    // With QUORVEL_TEST_SCREENSHOT_DIR set, saves the whole screen there as
    // <test>-<name>.png (ImageMagick's import), to look at by eye.
    void screenshot(const std::string& name) {
        const char* dir = std::getenv("QUORVEL_TEST_SCREENSHOT_DIR");
        if (dir == nullptr || *dir == '\0') {
            return;
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string file = std::string(dir) + "/" + info->name() + "-" + name + ".png";
        std::replace(file.begin() + static_cast<std::ptrdiff_t>(std::strlen(dir)) + 1, file.end(),
                     '/', '-');
        xdotool("import -window root '" + file + "'");
    }

    std::string xdotool(const std::string& command) {
        std::string env = "DISPLAY=" + display_->name();
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        const char* envp[] = {env.c_str(), "PATH=/usr/bin:/bin", nullptr};
        glib::GChars out;
        g_spawn_sync(nullptr, const_cast<char**>(argv), const_cast<char**>(envp),
                     G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, out.out(), nullptr, nullptr,
                     nullptr);
        return out.str();
    }

    std::string dir(const std::string& name) const {
        std::string path = tree_.root() + "/" + name;
        makeFolders(path, 0700);
        return path;
    }

    quorvel::testing::TempHome tree_;  // HOME and the XDG folders point into it
    std::string install_;
    std::string launcher_;
    std::string stderrPath_;
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<PrivateBus> bus_;
    Child windowManager_;
    Child tray_;
};

TEST_F(TrayProcess, ArgumentsAndSessionDecideTheExitStatus) {
    writeFile(install_ + "/not-executable", "#!/bin/sh\n", 0644);
    const std::string usage = "Usage: quorvel-tray ICON_DIRECTORY LAUNCHER\n";
    const std::string noDisplay =
        "Quorvel needs a graphical display. Could not connect to DISPLAY or WAYLAND_DISPLAY.\n";
    using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // None of these gets as far as any bus; the address is a dead end anyway.
    const std::string deadBus = "unix:path=" + tree_.root() + "/no-bus";
    const Env session = {{"DBUS_SESSION_BUS_ADDRESS", deadBus},
                         {"DISPLAY", ":0"},
                         {"WAYLAND_DISPLAY", std::nullopt}};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Env env;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no arguments", {}, session, 2, usage},
        {"launcher missing", {install_}, session, 2, usage},
        {"three arguments", {install_, launcher_, "x"}, session, 2, usage},
        {"launcher not executable", {install_, install_ + "/not-executable"}, session, 2, usage},
        {"launcher is a folder", {install_, install_}, session, 2, usage},
        {"no session bus",
         {install_, launcher_},
         {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", ":0"}},
         0,
         ""},
        {"no display",
         {install_, launcher_},
         {{"DBUS_SESSION_BUS_ADDRESS", deadBus},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}},
         0,
         ""},
        {"display that does not open",
         {install_, launcher_},
         {{"DBUS_SESSION_BUS_ADDRESS", deadBus},
          {"DISPLAY", ":987654"},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"GDK_BACKEND", "x11"}},
         0,
         noDisplay},
        {"empty display counts as set",
         {install_, launcher_},
         {{"DBUS_SESSION_BUS_ADDRESS", deadBus},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", ""},
          {"GDK_BACKEND", "wayland"}},
         0,
         noDisplay},
    };
    for (const Case& c : cases) {
        quorvel::testing::ProgramOptions options;
        options.env = c.env;
        options.timeoutSeconds = 30;
        quorvel::testing::ProgramRun run =
            quorvel::testing::runProgram(builtProgram("quorvel-tray"), c.args, options);
        EXPECT_TRUE(run.exitedWith(c.status)) << c.what << ": " << run.exitCode << run.err;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
    }
}

TEST_F(TrayProcess, RunsWithoutAStatusAreaRefreshesAndEndsWhenTheLauncherGoes) {
    startSession();
    if (IsSkipped())
        return;
    // Both timers at one second instead of a minute and a quarter of an hour.
    startTray(
        {"QUORVEL_TRAY_TEST_LAUNCHER_CHECK_SECONDS=1", "QUORVEL_TRAY_TEST_REFRESH_SECONDS=1"});
    // No status-notifier host: the tray still keeps running, and the refresh
    // timer starts a snapshot after the first one, again and again.
    ASSERT_TRUE(pumpUntil([&] { return countLines("done --panel-snapshot") >= 3; }))
        << calls() << trayStderr();
    ASSERT_FALSE(childEnded(tray_.get())) << trayStderr();

    // Uninstalled: the launcher is no longer executable at the next check.
    ASSERT_EQ(chmod(launcher_.c_str(), 0644), 0);
    ASSERT_TRUE(trayEnded()) << trayStderr() << trayStacks();
    EXPECT_TRUE(g_subprocess_get_if_exited(tray_.get()));
    EXPECT_EQ(g_subprocess_get_exit_status(tray_.get()), 0) << trayStderr();
    EXPECT_FALSE(fileExists(install_ + "/quit-calls"));
}

// The confirmed mode is the one the dialog showed: a snapshot that ends while
// the dialog is open, with another mode, neither changes it nor overlaps the run.
class TrayQuickClean : public TrayProcess, public ::testing::WithParamInterface<int> {};

TEST_P(TrayQuickClean, ConfirmedRunUsesTheModeShownAndWaitsForTheSnapshot) {
    const int mode = GetParam();
    writeFile(install_ + "/snapshot", snapshotText(1234567, mode));
    writeFile(install_ + "/snapshot.2", snapshotText(2345678, mode));
    writeFile(install_ + "/snapshot.3", snapshotText(3456789, 1 - mode));
    writeFile(install_ + "/snapshot.3.hold", "");
    writeFile(install_ + "/quick-output",
              "QUICK_RESULT\t3\t1500\t1\t0\nSKIP\t~/.cache/pip: changed since the scan\n");
    writeFile(install_ + "/quick-hold", "");

    startDesktop();
    if (IsSkipped())
        return;
    FakeWatcher watcher(bus_->connection());
    startTray();

    ASSERT_TRUE(pumpUntil([&] { return watcher.registered(); })) << trayStderr();
    ASSERT_TRUE(pumpUntil([&] { return watcher.itemProperty("XAyatanaLabel") == "1.2" NBSP "MB"; }))
        << trayStderr();
    EXPECT_EQ(watcher.itemProperty("Title"), "Quorvel");

    // Opening the overview starts a fresh snapshot.
    ASSERT_TRUE(watcher.clickMenuItem("Open overview"));
    ASSERT_TRUE(pumpUntil([&] { return watcher.itemProperty("XAyatanaLabel") == "2.3" NBSP "MB"; }))
        << trayStderr();

    ASSERT_TRUE(pumpUntil([&] { return overviewPlacedUnderPointer(); }))
        << xdotool("xwininfo -name 'Quorvel Overview'");
    const Geometry opened = overviewGeometry();
    ASSERT_TRUE(clickQuickCleanButton()) << xdotool("xwininfo -root -tree");
    ASSERT_TRUE(pumpUntil([&] { return dialogShown(); })) << "no confirmation dialog\n"
                                                          << xdotool("xwininfo -root -tree");
    // The override-redirect overview would cover the dialog: it steps aside.
    EXPECT_FALSE(overviewShown());
    screenshot("confirmation");
    // While the dialog is open, a timed or menu snapshot starts and brings the other mode.
    ASSERT_TRUE(watcher.clickMenuItem("Scan now"));
    ASSERT_TRUE(pumpUntil([&] { return countLines("--panel-snapshot") == 3; })) << calls();

    // Confirmed while that snapshot runs: the Quick Clean waits for it to end,
    // and "Scan now" stays off until the clean is over.
    ASSERT_TRUE(clickDialogAccept()) << xdotool("xwininfo -root -tree");
    ASSERT_TRUE(pumpUntil([&] { return !dialogShown() && overviewShown(); }))
        << "overview did not come back";
    // Where it opened, not under the pointer left on the dialog.
    ASSERT_TRUE(pumpUntil([&] { return overviewAt(opened); }))
        << xdotool("xwininfo -name 'Quorvel Overview'") << xdotool("xdotool getmouselocation");
    EXPECT_EQ(countLines("--quick-clean-safe"), 0) << calls();
    EXPECT_FALSE(watcher.menuItem("Scan now").enabled);
    writeFile(install_ + "/snapshot-gate", "");
    ASSERT_TRUE(pumpUntil([&] { return countLines("--quick-clean-safe") == 1; }))
        << calls() << trayStderr();
    EXPECT_FALSE(watcher.menuItem("Scan now").enabled);
    writeFile(install_ + "/quick-gate", "");
    ASSERT_TRUE(pumpUntil([&] { return countLines("done --quick-clean-safe") == 1; }))
        << calls() << trayStderr();
    const char* wantArg = mode == 1 ? "trash" : "permanent";
    const std::string_view wantLine = quorvel::LinuxQuickCleanConfirmation::line(
        mode == 1 ? quorvel::CleanupMode::trash : quorvel::CleanupMode::permanent);
    EXPECT_EQ(readIfThere(install_ + "/quick-stdin"), std::string(wantLine) + "\n");

    // After the Quick Clean, one more snapshot follows.
    ASSERT_TRUE(pumpUntil([&] { return countLines("done --panel-snapshot") == 4; })) << calls();
    EXPECT_EQ(calls(),
              "--panel-snapshot\ndone --panel-snapshot\n"
              "--panel-snapshot\ndone --panel-snapshot\n"
              "--panel-snapshot\ndone --panel-snapshot\n"
              "--quick-clean-safe " +
                  std::string(wantArg) +
                  "\ndone --quick-clean-safe\n"
                  "--panel-snapshot\ndone --panel-snapshot\n");

    ASSERT_TRUE(watcher.clickMenuItem("Quit Quorvel"));
    ASSERT_TRUE(trayEnded()) << trayStderr() << trayStacks();
    EXPECT_TRUE(g_subprocess_get_if_exited(tray_.get()));
    EXPECT_EQ(g_subprocess_get_exit_status(tray_.get()), 0) << trayStderr();
    ASSERT_TRUE(pumpUntil([&] { return fileExists(install_ + "/quit-calls"); }));
}

// Under a window manager the overview still closes on Escape and on a click
// outside, and a dialog it opens is on top, takes the keyboard and hands back.
TEST_F(TrayProcess, OverviewHoldsTheSeatAndGivesWayToItsDialog) {
    startDesktop();
    if (IsSkipped())
        return;
    FakeWatcher watcher(bus_->connection());
    startTray();
    ASSERT_TRUE(pumpUntil([&] { return watcher.registered(); })) << trayStderr();
    // Each opening starts a snapshot, unless one still runs. Once "Scan now"
    // is on again, the tray has taken in the last one's end.
    auto snapshotsDone = [&](int n) {
        return pumpUntil([&] {
            return countLines("done --panel-snapshot") == n && watcher.menuItem("Scan now").enabled;
        });
    };
    ASSERT_TRUE(snapshotsDone(1)) << calls();

    ASSERT_TRUE(watcher.clickMenuItem("Open overview"));
    ASSERT_TRUE(pumpUntil([&] { return overviewShown(); })) << xdotool("xwininfo -root -tree");
    ASSERT_TRUE(pumpUntil([&] { return overviewPlacedUnderPointer(); }))
        << xdotool("xwininfo -name 'Quorvel Overview'");
    screenshot("overview");
    xdotool("xdotool key Escape");
    ASSERT_TRUE(pumpUntil([&] { return !overviewShown(); })) << "Escape did not close it";
    ASSERT_TRUE(snapshotsDone(2)) << calls();

    ASSERT_TRUE(watcher.clickMenuItem("Open overview"));
    ASSERT_TRUE(pumpUntil([&] { return overviewShown(); }));
    xdotool("xdotool mousemove 20 780 click 1");
    ASSERT_TRUE(pumpUntil([&] { return !overviewShown(); })) << "a click outside did not";
    ASSERT_TRUE(snapshotsDone(3)) << calls();

    // Quick Clean waits for the opening's snapshot to end.
    ASSERT_TRUE(watcher.clickMenuItem("Open overview"));
    ASSERT_TRUE(snapshotsDone(4)) << calls();
    ASSERT_TRUE(pumpUntil([&] { return overviewShown() && overviewPlacedUnderPointer(); }));
    const Geometry opened = overviewGeometry();
    ASSERT_TRUE(clickQuickCleanButton());
    ASSERT_TRUE(pumpUntil([&] { return dialogShown() && !overviewShown(); }))
        << xdotool("xwininfo -root -tree");
    // The window manager gives the dialog the keyboard; Escape cancels it.
    ASSERT_TRUE(pumpUntil([&] { return focusedWindowName() == "Quorvel\n"; }))
        << focusedWindowName();
    screenshot("dialog");
    xdotool("xdotool key Escape");
    ASSERT_TRUE(pumpUntil([&] { return !dialogShown() && overviewShown(); }))
        << xdotool("xwininfo -root -tree");
    ASSERT_TRUE(pumpUntil([&] { return overviewAt(opened); }))
        << xdotool("xwininfo -name 'Quorvel Overview'") << xdotool("xdotool getmouselocation");
    screenshot("after-dialog");
    // Back in place, the overview holds the seat again.
    xdotool("xdotool key Escape");
    ASSERT_TRUE(pumpUntil([&] { return !overviewShown(); }));
    EXPECT_EQ(countLines("--quick-clean-safe"), 0) << calls();
}

// Opened from the top right, as from a panel's icon there: the overview
// steps aside for the confirmation and for the list of skipped items, each
// answered with the pointer in the middle of the screen, and comes back
// where it opened each time, not under the pointer.
TEST_F(TrayProcess, OverviewComesBackWhereItOpenedAfterAQuickClean) {
    writeFile(install_ + "/quick-output",
              "QUICK_RESULT\t3\t1500\t1\t0\nSKIP\t~/.cache/pip: changed since the scan\n");
    // Held until the overview is seen back after the confirmation.
    writeFile(install_ + "/quick-hold", "");
    startDesktop();
    if (IsSkipped())
        return;
    FakeWatcher watcher(bus_->connection());
    startTray();
    ASSERT_TRUE(pumpUntil([&] { return watcher.registered(); })) << trayStderr();
    auto snapshotsDone = [&](int n) {
        return pumpUntil([&] {
            return countLines("done --panel-snapshot") == n && watcher.menuItem("Scan now").enabled;
        });
    };
    ASSERT_TRUE(snapshotsDone(1)) << calls();

    xdotool("xdotool mousemove 1275 6");
    ASSERT_TRUE(watcher.clickMenuItem("Open overview"));
    ASSERT_TRUE(pumpUntil([&] { return overviewShown() && overviewPlacedUnderPointer(); }))
        << xdotool("xwininfo -name 'Quorvel Overview'");
    const Geometry opened = overviewGeometry();
    EXPECT_EQ(opened.x, 1280 - opened.width);  // against the right edge
    ASSERT_TRUE(snapshotsDone(2)) << calls();

    const std::string centre = "xdotool mousemove 640 400";
    // The pointer in the middle, where an opening would put the overview's
    // middle: it must not.
    auto backWhereItOpened = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(pumpUntil([&] { return overviewShown() && overviewAt(opened); }))
            << xdotool("xwininfo -name 'Quorvel Overview'") << xdotool("xdotool getmouselocation");
        EXPECT_EQ(pointerX(), 640);
    };
    ASSERT_TRUE(clickQuickCleanButton());
    ASSERT_TRUE(pumpUntil([&] { return dialogShown() && !overviewShown(); }))
        << xdotool("xwininfo -root -tree");
    ASSERT_TRUE(clickDialogAccept());
    xdotool(centre);
    backWhereItOpened("the confirmation");
    writeFile(install_ + "/quick-gate", "");

    ASSERT_TRUE(pumpUntil([&] { return !dialogWindow("^Quorvel Quick Clean$").empty(); }))
        << calls() << xdotool("xwininfo -root -tree");
    ASSERT_TRUE(pumpUntil([&] { return !overviewShown(); }));
    xdotool(centre);
    ASSERT_TRUE(pumpUntil([&] { return focusedWindowName() == "Quorvel Quick Clean\n"; }))
        << focusedWindowName();
    xdotool("xdotool key Return");
    ASSERT_TRUE(pumpUntil([&] { return dialogWindow("^Quorvel Quick Clean$").empty(); }));
    backWhereItOpened("the skipped items");
    screenshot("after-quick-clean");
}

INSTANTIATE_TEST_SUITE_P(Modes, TrayQuickClean, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "Trash" : "Permanent"; });

}  // namespace
