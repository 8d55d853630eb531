// The desktop program: the display check, the one command-line option, the
// log handler and the window table.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bridge/LinuxFolderPicker.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"
#include "desktop/gtk/GtkBackend.hpp"
#include "desktop/gtk/GtkFileDialogs.hpp"
#include "desktop/gtk/GtkMainThreadDrain.hpp"
#include "desktop/gtk/MountedView.hpp"
#include "desktop/gtk/SceneTable.hpp"
#ifdef QUORVEL_DESKTOP_TEST_HOOKS
#include "desktop/gtk/GtkTestHooks.hpp"
#endif
#include "core/SettingsKeys.hpp"
#include "desktop/main/ScanDashboard.hpp"
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/windows/CleaningHistory.hpp"
#include "desktop/windows/LinuxMessages.hpp"
#include "desktop/windows/LinuxOnboarding.hpp"
#include "desktop/windows/LinuxProjectArchives.hpp"
#include "desktop/windows/LinuxVolumeReview.hpp"
#include "linux/base/RunningProgram.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/desktop/LinuxInboxService.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {
namespace {

constexpr const char* kApplicationId = "app.quorvel.Linux";

// Standard error at level info and above.
void logToStandardError(log::Level level, std::string_view line) {
    if (level != log::Level::debug) {
        log::writeStandardError(level, line);
    }
}

// A view and its mounting, alive as long as the content widget they fill.
template <class View>
struct MountedContent {
    std::unique_ptr<View> view;
    std::unique_ptr<gtk::MountedView> mounted;  // goes first
};

// The content widget of a window showing view, rendered once now.
template <class View>
GtkWidget* mountContent(std::unique_ptr<View> view) {
    // Homogeneous: the view's root takes the whole window, whatever its own
    // expansion.
    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(root), TRUE);
    gtk_widget_set_hexpand(root, TRUE);
    gtk_widget_set_vexpand(root, TRUE);
    auto* content = new MountedContent<View>{std::move(view), nullptr};
    content->mounted = std::make_unique<gtk::MountedView>(content->view->host(), root);
    g_object_set_data_full(G_OBJECT(root), "quorvel-view", content,
                           [](gpointer data) { delete static_cast<MountedContent<View>*>(data); });
    content->view->host().render();
    return root;
}

// Points slot at a window's view for as long as its content widget root lives.
template <class View>
void pointWhileShown(View*& slot, View* view, GtkWidget* root) {
    struct Pointing {
        View** slot;
        View* view;
    };
    slot = view;
    g_signal_connect_data(
        root, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* pointing = static_cast<Pointing*>(data);
            if (*pointing->slot == pointing->view) {
                *pointing->slot = nullptr;
            }
        }),
        new Pointing{&slot, view},
        [](gpointer data, GClosure*) { delete static_cast<Pointing*>(data); }, GConnectFlags(0));
}

void dismissWindow(const char* id) {
    if (gtk::SceneTable* table = gtk::SceneTable::current()) {
        table->dismissWindow(id);
    }
}

void styleControls() {
    quorvel_install_control_style();
    quorvel_schedule_disclosure_names();
}

// The bridge's walk for a view that asks for it while it changes: it runs
// after the render that brings the change, on the widgets that render made.
// Asks before the view's host is there, or after it went, are dropped.
class WalkAfterRender {
public:
    std::function<void()> ask() const {
        return [link = link_] {
            if (auto host = link->lock()) {
                host->askAfterRender();
            }
        };
    }
    void attach(ui::Host& host) const {
        host.setAfterRender(quorvel_walk_disclosure_names);
        *link_ = host.link();
    }

private:
    std::shared_ptr<std::weak_ptr<ui::Host::Link>> link_ =
        std::make_shared<std::weak_ptr<ui::Host::Link>>();
};

// The open main window's view, for what other windows tell it and for the
// program's end.
ScanDashboard* openDashboard = nullptr;

