#include <fcntl.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "desktop/bridge/BridgeInternals.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"

namespace {

std::FILE* heartbeat = nullptr;
gint64 heartbeatLast = 0;
gint64 heartbeatMaxGap = 0;

// A tick's gap less its 50 ms tells a block only when the block began right
// at a tick: a 70 ms block that began 27 ms after one reads as 43. So the
// heartbeat also times each pass of the main loop, from the moment its poll
// returned to the next poll, and logs every pass that took this long or more.
constexpr gint64 kLoggedPassUs = 5000;
GPollFunc glibPoll = nullptr;
gint64 passStarted = 0;

gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    const gint64 entered = g_get_monotonic_time();
    if (passStarted != 0 && entered - passStarted >= kLoggedPassUs) {
        std::fprintf(heartbeat, "pass_us %lld end_us %lld\n",
                     static_cast<long long>(entered - passStarted),
                     static_cast<long long>(entered));
        std::fflush(heartbeat);
    }
    const gint result = glibPoll(fds, count, timeout);
    passStarted = g_get_monotonic_time();
    return result;
}

gboolean heartbeatTick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    if (heartbeatLast != 0) {
        const gint64 gap = now - heartbeatLast;
        if (gap > heartbeatMaxGap) {
            heartbeatMaxGap = gap;
        }
        std::fprintf(heartbeat, "tick_us %lld gap_us %lld max_us %lld\n",
                     static_cast<long long>(now), static_cast<long long>(gap),
                     static_cast<long long>(heartbeatMaxGap));
        std::fflush(heartbeat);
    }
    heartbeatLast = now;
    return G_SOURCE_CONTINUE;
}

}  // namespace

namespace quorvel::bridge {
std::FILE* heartbeatFile() {
    return heartbeat;
}
}  // namespace quorvel::bridge

extern "C" void quorvel_start_main_heartbeat(const char* path) {
    if (path == nullptr || heartbeat != nullptr) {
        return;
    }
    // Private, and never through a link someone else placed at the path.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    heartbeat = fdopen(fd, "w");
    if (heartbeat == nullptr) {
        close(fd);
        return;
    }
    // First, before any pass is timed: the thread to sample for stacks.
    std::fprintf(heartbeat, "start gtk_tid %lu\n", static_cast<unsigned long>(syscall(SYS_gettid)));
    std::fflush(heartbeat);
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50, heartbeatTick, nullptr, nullptr);
    // The main thread's context: only the thread that runs it polls through it.
    glibPoll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, timedPoll);
}

extern "C" int64_t quorvel_max_main_gap_us(void) {
    return heartbeatMaxGap;
}
