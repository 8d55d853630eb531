#!/bin/sh
# Runs as root through pkexec for the desktop program and the scanner: empties
# the APT download cache and removes disabled Snap revisions, one request per
# argument, all under one authorization. Any local process can start it with
# any arguments, so every argument is checked here again and only the fixed
# commands below ever run; no argument ever becomes part of a shell string.
#
# Requests:  apt.downloads
#            snap.disabled.<name>.<revision>:<bytes>
# Replies on standard output, one line per request, in request order:
#            RESULT<TAB><id><TAB>OK|FAILED<TAB><message>
# <id> is the request without ":<bytes>"; a message never holds a tab or a line
# break. Everything the tools print goes to standard error. The exit status is
# 0 once every request was answered.

set -u
umask 022
PATH=/usr/sbin:/usr/bin:/sbin:/bin
LC_ALL=C
export PATH LC_ALL
exec 3>&2

AWK=/usr/bin/awk
# The tools that run as root. Tests run a copy made at build time in which
# this one line names their fake tools instead (root-script-test-copy.cmake).
tools=/usr/bin
APT_GET=$tools/apt-get
SNAP=$tools/snap

result() {
  printf 'RESULT\t%s\t%s\t%s\n' "$1" "$2" "$3"
}

# First non-blank line of $1, with tabs and carriage returns made spaces.
first_line() {
  printf '%s\n' "$1" | "$AWK" 'NF { gsub(/[\t\r]/, " "); print; exit }'
}

# Reason for a failed tool run: its first error line, else its exit status.
failure_text() {
  line=$(first_line "$2")
  if [ -n "$line" ]; then
    printf '%s' "$line"
  else
    printf '%s exited with status %s.' "$1" "$3"
  fi
}

clean_apt() {
  if [ ! -x "$APT_GET" ]; then
    result apt.downloads FAILED "apt-get is not installed."
    return
  fi
  if errors=$("$APT_GET" clean 2>&1 1>&3); then
    result apt.downloads OK "APT download cache emptied."
  else
    status=$?
    result apt.downloads FAILED "apt-get clean failed: $(failure_text apt-get "$errors" "$status")"
  fi
}

# Succeeds when `snap list --all` shows revision $2 of snap $1 as disabled;
# returns 2 when the listing itself failed (its error text in $errors).
revision_is_disabled() {
  listing=$("$SNAP" list --all 2>&3)
  status=$?
  if [ "$status" -ne 0 ]; then
    errors="snap list exited with status $status."
    return 2
  fi
  # shellcheck disable=SC2016 # awk program, not shell
  printf '%s\n' "$listing" | "$AWK" -v name="$1" -v revision="$2" '
    NF >= 6 && ($1 "") == (name "") && ($3 "") == (revision "") {
      count = split($NF, notes, ",")
      for (i = 1; i <= count; i++) if (notes[i] == "disabled") found = 1
    }
    END { exit found ? 0 : 1 }'
}

remove_snap_revision() {
  id=$1 name=$2 revision=$3
  if [ ! -x "$SNAP" ]; then
    result "$id" FAILED "snap is not installed."
    return
  fi
  revision_is_disabled "$name" "$revision"
  case $? in
    0) ;;
    2)
      result "$id" FAILED "Could not list the installed snaps: $errors"
      return
      ;;
    *)
      result "$id" FAILED "Revision $revision of $name is not a disabled revision; nothing was removed."
      return
      ;;
  esac
  if errors=$("$SNAP" remove --revision="$revision" -- "$name" 2>&1 1>&3); then
    result "$id" OK "Removed revision $revision of $name."
  else
    status=$?
    result "$id" FAILED "snap remove failed: $(failure_text snap "$errors" "$status")"
  fi
}

# A request that is no valid one is still answered when its id part is plain
# text, so the caller learns why; anything else is only reported on stderr.
refuse() {
  id=${1%%:*}
  case $id in
    '' | *[!A-Za-z0-9._-]*)
      echo "privileged-clean: refused a malformed request" >&2
      ;;
    *)
      result "$id" FAILED "Not a valid cleanup request; nothing was done."
      ;;
  esac
}

handle() {
  request=$1
  if [ "$request" = apt.downloads ]; then
    clean_apt
    return
  fi
  case $request in
    snap.disabled.*:*) ;;
    *)
      refuse "$request"
      return
      ;;
  esac
  id=${request%%:*}
  bytes=${request#*:}
  rest=${id#snap.disabled.}
  name=${rest%%.*}
  revision=${rest#*.}
  if [ "$rest" = "$name" ] || [ -z "$name" ] || [ -z "$revision" ] || [ -z "$bytes" ]; then
    refuse "$request"
    return
  fi
  case $name in *[!a-z0-9_-]*)
    refuse "$request"
    return
    ;;
  esac
  case $revision$bytes in *[!0-9]*)
    refuse "$request"
    return
    ;;
  esac
  remove_snap_revision "$id" "$name" "$revision"
}

if [ $# -eq 0 ]; then
  echo "usage: privileged-clean.sh apt.downloads | snap.disabled.<name>.<revision>:<bytes> ..." >&2
  exit 2
fi

for request in "$@"; do
  handle "$request"
done
exit 0