GtkWidget* historyContent() {
    WalkAfterRender walk;
    CleaningHistory::Hooks hooks;
    hooks.dismiss = [] { dismissWindow("history"); };
    hooks.restored = [](const std::string& path) {
        if (openDashboard != nullptr) {
            openDashboard->restored({path});
        }
    };
    hooks.styleControls = [ask = walk.ask()] {
        quorvel_install_control_style();
        ask();
    };
    auto view = std::make_unique<CleaningHistory>(rt::mainExecutor(), SettingsStore::shared(),
                                                  paths::homeFolder(), std::move(hooks));
    walk.attach(view->host());
    return mountContent(std::move(view));
}

LinuxInboxService::Endpoint inboxEndpoint() {
    LinuxInboxService::Endpoint endpoint;
#ifdef QUORVEL_DESKTOP_TEST_HOOKS
    // The test build reaches a loopback inbox that trusts the test's own
    // authority; the installed program has no such switch.
    if (const char* address = std::getenv("QUORVEL_DESKTOP_TEST_INBOX_ADDRESS")) {
        endpoint.connectTo = address;
        if (const char* authority = std::getenv("QUORVEL_DESKTOP_TEST_INBOX_CA")) {
            endpoint.caFile = authority;
        }
    }
#endif
    return endpoint;
}

GtkWidget* messagesContent() {
    return mountContent(std::make_unique<LinuxMessages>(
        rt::mainExecutor(), SettingsStore::shared(),
        std::make_shared<LinuxInboxService>(SettingsStore::shared(), inboxEndpoint())));
}

GtkWidget* onboardingContent() {
    LinuxOnboarding::Hooks hooks;
    hooks.dismiss = [] { dismissWindow("onboarding"); };
    hooks.hideDecoration = quorvel_hide_onboarding_decoration;
    hooks.resetScroll = quorvel_reset_onboarding_scroll;
    return mountContent(
        std::make_unique<LinuxOnboarding>(rt::mainExecutor(), SettingsStore::shared(),
                                          LinuxCleaningMode::shared(), std::move(hooks)));
}

GtkWidget* archivesContent() {
    LinuxProjectArchives::Hooks hooks;
    hooks.chooseFolder = LinuxFolderPicker::choose;
    return mountContent(std::make_unique<LinuxProjectArchives>(std::move(hooks)));
}

GtkWidget* volumesContent() {
    return mountContent(std::make_unique<LinuxVolumeReview>());
}

// The open settings window's view, for the scene's appearance hook.
CleaningSettings* openSettings = nullptr;

GtkWidget* settingsContent() {
    CleaningSettings::Hooks hooks;
    hooks.openWindow = [](const std::string& id) {
        if (gtk::SceneTable* table = gtk::SceneTable::current()) {
            table->openWindow(id);
        }
    };
    hooks.openMainWindow = [] {
        if (gtk::SceneTable* table = gtk::SceneTable::current()) {
            table->openMainWindow();
        }
    };
    hooks.chooseFolder = [](std::function<void(std::string)> completion) {
        LinuxFolderPicker::choose(std::move(completion));
    };
    hooks.exitProcess = [] {
        // A clean-up still running ends first: the program waits for it.
        if (GApplication* app = g_application_get_default();
            app != nullptr && rt::ProcessJobs::lastingJobs() > 0) {
            g_application_quit(app);
            return;
        }
        SettingsStore::shared().flush();
        ::_exit(0);
    };
    auto view = std::make_unique<CleaningSettings>(rt::mainExecutor(), SettingsStore::shared(),
                                                   SettingsServices::live(), std::move(hooks));
    CleaningSettings* shown = view.get();
    GtkWidget* root = mountContent(std::move(view));
    pointWhileShown(openSettings, shown, root);
    return root;
}

void settingsAppeared() {
    if (openSettings != nullptr) {
        openSettings->appear();
    }
}

// The window table showed the welcome window when it launched.
bool& welcomeShownAtLaunch() {
    static bool shown = false;
    return shown;
}

