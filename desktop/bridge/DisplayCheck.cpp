/*
 * Tells whether GTK can open a display: the environment variables are looked at first, then GTK
 * tries to connect, and either failure prints its own message, so the caller only needs the
 * result.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "desktop/bridge/LinuxGtkBridge.h"

namespace {
bool missingOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || value[0] == '\0';
}
}  // namespace

extern "C" int quorvel_display_available(void) {
    if (missingOrEmpty("DISPLAY") && missingOrEmpty("WAYLAND_DISPLAY")) {
        std::fputs("Quorvel needs a graphical display. Set DISPLAY or WAYLAND_DISPLAY.\n", stderr);
        return 0;
    }
    if (gtk_init_check()) {
        return 1;
    }
    std::fputs(
        "Quorvel needs a graphical display. Could not connect to DISPLAY or WAYLAND_DISPLAY.\n",
        stderr);
    return 0;
}
