/* The yardstick of the desktop program's first frame with saved rows: a plain
 * GTK 4 application whose window draws what the main window draws at launch
 * on the benchmark's home, built the plain way: a header with its figures and
 * buttons, the storage leaders, seven tool cards of one to two rows, the
 * project card still scanning and the footer, about 115 wrapping labels in
 * the same five faces and sizes (emoji among them), styled by one stylesheet
 * for the display. It prints the milliseconds from its process start (as
 * /proc/self/stat gives it, on CLOCK_BOOTTIME, as the program's own timing
 * line counts) to the end of its first painted frame, and its main thread's
 * time on the processor until then, then quits.
 *
 *   quorvel-bench-equivalent-frame [--idle HEARTBEAT]
 *
 * With --idle it is the benchmark's idle window: it stays up, doing nothing
 * more, until SIGTERM or SIGINT, and writes the program's heartbeat lines to
 * HEARTBEAT from before its window is made: a tick every 50 ms with its gap,
 * and every main-loop pass of 5 ms or more, from its poll's return to the
 * next poll,
 *   tick_us <now> gap_us <gap> max_us <largest gap>
 *   pass_us <length> end_us <end>      (CLOCK_MONOTONIC microseconds)
 * Its org.gtk.Actions answer on the main loop over the session bus, as the
 * program's do. */
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Classes set here are the names the builder functions below pass to their widgets. All the rules
   that compete have equal weight, so the later one wins: "muted warning" takes its 12px size from
   .muted but its colour from .warning, and "muted product" is 13px in the muted colour. Moving
   .muted below either of them would change those labels. */
static const char* kStylesheet =
    "window, .page { background: #1c2226; color: #f2f5f7; }\n"
    ".header { background: linear-gradient(180deg, #1f2a2b, #1c2226); padding: 12px 16px 16px; }\n"
    ".card { background: #2a2f33; border-radius: 10px; padding: 8px; }\n"
    ".tile { background: #3a4045; border-radius: 6px; min-width: 26px; min-height: 26px; }\n"
    ".muted { color: #a7b0b6; font-size: 12px; }\n"
    ".warning { color: #f2b544; }\n"
    ".accent { color: #4fd18b; }\n"
    ".eyebrow { font-size: 11px; font-weight: 700; color: #a7b0b6; }\n"
    ".figure { font-size: 34px; font-weight: 800; color: #4fd18b; }\n"
    ".tool { font-size: 16px; font-weight: 600; }\n"
    ".glyph { font-size: 14px; font-weight: 700; }\n"
    ".leader { font-size: 14px; font-weight: 600; }\n"
    ".section { font-size: 15px; font-weight: 700; color: #a7b0b6; }\n"
    ".product { font-size: 13px; font-weight: 600; }\n"
    ".badge { font-size: 10px; font-weight: 700; border-radius: 4px; padding: 1px 4px; }\n"
    ".safe { color: #4fd18b; background: rgba(79, 209, 139, 0.15); }\n"
    ".caution { color: #f2b544; background: rgba(242, 181, 68, 0.15); }\n"
    ".protected { color: #a7b0b6; background: rgba(167, 176, 182, 0.15); }\n"
    ".bar { background: #3d4448; min-height: 5px; }\n"
    ".fill { background: #4fd18b; min-height: 5px; }\n"
    ".toolbar { background: #2a2f33; border-radius: 8px; padding: 2px; }\n"
    ".toolbar button { font-size: 11px; font-weight: 600; padding: 2px 10px; }\n"
    ".clean { background: #2fbf60; color: #10201a; font-size: 13px; font-weight: 700; "
    "border-radius: 14px; padding: 6px 24px; }\n"
    ".line { padding: 5px 8px; }\n"
    ".footer { padding: 6px 16px; }\n";

/* One line inside a tool card. A NULL name marks an unused slot, and toolCard stops there. */
typedef struct {
    const char* name;
    const char* badge;
    /* It does more than colour the badge: rowLine ticks the box for "safe" and greys it out for
       "protected", so "caution" gives an unticked box that can still be clicked. */
    const char* badgeClass;
    const char* summary;
    const char* sizes;
    const char* under; /* "selected / all", or "protected" */
} Row;

/* What toolCard needs to draw one card. The strings are literals that live as long as the process,
   so nothing here is freed. */