// The main window's saved launch, read from the program's start on.
std::future<ScanDashboardSavedLaunch>& savedLaunch() {
    static std::future<ScanDashboardSavedLaunch> reading;
    return reading;
}

bool savedLaunchRead() {
    const auto& reading = savedLaunch();
    return !reading.valid() ||
           reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Runs launch once the saved launch has been read, or after a tenth of a
// second at most: the main window's first frame then shows the saved rows,
// and is not drawn again at once with them. It waits on the main loop.
void launchOnceSavedLaunchRead(std::function<void()> launch) {
    struct Waiting {
        std::function<void()> launch;
        gint64 until;
    };
    if (savedLaunchRead()) {
        launch();
        return;
    }
    auto* waiting = new Waiting{std::move(launch), g_get_monotonic_time() + 100 * 1000};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 2,
        [](gpointer data) -> gboolean {
            auto* waiting = static_cast<Waiting*>(data);
            if (!savedLaunchRead() && g_get_monotonic_time() < waiting->until) {
                return G_SOURCE_CONTINUE;
            }
            waiting->launch();
            return G_SOURCE_REMOVE;
        },
        waiting, [](gpointer data) { delete static_cast<Waiting*>(data); });
}

// Calls done once the main window's frame clock has painted a frame that
// began after now. Called while the window is being opened, it looks for the
// window before the main loop paints anything.
void afterMainWindowDraws(std::function<void()> done) {
    auto* waiting = new std::function<void()>(std::move(done));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            gtk::SceneTable* table = gtk::SceneTable::current();
            gtk::WindowRef window = table != nullptr ? table->openedWindow(std::nullopt) : nullptr;
            GtkWidget* widget = window != nullptr ? GTK_WIDGET(window->get()) : nullptr;
            GdkFrameClock* clock = widget != nullptr ? gtk_widget_get_frame_clock(widget) : nullptr;
            if (clock == nullptr) {
                (*done)();
                return G_SOURCE_REMOVE;
            }
            struct Waiting {
                std::function<void()> done;
                GdkFrameClock* clock;
                gulong handler = 0;
            };
            auto* next = new Waiting{std::move(*done), clock};
            next->handler = g_signal_connect(
                clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                    std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
                    g_signal_handler_disconnect(waiting->clock, waiting->handler);
                    waiting->done();
                }),
                next);
            gtk_widget_queue_draw(widget);
            return G_SOURCE_REMOVE;
        },
        waiting, nullptr);
}

// The main window: the scan dashboard.
GtkWidget* dashboardContent() {
    WalkAfterRender walk;
    ScanDashboardHooks hooks;
    hooks.scheduleDisclosureNames = walk.ask();
    hooks.defer = [](std::int32_t milliseconds, std::function<void()> resume) {
        auto* box = new std::function<void()>(std::move(resume));
        quorvel_defer(
            milliseconds,
            [](void* context) {
                std::unique_ptr<std::function<void()>> fire(
                    static_cast<std::function<void()>*>(context));
                (*fire)();
            },
            box);
    };
    hooks.openWindow = [](const std::string& id) {
        gtk::SceneTable* table = gtk::SceneTable::current();
        if (table == nullptr) {
            return;
        }
        // The welcome window the table showed at this launch is raised, never
        // opened again once the user closed it.
        if (id == "onboarding" && welcomeShownAtLaunch() && !table->openedWindow(id)) {
            return;
        }
        table->openWindow(id);
    };
    hooks.afterDraw = afterMainWindowDraws;
    ScanDashboardOptions options;
    // The channel is the running file's, as Settings and the update service
    // read it, whatever name or link started the program.
    options.executablePath = RunningProgram::executablePath();
    // Taken, not shared: a main window opened again reads its own.
    options.savedLaunch = std::move(savedLaunch());
    auto view = std::make_unique<ScanDashboard>(rt::mainExecutor(), SettingsStore::shared(),
                                                ScanDashboardServices::live(), std::move(hooks),
                                                std::move(options));
    walk.attach(view->host());
    ScanDashboard* shown = view.get();
    GtkWidget* root = mountContent(std::move(view));
    pointWhileShown(openDashboard, shown, root);
    return root;
}

