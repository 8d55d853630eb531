/* The desktop benchmark's baseline: a GTK 4 application whose window shows one
 * label and does nothing else, probed as the program is, so that a block the
 * machine causes (load, the X server, the bus) shows in both and a block of
 * the program's own only in the program's figure.
 *
 *   quorvel-bench-idle-window HEARTBEAT
 *
 * Registers "app.quorvel.BenchIdleWindow" on the session bus (its org.gtk.Actions
 * answer on the main loop, as the program's do) and writes the program's
 * heartbeat lines to HEARTBEAT: a tick every 50 ms with its gap, and every
 * main-loop pass of 5 ms or more, from its poll's return to the next poll,
 *   tick_us <now> gap_us <gap> max_us <largest gap>
 *   pass_us <length> end_us <end>      (CLOCK_MONOTONIC microseconds)
 * Quits on SIGTERM or SIGINT. */
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <unistd.h>

enum { kTickMs = 50 };
static const gint64 kLoggedPassUs = 5000;

static FILE* heartbeat = NULL;
static gint64 lastTick = 0;
static gint64 largestGap = 0;
static GPollFunc glibPoll = NULL;
static gint64 passStarted = 0;

static gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    gint64 entered = g_get_monotonic_time();
    if (passStarted != 0 && entered - passStarted >= kLoggedPassUs) {
        fprintf(heartbeat, "pass_us %lld end_us %lld\n", (long long)(entered - passStarted),
                (long long)entered);
        fflush(heartbeat);
    }
    gint result = glibPoll(fds, count, timeout);
    passStarted = g_get_monotonic_time();
    return result;
}

static gboolean tick(gpointer unused) {
    (void)unused;
    gint64 now = g_get_monotonic_time();
    if (lastTick != 0) {
        gint64 gap = now - lastTick;
        if (gap > largestGap) {
            largestGap = gap;
        }
        fprintf(heartbeat, "tick_us %lld gap_us %lld max_us %lld\n", (long long)now, (long long)gap,
                (long long)largestGap);
        fflush(heartbeat);
    }
    lastTick = now;
    return G_SOURCE_CONTINUE;
}

static gboolean stop(gpointer application) {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_REMOVE;
}

static void activate(GtkApplication* application, gpointer unused) {
    (void)unused;
    g_timeout_add_full(G_PRIORITY_DEFAULT, kTickMs, tick, NULL, NULL);
    glibPoll = g_main_context_get_poll_func(NULL);
    g_main_context_set_poll_func(NULL, timedPoll);
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Idle window");
    gtk_window_set_default_size(GTK_WINDOW(window), 740, 900);
    gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("An idle window"));
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s HEARTBEAT\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    heartbeat = fd >= 0 ? fdopen(fd, "w") : NULL;
    if (heartbeat == NULL) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    GtkApplication* application =
        gtk_application_new("app.quorvel.BenchIdleWindow", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(activate), NULL);
    g_unix_signal_add(SIGTERM, stop, application);
    g_unix_signal_add(SIGINT, stop, application);
    int status = g_application_run(G_APPLICATION(application), 0, NULL);
    g_object_unref(application);
    fclose(heartbeat);
    return status;
}
