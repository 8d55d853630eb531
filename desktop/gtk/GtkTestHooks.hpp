#pragma once

#include <gtk/gtk.h>

namespace quorvel::gtk {

// What the desktop program's tests drive its windows by, in the test build
// of the program only (QuorvelLinuxDesktop-test); the installed program never
// calls this, so nothing from outside can press its buttons. Adds two
// actions to the application:
// - "test-press" (s): clicks the first shown button whose label is the text
//   (with a final "*": begins with the text before it);
// - "test-type" ((ss)): sets the text of the first shown text field whose
//   placeholder is the first text to the second.
// Each appends one line to the file QUORVEL_DESKTOP_TEST_LOG names:
// "press <label> clicked|insensitive|missing", "type <placeholder> set|missing".
void installTestHooks(GtkApplication* application);

}  // namespace quorvel::gtk