typedef struct {
    const char* glyph;
    const char* tool;
    const char* totals;
    /* A card that lists one row leaves the second zeroed by the initializer, and that gives it the
       NULL name which ends the loop in toolCard. */
    Row rows[2];
    const char* product; /* the app-data line, or NULL */
} Card;

/* The order here is the order on screen. The first card is the only one with two rows, so seven
   cards give eight rows. */
static const Card kCards[] = {
    {"\u2B21",
     "Node.js",
     "1.1 GB / 1.1 GB",
     {{"npm Cache", "SAFE", "safe", "Downloaded npm packages.", "585.2 MB / 585.2 MB",
       "selected / all"},
      {"Yarn Cache", "SAFE", "safe", "Downloaded Yarn packages.", "517.6 MB / 517.6 MB",
       "selected / all"}},
     "\u2726  Remove Node.js user data"},
    {"Go",
     "Go",
     "500.8 MB / 500.8 MB",
     {{"Go Build Cache", "SAFE", "safe", "Compiled Go build artifacts.", "500.8 MB / 500.8 MB",
       "selected / all"}},
     "\u2726  Remove Go downloaded modules data"},
    {"Jv",
     "Java",
     "0 bytes / 522.5 MB",
     {{"Gradle Caches", "\u26A0 WARNING", "caution", "Shared Gradle dependencies and transforms.",
       "0 bytes / 522.5 MB", "selected / all"}},
     "\u2726  Remove Java build data"},
    {"\u25A3",
     "Docker",
     "0 bytes / 0 bytes",
     {{"Daemon Status", "PROTECTED", "protected",
       "Docker is installed but unavailable: /tmp/desktop-bench-tree/fakebin/docker exited with "
       "status 1",
       "0 bytes", "protected"}},
     "\u2726  Remove Docker CLI user data"},
    {"\u25C8",
     "Podman",
     "0 bytes / 0 bytes",
     {{"Storage Status", "PROTECTED", "protected",
       "Podman is installed but unavailable: /tmp/desktop-bench-tree/fakebin/podman exited with "
       "status 1",
       "0 bytes", "protected"}},
     "\u2726  Remove Podman CLI configuration data"},
    {"\u2299",
     "Ubuntu Packages",
     "0 bytes / 0 bytes",
     {{"APT Download Cache", "PROTECTED", "protected",
       "Downloaded .deb archives. Install the program with cmake --install as root, with "
       "PolicyKit, to enable authorized cleanup.",
       "1.5 GB", "protected"}},
     NULL},
    {"\u2302",
     "Homebrew",
     "0 bytes / 0 bytes",
     {{"Cleanup Status", "PROTECTED", "protected",
       "Linuxbrew is installed but its cleanup estimate failed: "
       "/tmp/desktop-bench-tree/fakebin/brew exited with status 1",
       "0 bytes", "protected"}},
     NULL},
};

/* Gives the process's start in milliseconds since boot, to be subtracted from a CLOCK_BOOTTIME
   reading. If the file cannot be read or parsed, ticks stays 0 and so does the result. */
static double startMilliseconds(void) {
    char text[4096];
    FILE* stat = fopen("/proc/self/stat", "r");
    size_t length = stat != NULL ? fread(text, 1, sizeof text - 1, stat) : 0;
    if (stat != NULL) {
        fclose(stat);
    }
    /* fread adds no terminator. Reading at most sizeof text - 1 bytes leaves room for this one,
       and with nothing read the text is empty, so strrchr finds no bracket and the loop below does
       not run. */
    text[length] = '\0';
    /* Fields are counted after the command name's ")": the state is the
     * third, the start time the 22nd. */
    char* field = strrchr(text, ')');
    unsigned long long ticks = 0;
    /* The search starts from the last ")" because a command name may itself hold spaces and
       brackets. Each pass moves to the space before field number index: pass 3 lands on the one
       before the state, pass 22 on the one before the start time. A missing space makes field NULL
       and ends the loop. */
    for (int index = 3; field != NULL && index <= 22; ++index) {
        field = strchr(field + 1, ' ');
        if (index == 22 && field != NULL) {
            ticks = strtoull(field + 1, NULL, 10);
        }
    }
    /* The kernel counts in clock ticks. At 100 ticks a second, 12345 ticks become 123450 ms, so
       the result is no finer than 10 ms. */
    return (double)ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

/* A text set up as the program's are: it wraps where its room is short but
 * shows one line, ending in "..." there, and asks for its width on one line.
 * The classes are space-separated, or NULL. */
static GtkWidget* label(const char* text, const char* classes) {
    GtkWidget* widget = gtk_label_new(text);
    gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
    gtk_label_set_natural_wrap_mode(GTK_LABEL(widget), GTK_NATURAL_WRAP_NONE);
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    gtk_label_set_yalign(GTK_LABEL(widget), 0);
    /* Without this the label would fill the width its parent gives it. The sizes function
       overrides it to push its texts to the right. */
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    if (classes != NULL) {
        /* Split so that one string can carry several classes: "glyph tile" adds "glyph" and then
           "tile". */
        gchar** names = g_strsplit(classes, " ", -1);
        for (gchar** name = names; *name != NULL; ++name) {
            gtk_widget_add_css_class(widget, *name);
        }
        g_strfreev(names);
    }
    return widget;
}

/* A text that shows every line it wraps to. */
static GtkWidget* wrapping(const char* text, const char* classes) {
    GtkWidget* widget = label(text, classes);
    gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_NONE);
    return widget;
}

