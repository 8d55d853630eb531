#pragma once

// The native GTK bridge: plain functions the desktop program calls on the GTK
// main thread (quorvel_display_available before GTK exists, quorvel_defer from
// any thread).
#ifdef __cplusplus
extern "C" {
#endif

// 1 when a display can be used; else prints why on standard error and gives 0.
int quorvel_display_available(void);

// Once per process: a second launch presents the most recently focused
// window, and the application gets the action "quit".
void quorvel_install_reactivation_handler(void);

#ifdef __cplusplus
}
#endif
