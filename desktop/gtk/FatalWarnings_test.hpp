// GLib's warnings and criticals end the test process while one of these
// lives, as G_DEBUG=fatal-warnings makes them: a widget that lets one pass
// (a signal handler disconnected twice) fails the test that shows it.
#pragma once

#include <glib.h>

namespace quorvel::gtk {

class FatalWarnings {
public:
    FatalWarnings()
        : before_(g_log_set_always_fatal(static_cast<GLogLevelFlags>(
              G_LOG_FATAL_MASK | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) {}
    ~FatalWarnings() { g_log_set_always_fatal(before_); }
    FatalWarnings(const FatalWarnings&) = delete;
    FatalWarnings& operator=(const FatalWarnings&) = delete;

private:
    GLogLevelFlags before_;
};

}  // namespace quorvel::gtk