/* A text kept whole on one line. */
static GtkWidget* fixed(const char* text, const char* classes) {
    GtkWidget* widget = label(text, classes);
    /* Both settings that label made have to be undone. With only the wrapping off, the text could
       still be cut to "..." when room is short. */
    gtk_label_set_wrap(GTK_LABEL(widget), FALSE);
    gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_NONE);
    return widget;
}

/* The class is added as one name and not split, unlike in label. NULL is for boxes that only
   arrange their children. */
static GtkWidget* box(GtkOrientation orientation, int spacing, const char* cssClass) {
    GtkWidget* widget = gtk_box_new(orientation, spacing);
    if (cssClass != NULL) {
        gtk_widget_add_css_class(widget, cssClass);
    }
    return widget;
}

/* An empty box that takes the spare width of a row, so whatever is appended after it ends up at
   the right edge. */
static GtkWidget* spacer(void) {
    GtkWidget* widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(widget, TRUE);
    return widget;
}

/* The "tile" class gives the square its least size of 26 by 26 and "glyph" the font. The
   alignments of 0.5 replace the top-left ones from label, which would leave the sign in a corner. */
static GtkWidget* tile(const char* glyph) {
    GtkWidget* widget = fixed(glyph, "glyph tile");
    gtk_label_set_xalign(GTK_LABEL(widget), 0.5);
    gtk_label_set_yalign(GTK_LABEL(widget), 0.5);
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    return widget;
}

/* Two texts, one above the other, flush right. Both need the end alignment, since label starts
   them at the left and the shorter would otherwise not line up with the longer one's right edge. A
   NULL figureClass leaves the upper text in the default font. */
static GtkWidget* sizes(const char* figure, const char* figureClass, const char* under) {
    GtkWidget* column = box(GTK_ORIENTATION_VERTICAL, 1, NULL);
    GtkWidget* top = fixed(figure, figureClass);
    GtkWidget* bottom = fixed(under, "muted");
    gtk_label_set_xalign(GTK_LABEL(top), 1);
    gtk_label_set_xalign(GTK_LABEL(bottom), 1);
    gtk_widget_set_halign(top, GTK_ALIGN_END);
    gtk_widget_set_halign(bottom, GTK_ALIGN_END);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(column), top);
    gtk_box_append(GTK_BOX(column), bottom);
    return column;
}

/* Figures on the left, buttons on the right, with a spacer between them that takes up the rest of
   the width. */
