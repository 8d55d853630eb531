#!/bin/sh
# Starts the desktop program again after an update: waits until the process
# that asked for the restart (the program itself, which exits right after
# starting this script) has gone, then runs the install's run.sh found beside
# this script.
#
# Usage: update-restart.sh <process id>
# Exits 2 for a malformed process id, 1 when the process is still running
# after 30 seconds (no second copy is started); otherwise it becomes run.sh.

set -u
PATH=/usr/bin:/bin
export PATH

if [ $# -ne 1 ]; then
  echo "usage: update-restart.sh <process id>" >&2
  exit 2
fi
pid=$1
case $pid in
  '' | 0* | *[!0-9]*)
    echo "update-restart.sh: not a process id" >&2
    exit 2
    ;;
esac
if [ ${#pid} -gt 10 ]; then
  echo "update-restart.sh: not a process id" >&2
  exit 2
fi

here=$(dirname -- "$(readlink -f -- "$0")")

waited=0
while kill -0 "$pid" 2>/dev/null; do
  if [ $waited -ge 300 ]; then
    echo "update-restart.sh: process $pid is still running; not restarting" >&2
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done

exec "$here/run.sh"
