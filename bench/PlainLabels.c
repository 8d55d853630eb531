/* The yardstick of the desktop program's first frame: a plain GTK 4
 * application whose window shows 300 labels in a scroll area, at the main
 * window's default size. It prints the milliseconds from its process start
 * (as /proc/self/stat gives it, on CLOCK_BOOTTIME, as the program's own
 * timing line counts) to the end of its first painted frame, then quits. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double startMilliseconds(void) {
    char text[4096];
    FILE* stat = fopen("/proc/self/stat", "r");
    size_t length = stat != NULL ? fread(text, 1, sizeof text - 1, stat) : 0;
    if (stat != NULL) {
        fclose(stat);
    }
    text[length] = '\0';
    /* Fields are counted after the command name's ")": the state is the
     * third, the start time the 22nd. */
    char* field = strrchr(text, ')');
    unsigned long long ticks = 0;
    for (int index = 3; field != NULL && index <= 22; ++index) {
        field = strchr(field + 1, ' ');
        if (index == 22 && field != NULL) {
            ticks = strtoull(field + 1, NULL, 10);
        }
    }
    return (double)ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

static void painted(GdkFrameClock* clock, gpointer application) {
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    double nowMs = (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
    printf("first paint %.0fms\n", nowMs - startMilliseconds());
    fflush(stdout);
    g_signal_handlers_disconnect_by_func(clock, painted, application);
    g_application_quit(G_APPLICATION(application));
}

static void realized(GtkWidget* window, gpointer application) {
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(painted),
                     application);
}

static void activate(GtkApplication* application, gpointer unused) {
    (void)unused;
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 740, 900);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    for (int i = 0; i < 300; ++i) {
        char text[64];
        snprintf(text, sizeof text, "Label %d of the plain program", i + 1);
        gtk_box_append(GTK_BOX(box), gtk_label_new(text));
    }
    GtkWidget* scroll = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), box);
    gtk_window_set_child(GTK_WINDOW(window), scroll);
    g_signal_connect(window, "realize", G_CALLBACK(realized), application);
    gtk_window_present(GTK_WINDOW(window));
}

int main(void) {
    GtkApplication* application =
        gtk_application_new("app.quorvel.BenchPlainLabels", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(activate), NULL);
    int status = g_application_run(G_APPLICATION(application), 0, NULL);
    g_object_unref(application);
    return status;
}