static GtkWidget* header(void) {
    GtkWidget* area = box(GTK_ORIENTATION_HORIZONTAL, 10, "header");
    GtkWidget* figures = box(GTK_ORIENTATION_VERTICAL, 2, NULL);
    gtk_box_append(GTK_BOX(figures), fixed("SELECTED TO CLEAN", "eyebrow"));
    gtk_box_append(GTK_BOX(figures), fixed("1.6 GB", "figure"));
    gtk_box_append(GTK_BOX(figures),
                   label("Last scan just now \u00B7 refreshing\u2026", "muted warning"));
    gtk_box_append(GTK_BOX(figures), label("of 2.1 GB on disk", "muted"));
    GtkWidget* unselect = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(unselect), FALSE);
    gtk_button_set_child(GTK_BUTTON(unselect), fixed("Unselect All", "muted"));
    gtk_widget_set_halign(unselect, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(figures), unselect);
    gtk_box_append(GTK_BOX(area), figures);
    gtk_box_append(GTK_BOX(area), spacer());

    GtkWidget* actions = box(GTK_ORIENTATION_VERTICAL, 8, NULL);
    /* Set before centreRows walks the page. It changes only children still set to fill, so this
       column stays at the top while the figures beside it are centred. */
    gtk_widget_set_valign(actions, GTK_ALIGN_START);
    GtkWidget* toolbar = box(GTK_ORIENTATION_HORIZONTAL, 0, "toolbar");
    /* The line break puts the sign above its word within a single label. */
    const char* buttons[] = {"\u21BB\nRescan", "\u25F7\nHistory", "\u2699\nSettings"};
    for (int i = 0; i < 3; ++i) {
        GtkWidget* button = gtk_button_new();
        gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
        GtkWidget* text = fixed(buttons[i], NULL);
        /* Centres the two lines against each other. The label's xalign only places the text block
           as a whole. */
        gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
        gtk_button_set_child(GTK_BUTTON(button), text);
        gtk_box_append(GTK_BOX(toolbar), button);
    }
    gtk_box_append(GTK_BOX(actions), toolbar);
    GtkWidget* clean = gtk_button_new();
    gtk_widget_add_css_class(clean, "clean");
    gtk_button_set_child(GTK_BUTTON(clean), fixed("\U0001F5D1  Clean 1.6 GB", NULL));
    gtk_box_append(GTK_BOX(actions), clean);
    gtk_box_append(GTK_BOX(area), actions);
    return area;
}

static GtkWidget* leaders(void) {
    GtkWidget* card = box(GTK_ORIENTATION_VERTICAL, 6, "card");
    gtk_box_append(GTK_BOX(card), fixed("\U0001F3C6  STORAGE HALL OF SHAME", "section"));
    const char* glyphs[] = {"\u2B21", "Jv", "Go"};
    const char* tools[] = {"Node.js", "Java", "Go"};
    const char* totals[] = {"1.1 GB", "522.5 MB", "500.8 MB"};
    /* Widths in pixels out of the 120 of the track, in proportion to the largest total. Node.js is
       585.2 + 517.6 = 1102.8 MB and fills it, Java is 522.5 / 1102.8 * 120 = 57, and Go is 500.8 /
       1102.8 * 120 = 54. The four arrays share one index, so a change to one needs the same change
       in the others. */
    const int fills[] = {120, 57, 54};
    for (int i = 0; i < 3; ++i) {
        GtkWidget* line = box(GTK_ORIENTATION_HORIZONTAL, 8, NULL);
        gtk_box_append(GTK_BOX(line), tile(glyphs[i]));
        GtkWidget* name = fixed(tools[i], "leader");
        /* A shared least width for the names, so that the bars start at the same place on each
           line. */
        gtk_widget_set_size_request(name, 110, -1);
        gtk_box_append(GTK_BOX(line), name);
        GtkWidget* track = box(GTK_ORIENTATION_HORIZONTAL, 0, "bar");
        gtk_widget_set_size_request(track, 120, 5);
        gtk_widget_set_valign(track, GTK_ALIGN_CENTER);
        GtkWidget* fill = box(GTK_ORIENTATION_HORIZONTAL, 0, "fill");
        /* The fill does not expand, so it keeps its requested width and the rest of the track
           shows beside it. */
        gtk_widget_set_size_request(fill, fills[i], 5);
        gtk_box_append(GTK_BOX(track), fill);
        gtk_box_append(GTK_BOX(line), track);
        gtk_box_append(GTK_BOX(line), fixed(totals[i], "leader"));
        gtk_box_append(GTK_BOX(card), line);
    }
    return card;
}

/* Builds the row from left to right: check box, name with badge above the summary, then the sizes.
   The vertical box around it exists to put a separator under the whole line. */
