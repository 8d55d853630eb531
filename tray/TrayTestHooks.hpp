// Switches the tray's tests drive it by. They exist only in the test build of
// the program (QUORVEL_TRAY_TEST_HOOKS); the installed program has none, so no
// environment can answer its dialogs or change its timers.
#pragma once

#include <gtk/gtk.h>

#include "TrayState.hpp"

namespace quorvel::tray {

#ifdef QUORVEL_TRAY_TEST_HOOKS
// Answers a freshly shown dialog when QUORVEL_TRAY_TEST_DIALOG_RESPONSE asks:
// "accept" (with `acceptResponse`) or "cancel", optionally "@" and a delay in
// milliseconds.
void apply_dialog_test_hook(GtkDialog* dialog, int acceptResponse);
// QUORVEL_TRAY_TEST_LAUNCHER_CHECK_SECONDS and QUORVEL_TRAY_TEST_REFRESH_SECONDS
// replace the two timer intervals when they are whole numbers of at least 1.
void apply_timer_test_hooks(TrayState* state);
#else
inline void apply_dialog_test_hook(GtkDialog*, int) {}
inline void apply_timer_test_hooks(TrayState*) {}
#endif

}  // namespace quorvel::tray
