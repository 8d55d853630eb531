#pragma once

#include <gtk/gtk.h>

namespace quorvel::gtk {

// What the desktop program's tests drive its windows by, in the test build
// of the program only (QuorvelLinuxDesktop-test); the installed program never
// calls this, so nothing from outside can press its buttons. Adds these
// actions to the application:
// - "test-press" (s): clicks the first shown button whose label is the text
//   (with a final "*": begins with the text before it);
// - "test-press-in" ((ss)): the same within the first shown window (or
//   sheet) showing a text matching the first text, for a label that several
//   windows show;
// - "test-sensitive" (s): tells whether that button takes presses, without
//   pressing it;
// - "test-focus" (s): gives that button the keyboard focus, for a key the
//   test sends through the display to press it as the user would;
// - "test-type" ((ss)): sets the text of the first shown text field whose
//   placeholder is the first text to the second;
// - "test-toggle" (s): flips the first shown switch whose row is named the
//   text, or the first shown check box labelled with it;
// - "test-texts" (s): reads the first shown window (or sheet) that shows a
//   text matching as for "test-press";
// - "test-styles" (s, unused): counts the style providers the program made,
//   put on the display and put on single widgets so far, and the widgets
//   given each class's own provider.
// Each appends to the file QUORVEL_DESKTOP_TEST_LOG names:
// "press <label> clicked|insensitive|missing", "sensitive <label>
// yes|no|missing", "focus <label> taken|refused|missing",
// "type <placeholder> set|missing",
// "toggle <name> on|off|insensitive|missing" (on or off: the new state),
// "texts <text> missing", or "texts <text> found <n>" and then that window's
// n shown texts in widget order, a "text <t>" line each, or "styles made <n>
// display <n> widgets <n> classes <class>:<n>…" (by class name). A line
// break inside a label or text is written as "\n". This file is linked into
// that program alone, never into a library.
void installTestHooks(GtkApplication* application);

}  // namespace quorvel::gtk