static GtkWidget* rowLine(const Row* row) {
    GtkWidget* line = box(GTK_ORIENTATION_HORIZONTAL, 10, "line");
    GtkWidget* check = gtk_check_button_new();
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), strcmp(row->badgeClass, "safe") == 0);
    gtk_widget_set_sensitive(check, strcmp(row->badgeClass, "protected") != 0);
    gtk_box_append(GTK_BOX(line), check);
    GtkWidget* text = box(GTK_ORIENTATION_VERTICAL, 2, NULL);
    /* The text column takes the spare width, which pushes the sizes to the right edge without a
       spacer. */
    gtk_widget_set_hexpand(text, TRUE);
    GtkWidget* name = box(GTK_ORIENTATION_HORIZONTAL, 10, NULL);
    gtk_box_append(GTK_BOX(name), wrapping(row->name, NULL));
    /* The longest class in kCards gives "badge protected", 15 characters and a terminator. A
       longer string would be cut by snprintf, and the badge would lose its colours. The fixed
       function splits the result into two classes. */
    char classes[64];
    snprintf(classes, sizeof classes, "badge %s", row->badgeClass);
    GtkWidget* badge = fixed(row->badge, classes);
    gtk_widget_set_valign(badge, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(name), badge);
    gtk_box_append(GTK_BOX(text), name);
    gtk_box_append(GTK_BOX(text), wrapping(row->summary, "muted"));
    gtk_box_append(GTK_BOX(line), text);
    gtk_box_append(GTK_BOX(line), sizes(row->sizes, NULL, row->under));
    GtkWidget* wrapped = box(GTK_ORIENTATION_VERTICAL, 0, NULL);
    gtk_box_append(GTK_BOX(wrapped), line);
    gtk_box_append(GTK_BOX(wrapped), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    return wrapped;
}

/* Stacks the title line, the rows and, where the card has one, the app-data line with its note.
   The title's check box starts unticked whatever the rows say. */
static GtkWidget* toolCard(const Card* data) {
    GtkWidget* card = box(GTK_ORIENTATION_VERTICAL, 3, "card");
    GtkWidget* top = box(GTK_ORIENTATION_HORIZONTAL, 10, NULL);
    gtk_box_append(GTK_BOX(top), gtk_check_button_new());
    gtk_box_append(GTK_BOX(top), tile(data->glyph));
    gtk_box_append(GTK_BOX(top), fixed(data->tool, "tool"));
    gtk_box_append(GTK_BOX(top), spacer());
    gtk_box_append(GTK_BOX(top), sizes(data->totals, "tool", "selected / all"));
    gtk_box_append(GTK_BOX(card), top);
    /* Ends at the first row without a name, or after both. Docker's card stops at i = 1, the
       Node.js card at i = 2. */
    for (int i = 0; i < 2 && data->rows[i].name != NULL; ++i) {
        gtk_box_append(GTK_BOX(card), rowLine(&data->rows[i]));
    }
    if (data->product != NULL) {
        GtkWidget* line = box(GTK_ORIENTATION_HORIZONTAL, 10, NULL);
        GtkWidget* product = label(data->product, "product");
        /* The label gets the spare width, so the button moves to the right edge, while its start
           alignment keeps the text at the left. */
        gtk_widget_set_hexpand(product, TRUE);
        gtk_box_append(GTK_BOX(line), product);
        GtkWidget* button = gtk_button_new();
        gtk_button_set_child(GTK_BUTTON(button), fixed("Clean\u2026", NULL));
        gtk_widget_set_sensitive(button, FALSE);
        gtk_box_append(GTK_BOX(line), button);
        gtk_box_append(GTK_BOX(card), line);
        gtk_box_append(GTK_BOX(card), wrapping("Separate uninstall-style cleanup of reviewed user "
                                               "data. Never part of Quick Clean.",
                                               "muted"));
    }
    return card;
}

/* Has the same title line as toolCard but no rows. The scanning texts are fixed: nothing here
   updates them. */
static GtkWidget* projectsCard(void) {
    GtkWidget* card = box(GTK_ORIENTATION_VERTICAL, 8, "card");
    GtkWidget* top = box(GTK_ORIENTATION_HORIZONTAL, 10, NULL);
    gtk_box_append(GTK_BOX(top), gtk_check_button_new());
    gtk_box_append(GTK_BOX(top), tile("\u25A4"));
    gtk_box_append(GTK_BOX(top), fixed("Project Artifacts", "tool"));
    gtk_box_append(GTK_BOX(top), spacer());
    gtk_box_append(GTK_BOX(top), sizes("Scanning\u2026", "tool", "selected / all"));
    gtk_box_append(GTK_BOX(card), top);
    gtk_box_append(GTK_BOX(card), label("Scanning projects\u2026", "muted product"));
    return card;
}

