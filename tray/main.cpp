// quorvel-tray INSTALL_DIR LAUNCHER: the status-area indicator.
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "TrayFiles.hpp"
#include "TrayState.hpp"
#include "TrayTestHooks.hpp"
#include "platform/glib/GRef.hpp"

int main(int argc, char** argv) {
    using namespace quorvel::tray;
    if (argc != 3 || !isExecutableFile(argv[2])) {
        std::fputs("Usage: quorvel-tray ICON_DIRECTORY LAUNCHER\n", stderr);
        return 2;
    }
    // Outside a graphical session there is nothing to show; that is not an error.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
        (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)) {
        return 0;
    }
    g_set_prgname("Quorvel");
    g_set_application_name("Quorvel");
    // A scanner that exits before reading its confirmation line must not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    // GTK sees only the program name; our two arguments are not its options.
    int gtkArgc = 1;
    char* gtkArgvStore[] = {argv[0], nullptr};
    char** gtkArgv = gtkArgvStore;
    if (!gtk_init_check(&gtkArgc, &gtkArgv)) {
        std::fputs(
            "Quorvel needs a graphical display. Could not connect to DISPLAY or "
            "WAYLAND_DISPLAY.\n",
            stderr);
        return 0;
    }

    static TrayState state;
    // Absolute paths, so that no child is looked up in PATH or the current folder.
    state.installDir = absolutePath(argv[1]);
    state.launcher = absolutePath(argv[2]);
    state.scanScript = joinPath(state.installDir, "scan.sh");
    state.trashMode = 1;
    apply_timer_test_hooks(&state);

    auto app = quorvel::glib::GRef<GApplication>::adopt(
        g_application_new("app.quorvel.Linux.Tray", G_APPLICATION_DEFAULT_FLAGS));
    state.app = app.get();
    g_signal_connect(app.get(), "activate", G_CALLBACK(activate_application), &state);
    char* runArgv[] = {argv[0], nullptr};
    return g_application_run(app.get(), 1, runArgv);
}
