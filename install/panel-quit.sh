#!/bin/sh
# "Quit Quorvel" from the status-area indicator: the indicator ends itself; this
# asks the desktop program of the session, when it runs, to quit through its
# own "quit" action on the session bus. Background scans and Smart Triggers
# are left as the user set them. Nothing running is not an error.
gdbus=/usr/bin/gdbus
[ -x "$gdbus" ] || exit 0
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exit 0
"$gdbus" call --session --timeout 5 --dest app.quorvel.Linux \
  --object-path /app/quorvel/Linux --method org.gtk.Actions.Activate \
  quit '[]' '{}' >/dev/null 2>&1
exit 0