/* The spacer parts the totals on the left from the scanning text on the right. */
static GtkWidget* footer(void) {
    GtkWidget* line = box(GTK_ORIENTATION_HORIZONTAL, 6, "footer");
    gtk_box_append(GTK_BOX(line), fixed("\u2197", "muted"));
    gtk_box_append(GTK_BOX(line), fixed("Total saved: 0 bytes", "muted"));
    gtk_box_append(GTK_BOX(line), fixed("\u00B7", "muted"));
    gtk_box_append(GTK_BOX(line), fixed("72.4 GB free on disk", "muted"));
    gtk_box_append(GTK_BOX(line), spacer());
    gtk_box_append(GTK_BOX(line), fixed("Scanning projects\u2026", "muted"));
    return line;
}

/* With --idle it stays up after its first paint. */
static int idle = 0;

enum { kTickMs = 50 };
static const gint64 kLoggedPassUs = 5000;

/* Stays NULL without --idle, and activate tests it to decide whether to start the heartbeat. It is
   opened in main before the application runs and closed there after the loop has ended. */
static FILE* heartbeat = NULL;
/* Zero means no tick has come yet, so there is no gap to report. */
static gint64 lastTick = 0;
static gint64 largestGap = 0;
/* The poll function that timedPoll replaced and still calls to do the real waiting. */
static GPollFunc glibPoll = NULL;
/* When the latest poll returned, or zero before the first one has. */
static gint64 passStarted = 0;

/* Stands in for the main loop's poll. The time from one poll's return to the next one's start is
   what the loop spent on its own work, and the wait itself is left out. A return at 1000000 and a
   next call at 1007200 log "pass_us 7200 end_us 1007200", while a pass of 4999 logs nothing. */
static gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    gint64 entered = g_get_monotonic_time();
    if (passStarted != 0 && entered - passStarted >= kLoggedPassUs) {
        fprintf(heartbeat, "pass_us %lld end_us %lld\n", (long long)(entered - passStarted),
                (long long)entered);
        /* Written out at once, so that a reader sees each line as it happens and it is not held in
           the buffer. */
        fflush(heartbeat);
    }
    gint result = glibPoll(fds, count, timeout);
    passStarted = g_get_monotonic_time();
    return result;
}

/* The first call only records its time. After that, ticks at 1000000 and 1080000 give a gap of
   80000 instead of the nominal 50000, meaning the loop came about 30 ms late. */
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

static void startHeartbeat(void) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, kTickMs, tick, NULL, NULL);
    /* The old function must be read before it is replaced. In the other order glibPoll would be
       timedPoll itself, which would then call itself without end. NULL stands for the default
       context, the one the application runs on. */
    glibPoll = g_main_context_get_poll_func(NULL);
    g_main_context_set_poll_func(NULL, timedPoll);
}

/* Makes g_application_run return, so main goes on to close the heartbeat file. */
static gboolean stop(gpointer application) {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_REMOVE;
}

/* The children of every row are centred on its line, as the program's are. */
static void centreRows(GtkWidget* widget) {
    /* The type check comes first because only a box may be asked for its orientation here. */
    int row = GTK_IS_BOX(widget) &&
              gtk_orientable_get_orientation(GTK_ORIENTABLE(widget)) == GTK_ORIENTATION_HORIZONTAL;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != NULL;
         child = gtk_widget_get_next_sibling(child)) {
        /* Fill is the default, so a child with an alignment chosen on purpose, such as the
           header's button column, is left alone. */
        if (row && gtk_widget_get_valign(child) == GTK_ALIGN_FILL) {
            gtk_widget_set_valign(child, GTK_ALIGN_CENTER);
        }
        centreRows(child);
    }
}

/* Runs at the end of a frame. The wall clock is read first, so the work of reporting does not
   count towards it. With a start of 500000 ms and a reading of 500250 ms it prints "first paint
   250ms". */
