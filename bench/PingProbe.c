/* An outside probe of a GTK program's main loop: from a client of its own, it
 * sends the program's window the window manager's _NET_WM_PING every 10 ms and
 * times each answer, which GTK sends back to the root window from its main
 * loop. A ping that waits is a main loop that does not turn.
 *
 *   quorvel-bench-ping-probe PID OUT
 *
 * Waits (up to 60 s) for a mapped client window of process PID that takes
 * pings, then writes one line per ping to OUT,
 *   ping_us <sent, CLOCK_MONOTONIC microseconds> answer_us <microseconds>
 * with answer_us -1 for a ping still unanswered when the probe ends. It ends
 * on SIGTERM or SIGINT, or when the window goes. Its own pings carry a mark of
 * their own, so the window manager's pings are not counted. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kIntervalUs = 10000, kSlots = 1 << 16 };
static const long kMark = 0x51505250; /* data.l[3] of our pings */

static volatile sig_atomic_t stopping = 0;

static void stop(int signal) {
    (void)signal;
    stopping = 1;
}

static int64_t nowUs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static int windowGone = 0;

static int ignoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    if (error->error_code == BadWindow) {
        windowGone = 1;
    }
    return 0;
}

/* The 32-bit items of a property, or NULL; count gets their number. */
static unsigned long* property(Display* display, Window window, Atom name, Atom type,
                               unsigned long* count) {
    Atom actualType;
    int format;
    unsigned long after;
    unsigned char* data = NULL;
    *count = 0;
    if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actualType, &format, count,
                           &after, &data) != Success ||
        data == NULL || format != 32) {
        if (data != NULL) {
            XFree(data);
        }
        *count = 0;
        return NULL;
    }
    return (unsigned long*)data;
}

static int takesPings(Display* display, Window window, Atom protocols, Atom ping) {
    unsigned long count;
    unsigned long* atoms = property(display, window, protocols, XA_ATOM, &count);
    int found = 0;
    for (unsigned long i = 0; i < count; ++i) {
        found = found || atoms[i] == ping;
    }
    if (atoms != NULL) {
        XFree(atoms);
    }
    return found;
}

/* The first client of the window manager's list that belongs to pid and
 * takes pings, or 0. */
static Window findWindow(Display* display, unsigned long pid) {
    Window root = DefaultRootWindow(display);
    Atom clients = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    unsigned long count;
    unsigned long* list = property(display, root, clients, XA_WINDOW, &count);
    Window found = 0;
    for (unsigned long i = 0; i < count && found == 0; ++i) {
        unsigned long values;
        unsigned long* owner = property(display, list[i], pidAtom, XA_CARDINAL, &values);
        if (owner != NULL && values == 1 && owner[0] == pid &&
            takesPings(display, list[i], protocols, ping)) {
            found = list[i];
        }
        if (owner != NULL) {
            XFree(owner);
        }
    }
    if (list != NULL) {
        XFree(list);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PID OUT\n", argv[0]);
        return 2;
    }
    unsigned long pid = strtoul(argv[1], NULL, 10);
    FILE* out = fopen(argv[2], "w");
    Display* display = XOpenDisplay(NULL);
    if (out == NULL || display == NULL) {
        fprintf(stderr, "cannot open %s or the display\n", out == NULL ? argv[2] : "X");
        return 1;
    }
    signal(SIGTERM, stop);
    signal(SIGINT, stop);
    XSetErrorHandler(ignoreErrors);

    Window window = 0;
    for (int64_t deadline = nowUs() + 60000000; window == 0 && !stopping;) {
        window = findWindow(display, pid);
        if (window == 0) {
            if (nowUs() > deadline) {
                fprintf(stderr, "no window of process %lu takes pings\n", pid);
                return 1;
            }
            struct timespec pause = {0, 20000000};
            nanosleep(&pause, NULL);
        }
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSelectInput(display, window, StructureNotifyMask);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    static int64_t sent[kSlots];
    static unsigned char answered[kSlots];
    long next = 0, oldest = 0;
    int64_t due = nowUs();
    int fd = ConnectionNumber(display);
    while (!stopping && !windowGone) {
        int64_t now = nowUs();
        if (now >= due && next - oldest < kSlots) {
            XEvent event;
            memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)ping;
            event.xclient.data.l[1] = CurrentTime;
            event.xclient.data.l[2] = (long)window;
            event.xclient.data.l[3] = kMark;
            event.xclient.data.l[4] = next;
            sent[next % kSlots] = now;
            answered[next % kSlots] = 0;
            ++next;
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            due += kIntervalUs;
            if (due < now) {
                due = now + kIntervalUs;
            }
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            int64_t at = nowUs();
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
                windowGone = 1;
            } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                       (Atom)event.xclient.data.l[0] == ping && event.xclient.data.l[3] == kMark) {
                long seq = event.xclient.data.l[4];
                if (seq >= oldest && seq < next && !answered[seq % kSlots]) {
                    answered[seq % kSlots] = 1;
                    fprintf(out, "ping_us %lld answer_us %lld\n", (long long)sent[seq % kSlots],
                            (long long)(at - sent[seq % kSlots]));
                }
            }
        }
        while (oldest < next && answered[oldest % kSlots]) {
            ++oldest;
        }
        int wait = (int)((due - nowUs() + 999) / 1000);
        struct pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, wait < 0 ? 0 : wait) < 0 && errno != EINTR) {
            break;
        }
    }
    for (long seq = oldest; seq < next; ++seq) {
        if (!answered[seq % kSlots]) {
            fprintf(out, "ping_us %lld answer_us -1\n", (long long)sent[seq % kSlots]);
        }
    }
    fclose(out);
    XCloseDisplay(display);
    return 0;
}
