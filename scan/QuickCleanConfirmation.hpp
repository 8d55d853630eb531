// The confirmation lines of a Quick Clean run. The tray writes exactly one of
// them (followed by a line feed) to the scanner's standard input after the user
// confirmed; the scanner cleans only when the line matches the mode it was given.
// Shared by quorvel-scan and quorvel-tray; C-compatible so both can include it.
#ifndef QUORVEL_QUICK_CLEAN_CONFIRMATION_HPP
#define QUORVEL_QUICK_CLEAN_CONFIRMATION_HPP

#define QUORVEL_QUICK_CLEAN_CONFIRM_TRASH "QUORVEL-QUICK-CLEAN-CONFIRMED trash"
#define QUORVEL_QUICK_CLEAN_CONFIRM_PERMANENT "QUORVEL-QUICK-CLEAN-CONFIRMED permanent"

#endif