static void painted(GdkFrameClock* clock, gpointer application) {
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    double nowMs = (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
    struct timespec cpu;
    /* Counts the calling thread alone. Signals of the frame clock arrive on the main thread, so
       time spent on other threads is not in it. */
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    printf("first paint %.0fms\n", nowMs - startMilliseconds());
    printf("main thread cpu %.0fms\n", (double)cpu.tv_sec * 1000.0 + (double)cpu.tv_nsec / 1e6);
    /* Needed when the output is a pipe or a file, where an idle window would otherwise hold the
       two lines back until it exits. */
    fflush(stdout);
    /* Matches on both the function and the data, so application must be the same pointer that
       realized connected. Without this an idle window would print again after each later frame. */
    g_signal_handlers_disconnect_by_func(clock, painted, application);
    if (!idle) {
        g_application_quit(G_APPLICATION(application));
    }
}

/* The window has a frame clock only once it is realized, so painted cannot be connected while
   activate is still building the window. */
static void realized(GtkWidget* window, gpointer application) {
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(painted),
                     application);
}

/* The heartbeat starts first, so that building the window counts as part of its timing, and the
   stylesheet is in place before any widget exists. */
static void activate(GtkApplication* application, gpointer unused) {
    (void)unused;
    if (heartbeat != NULL) {
        startHeartbeat();
    }
    /* The program's windows are dark, as is its theme. */
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, NULL);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kStylesheet, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    /* The display holds its own reference to the provider, so this one can go. */
    g_object_unref(provider);

    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Equivalent frame");
    gtk_window_set_default_size(GTK_WINDOW(window), 740, 900);
    GtkWidget* page = box(GTK_ORIENTATION_VERTICAL, 0, "page");
    gtk_box_append(GTK_BOX(page), header());
    GtkWidget* sections = box(GTK_ORIENTATION_VERTICAL, 16, NULL);
    gtk_widget_set_margin_start(sections, 16);
    gtk_widget_set_margin_end(sections, 16);
    gtk_widget_set_margin_top(sections, 16);
    gtk_widget_set_margin_bottom(sections, 16);
    gtk_box_append(GTK_BOX(sections), leaders());
    for (size_t i = 0; i < G_N_ELEMENTS(kCards); ++i) {
        gtk_box_append(GTK_BOX(sections), toolCard(&kCards[i]));
    }
    gtk_box_append(GTK_BOX(sections), projectsCard());
    GtkWidget* scroll = gtk_scrolled_window_new();
    /* With no sideways scrolling the sections must fit the window's width, which is what makes
       long summaries wrap. */
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), sections);
    /* The scrolled part takes the height left over, which keeps the footer at the bottom of the
       window. */
    gtk_widget_set_vexpand(scroll, TRUE);
    gtk_box_append(GTK_BOX(page), scroll);
    gtk_box_append(GTK_BOX(page), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_box_append(GTK_BOX(page), footer());
    /* Walks the children that exist now, so it has to come after the last append. A row added
       later would not be centred. */
    centreRows(page);
    gtk_window_set_child(GTK_WINDOW(window), page);
    /* Must be connected before the window is presented, because presenting realizes it. A missed
       signal would mean no timing lines and, without --idle, no end to the run. */
    g_signal_connect(window, "realize", G_CALLBACK(realized), application);
    gtk_window_present(GTK_WINDOW(window));
}

/* Returns 2 for wrong arguments, 1 when the heartbeat file cannot be opened, and otherwise the
   application's own status. */
int main(int argc, char** argv) {
    GtkApplication* application =
        gtk_application_new("app.quorvel.BenchEquivalentFrame", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(activate), NULL);
    if (argc == 3 && strcmp(argv[1], "--idle") == 0) {
        idle = 1;
        int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        heartbeat = fd >= 0 ? fdopen(fd, "w") : NULL;
        if (heartbeat == NULL) {
            fprintf(stderr, "cannot open %s\n", argv[2]);
            return 1;
        }
        /* Delivered from the main loop and not inside a signal handler, so stop may call into GTK.
           Without --idle the signals keep their default effect. */
        g_unix_signal_add(SIGTERM, stop, application);
        g_unix_signal_add(SIGINT, stop, application);
    } else if (argc != 1) {
        fprintf(stderr, "usage: %s [--idle HEARTBEAT]\n", argv[0]);
        return 2;
    }
    /* The arguments are already dealt with and are not passed on, since GApplication would reject
       --idle as an unknown option. */
    int status = g_application_run(G_APPLICATION(application), 0, NULL);
    g_object_unref(application);
    if (heartbeat != NULL) {
        fclose(heartbeat);
    }
    return status;
}
