#pragma once

#include <stdint.h>

// The native GTK bridge: plain functions the desktop program calls on the GTK
// main thread after the application exists (quorvel_display_available before
// GTK exists, quorvel_defer from any thread). Functions that need the
// application use GLib's default application and do nothing without one.
#ifdef __cplusplus
extern "C" {
#endif

// 1 when a display can be used; else prints why on standard error and gives 0.
int quorvel_display_available(void);

// Once per process: a second launch presents the most recently focused
// window.
void quorvel_install_reactivation_handler(void);

// The welcome window loses its decoration once it appears (tried every 50 ms,
// at most 20 times), and Escape closes it from then on.
void quorvel_hide_onboarding_decoration(void);
// On the next idle turn, every scrolled area of the welcome window goes back
// to its top.
void quorvel_reset_onboarding_scroll(void);

// Once per process: the control stylesheet at user priority.
void quorvel_install_control_style(void);

// Queues one walk over every window that keys buttons by their label and marks
// partially selected check boxes; calls before the walk runs share it. From
// the first call on, a button mapped into one of the application's windows is
// keyed as it is mapped.
void quorvel_schedule_disclosure_names(void);
// The same walk at once, for the widgets a render has just brought; a walk
// still queued is dropped, as this one covers it.
void quorvel_walk_disclosure_names(void);

// Calls callback(context) once from the main loop after `milliseconds`
// (at least 1). Safe from any thread.
void quorvel_defer(int32_t milliseconds, void (*callback)(void* context), void* context);

// Logs a main-loop tick every 50 ms to `path` (created 0600, or truncated;
// never through a symbolic link), and each pass of the main loop of 5 ms or
// more ("pass_us <length> end_us <when it ended>", monotonic microseconds):
// the longest pass is the longest time input waited. Only the first
// successful call counts.
void quorvel_start_main_heartbeat(const char* path);
// The largest gap between two ticks in microseconds (0 before two ticks).
int64_t quorvel_max_main_gap_us(void);

// A folder chooser for the active window; callback(path or null, context) runs
// exactly once, with null when cancelled. The path is valid during the call.
void quorvel_choose_folder(void (*callback)(const char* path, void* context), void* context);

#ifdef __cplusplus
}
#endif