bool hasSeenOnboarding() {
    return SettingsStore::shared().boolean(settings::linuxHasSeenOnboarding);
}

void mainWindowAppeared() {
    quorvel_install_reactivation_handler();
    quorvel_install_control_style();
    quorvel_schedule_disclosure_names();
    if (const char* heartbeat = std::getenv("QUORVEL_HEARTBEAT_LOG"); heartbeat != nullptr) {
        quorvel_start_main_heartbeat(heartbeat);
    }
}

// Set once the program is to end after the clean-up running now.
bool quitAfterRun = false;

// Closing the main window, the "quit" action and the stop signals end the
// program at once or, while a clean-up runs, once that run has stopped after
// the entry it is on and saved its record: the main window stays open
// meanwhile and says so.
void endProgram() {
    GApplication* app = g_application_get_default();
    if (app == nullptr) {
        return;
    }
    if (rt::ProcessJobs::lastingJobs() == 0) {
        g_application_quit(app);
        return;
    }
    rt::ProcessJobs::noteEnding();
    quitAfterRun = true;
    if (openDashboard != nullptr) {
        openDashboard->stopCleaning();
    } else {
        rt::ProcessJobs::requestStop();
    }
}

// The main window closes at once unless a clean-up runs: then it ends the
// program as above.
bool mainWindowMayClose() {
    if (rt::ProcessJobs::lastingJobs() == 0) {
        return true;
    }
    endProgram();
    return false;
}

// A clean-up run holds the application from its start until it has ended
// and recorded what it did; the program asked to end then ends.
void holdWhileCleaning(GApplication* app) {
    rt::ProcessJobs::setLastingListener([app](bool running) {
        auto change = [app, running] {
            if (running) {
                g_application_hold(app);
                return;
            }
            g_application_release(app);
            if (quitAfterRun) {
                g_application_quit(app);
            }
        };
        if (g_main_context_is_owner(nullptr)) {
            change();
        } else {
            gtk::GtkMainThreadDrain::shared().enqueue(change);
        }
    });
    // Once the last window is gone, a run still going starts no scan after it.
    g_signal_connect(app, "window-removed",
                     G_CALLBACK(+[](GtkApplication* application, GtkWindow*, gpointer) {
                         if (gtk_application_get_windows(application) == nullptr) {
                             rt::ProcessJobs::noteEnding();
                         }
                     }),
                     nullptr);
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer) { endProgram(); }),
                     nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
    g_object_unref(quit);
}

// The stop signals reach the main loop through this pipe.
int stopSignalPipe[2] = {-1, -1};

// The stop signal's note to the main loop; the signal has asked a clean-up
// to stop after the entry it is on already, whatever the loop is doing.
void wakeMainLoop() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(stopSignalPipe[1], &byte, 1);
}

