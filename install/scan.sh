#!/bin/sh
# Runs the scanner of this install with the caller's arguments. Standard input
# and output pass straight through (the tray writes the Quick Clean
# confirmation and reads the records); the exit status is the scanner's.
here=$(dirname -- "$(readlink -f -- "$0")") || exit 1
exec "$here/bin/quorvel-scan" "$@"
