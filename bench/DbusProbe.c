/* An outside probe of a GTK application's main loop over the session bus:
 * every 10 ms it calls org.gtk.Actions.List on the application's object,
 * which GApplication answers from its main loop, and times each answer. A
 * call that waits is a main loop that does not turn (or a busy bus, which an
 * idle window probed the same way shows too).
 *
 *   quorvel-bench-dbus-probe NAME OBJECT_PATH OUT
 *
 * Waits (up to 60 s) for NAME to have an owner, then writes one line per call
 * to OUT,
 *   call_us <sent, CLOCK_MONOTONIC microseconds> answer_us <microseconds>
 * with answer_us -1 for a call still unanswered when the probe ends. It ends
 * on SIGTERM or SIGINT, or when NAME loses its owner. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

enum { kIntervalMs = 10, kSlots = 1 << 16 };

typedef struct {
    GDBusConnection* bus;
    const char* name;
    const char* path;
    FILE* out;
    GMainLoop* loop;
    gint64 sent[kSlots];
    gboolean answered[kSlots];
    long next;
    long oldest;
    gboolean failed;
} Probe;

typedef struct {
    Probe* probe;
    long seq;
} Call;

static void answered(GObject* source, GAsyncResult* result, gpointer data) {
    Call* call = data;
    Probe* probe = call->probe;
    gint64 at = g_get_monotonic_time();
    GError* error = NULL;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != NULL) {
        g_variant_unref(reply);
    } else {
        /* An error is no answer of the main loop's: the probe stops. */
        if (!probe->failed) {
            fprintf(stderr, "%s did not answer: %s\n", probe->name, error->message);
        }
        probe->failed = TRUE;
        g_error_free(error);
        g_main_loop_quit(probe->loop);
        g_free(call);
        return;
    }
    long seq = call->seq;
    if (seq >= probe->oldest && seq < probe->next && !probe->answered[seq % kSlots]) {
        probe->answered[seq % kSlots] = TRUE;
        fprintf(probe->out, "call_us %lld answer_us %lld\n", (long long)probe->sent[seq % kSlots],
                (long long)(at - probe->sent[seq % kSlots]));
    }
    while (probe->oldest < probe->next && probe->answered[probe->oldest % kSlots]) {
        ++probe->oldest;
    }
    g_free(call);
}

static gboolean send(gpointer data) {
    Probe* probe = data;
    if (probe->next - probe->oldest >= kSlots) {
        return G_SOURCE_CONTINUE;
    }
    Call* call = g_new(Call, 1);
    call->probe = probe;
    call->seq = probe->next++;
    probe->sent[call->seq % kSlots] = g_get_monotonic_time();
    probe->answered[call->seq % kSlots] = FALSE;
    g_dbus_connection_call(probe->bus, probe->name, probe->path, "org.gtk.Actions", "List", NULL,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, NULL,
                           answered, call);
    return G_SOURCE_CONTINUE;
}

static gboolean stop(gpointer data) {
    g_main_loop_quit(((Probe*)data)->loop);
    return G_SOURCE_REMOVE;
}

/* The watch reports "no owner" first when the name has none yet. */
static void vanished(GDBusConnection* bus, const char* name, gpointer data) {
    (void)bus;
    (void)name;
    Probe* probe = data;
    if (probe->next > 0) {
        g_main_loop_quit(probe->loop);
    }
}

static void appeared(GDBusConnection* bus, const char* name, const char* owner, gpointer data) {
    (void)bus;
    (void)name;
    (void)owner;
    Probe* probe = data;
    if (probe->next == 0) {
        g_timeout_add(kIntervalMs, send, probe);
    }
}

static gboolean noOwner(gpointer data) {
    Probe* probe = data;
    if (probe->next == 0) {
        fprintf(stderr, "%s got no owner in 60 s\n", probe->name);
        g_main_loop_quit(probe->loop);
    }
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s NAME OBJECT_PATH OUT\n", argv[0]);
        return 2;
    }
    static Probe probe;
    probe.name = argv[1];
    probe.path = argv[2];
    probe.out = fopen(argv[3], "w");
    probe.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
    if (probe.out == NULL || probe.bus == NULL) {
        fprintf(stderr, "cannot open %s or the session bus\n", probe.out == NULL ? argv[3] : "");
        return 1;
    }
    probe.loop = g_main_loop_new(NULL, FALSE);
    g_unix_signal_add(SIGTERM, stop, &probe);
    g_unix_signal_add(SIGINT, stop, &probe);
    g_timeout_add_seconds(60, noOwner, &probe);
    guint watch = g_bus_watch_name_on_connection(
        probe.bus, probe.name, G_BUS_NAME_WATCHER_FLAGS_NONE, appeared, vanished, &probe, NULL);
    g_main_loop_run(probe.loop);
    g_bus_unwatch_name(watch);
    for (long seq = probe.oldest; seq < probe.next; ++seq) {
        if (!probe.answered[seq % kSlots]) {
            fprintf(probe.out, "call_us %lld answer_us -1\n", (long long)probe.sent[seq % kSlots]);
        }
    }
    fclose(probe.out);
    g_object_unref(probe.bus);
    g_main_loop_unref(probe.loop);
    return probe.failed ? 1 : 0;
}