// SIGTERM (a log-out, a unit stopping), SIGINT, SIGHUP (a closed terminal,
// some log-outs) and SIGQUIT end the program as "quit" does.
void endOnStopSignals() {
    if (::pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log::warning(std::string("stop signals: no pipe: ") + std::strerror(errno));
        return;
    }
    g_unix_fd_add(
        stopSignalPipe[0], G_IO_IN,
        [](gint fd, GIOCondition, gpointer) -> gboolean {
            char bytes[16];
            while (::read(fd, bytes, sizeof bytes) > 0) {
            }
            endProgram();
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    rt::ProcessJobs::stopOnSignals(wakeMainLoop);
}

// The main loop has ended while a clean-up runs (an update's restart waits
// for it): the windows go, and the loop keeps turning for the run alone until
// it has ended.
void finishCleanRuns() {
    if (rt::ProcessJobs::lastingJobs() == 0) {
        return;
    }
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each != nullptr; each = each->next) {
        gtk_window_destroy(GTK_WINDOW(each->data));
    }
    g_list_free(toplevels);
    while (rt::ProcessJobs::lastingJobs() > 0) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

std::vector<gtk::Scene> windowTable() {
    auto never = [] { return false; };
    return {
        {std::nullopt,
         "Quorvel Linux",
         {740, 900},
         {620, 600},
         [] { return true; },
         dashboardContent,
         mainWindowAppeared,
         mainWindowMayClose},
        {"settings",
         "Settings",
         {580, 520},
         {540, 480},
         never,
         settingsContent,
         settingsAppeared,
         nullptr},
        {"history",
         "Cleaning History",
         {760, 720},
         {700, 620},
         never,
         historyContent,
         styleControls,
         nullptr},
        {"messages", "Messages", {660, 650}, {}, never, messagesContent, nullptr, nullptr},
        {"archives", "Project archives", {740, 760}, {}, never, archivesContent, nullptr, nullptr},
        {"volumes", "Container volumes", {740, 700}, {}, never, volumesContent, nullptr, nullptr},
        {"onboarding",
         "Welcome to Quorvel",
         {700, 760},
         {600, 420},
         [] { return welcomeShownAtLaunch() = !hasSeenOnboarding(); },
         onboardingContent,
         // Its view removes the decoration as it appears.
         nullptr,
         nullptr},
    };
}

// A file or link the desktop hands the program: it has nothing to open, so
// the request only brings up the main window. An open request can be the
// first one the program gets, before any activation made a window.
void openRequested(const std::string& uri) {
    log::info("open request uri=" + uri);
    gtk::SceneTable* table = gtk::SceneTable::current();
    gtk::WindowRef window = table != nullptr ? table->openedWindow(std::nullopt) : nullptr;
    if (window != nullptr && window->get() != nullptr) {
        gtk_window_present(window->get());
    } else if (gtk::GtkBackend* backend = gtk::GtkBackend::current()) {
        g_application_activate(G_APPLICATION(backend->application()));
    }
}

int run(int argc, char** argv) {
    // Before any thread: each of a scan's dozens of threads would take a
    // malloc arena of its own, and glibc keeps what they freed, so every
    // rescan left the program larger. Two arenas keep it level; the scan's
    // time is the same.
    mallopt(M_ARENA_MAX, 2);
    if (quorvel_display_available() == 0) {
        return 0;
    }
    // The saved rows are read while the toolkit starts, so that the main
    // window's first render shows them.
    savedLaunch() = ScanDashboard::readSavedLaunch(paths::homeFolder());
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--reset-onboarding") {
            SettingsStore::shared().remove(settings::linuxHasSeenOnboarding);
            SettingsStore::shared().flush();
        }
    }
    log::setSink(logToStandardError);

    gtk::GtkBackend backend{std::string(kApplicationId)};
    rt::setMainExecutor(&gtk::GtkMainThreadDrain::shared());
    gtk::SceneTable scenes(backend, windowTable());
    holdWhileCleaning(G_APPLICATION(backend.application()));
    endOnStopSignals();
    gtk::setIncomingUrlHandler(G_APPLICATION(backend.application()), openRequested);
    backend.runMainLoop([&scenes, &backend] {
#ifdef QUORVEL_DESKTOP_TEST_HOOKS
        gtk::installTestHooks(backend.application());
#endif
        launchOnceSavedLaunchRead([&scenes] { scenes.launch(); });
    });
    rt::ProcessJobs::noteEnding();
    finishCleanRuns();
    rt::ProcessJobs::setLastingListener(nullptr);
    // A scan or estimate still measuring, or a cache still being written,
    // would outlive the objects it uses: the process then ends without
    // running their destructors.
    if (!rt::ProcessJobs::waitForRequired(std::chrono::seconds(5)) ||
        rt::ProcessJobs::skippableJobs() > 0) {
        SettingsStore::shared().flush();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    rt::setMainExecutor(nullptr);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
    return quorvel::run(argc, argv);
}
