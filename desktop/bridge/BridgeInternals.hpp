#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

// State and helpers the bridge's files share (main thread only).
namespace quorvel::bridge {

// GLib's default application when it is a GtkApplication, else null.
GtkApplication* defaultGtkApplication();
// The first window of the application's list with exactly this title.
GtkWindow* windowTitled(std::string_view title);

// The open heartbeat log, or null.
std::FILE* heartbeatFile();

// How the walker keys one button by its label text.
struct ButtonKeying {
    const char* cssClass = nullptr;         // class to add, or null when no row matched
    const char* accessibleLabel = nullptr;  // name to give, or null to leave it
    bool clean = false;  // the clean button: the bin glyph first, or "Cleaning…"
};
ButtonKeying keyButton(std::string_view label, bool inHistoryWindow);

// The control stylesheet as one line.
const char* controlStylesheet();

// The folder chooser now showing, for tests; null when none.
GtkNativeDialog* pendingFolderChooser();

}  // namespace quorvel::bridge
