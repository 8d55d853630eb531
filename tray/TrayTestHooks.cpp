/*
 * Lets environment variables answer dialogs and shorten the tray's timers. A dialog's answer is
 * stored on the dialog and delivered later from the main loop by a one-shot timer, which holds its
 * own reference; the timer intervals are overwritten directly in the TrayState, so that has to
 * happen before they are used to start timers.
 */
#include "TrayTestHooks.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "TrayProtocol.hpp"
#include "platform/glib/GRef.hpp"

namespace quorvel::tray {
namespace {

constexpr const char* kResponseKey = "quorvel-test-response";

// Takes the reference the timer was given.
gboolean dialog_hook_fire(gpointer data) {
    auto dialog = glib::GRef<GtkDialog>::adopt(static_cast<GtkDialog*>(data));
    int response = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog.get()), kResponseKey));
    // A dialog already hidden by then gets no second answer.
    if (gtk_widget_get_visible(GTK_WIDGET(dialog.get()))) {
        gtk_dialog_response(dialog.get(), response);
    }
    return G_SOURCE_REMOVE;
}

void read_seconds(const char* name, guint* seconds) {
    // An unset variable arrives as nullptr and reads as 0, which leaves the default interval
    // alone.
    std::int64_t value = parse_bytes(std::getenv(name));
    if (value >= 1) {
        *seconds = static_cast<guint>(std::min<std::int64_t>(value, G_MAXUINT));
    }
}

}  // namespace

void apply_dialog_test_hook(GtkDialog* dialog, int acceptResponse) {
    const char* hook = std::getenv("QUORVEL_TRAY_TEST_DIALOG_RESPONSE");
    if (hook == nullptr) {
        return;
    }
    std::string_view value(hook);
    guint delayMs = 0;
    // "accept@250" splits into the answer "accept" and a delay of 250 ms. The delay is capped at
    // 60000, and an unreadable one becomes 0.
    if (std::size_t at = value.find('@'); at != std::string_view::npos) {
        std::string delay(value.substr(at + 1));
        delayMs = static_cast<guint>(std::min<std::int64_t>(parse_bytes(delay.c_str()), 60000));
        value = value.substr(0, at);
    }
    int response;
    if (value == "accept") {
        response = acceptResponse;
    } else if (value == "cancel") {
        response = GTK_RESPONSE_CANCEL;
    } else {
        return;
    }
    g_object_set_data(G_OBJECT(dialog), kResponseKey, GINT_TO_POINTER(response));
    g_timeout_add(delayMs, dialog_hook_fire, g_object_ref(dialog));
}

void apply_timer_test_hooks(TrayState* state) {
    read_seconds("QUORVEL_TRAY_TEST_LAUNCHER_CHECK_SECONDS", &state->launcherCheckSeconds);
    read_seconds("QUORVEL_TRAY_TEST_REFRESH_SECONDS", &state->refreshSeconds);
}

}  // namespace quorvel::tray
