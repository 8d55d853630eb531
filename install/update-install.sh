#!/bin/sh
# Runs as root through pkexec for the desktop program: installs a Quorvel
# Debian package that the program downloaded and checked against the signed
# release feed. Any local process can start it with any arguments, so every
# argument is checked here again, the package is read once without following
# links into a private folder of root's, and only that copy, checked once
# more, is ever installed. No argument ever becomes part of a shell string.
#
# Usage: update-install.sh <package> <sha256> <version> <architecture>
#   <package>       /tmp/quorvel-linux-update.<UUID>/quorvel-linux_<version>_<architecture>.deb
#                   (<UUID> in upper case, as the program names its staging folders)
#   <sha256>        the package's SHA-256 digest, 64 hexadecimal digits, either case
#   <version>       a digit, then digits, ASCII letters and . + : ~ - (at most 128)
#   <architecture>  amd64 or arm64
#
# Exits 0 only when dpkg shows <version> of quorvel-linux installed. Every
# failure exits non-zero with one line for the user first on standard error;
# what the tools print goes to standard error after it.

set -u
umask 077
PATH=/usr/sbin:/usr/bin:/sbin:/bin
LC_ALL=C
export PATH LC_ALL

PACKAGE_NAME=quorvel-linux
STAGING_PREFIX=/tmp/quorvel-linux-update.
MAX_BYTES=1500000000

# The tools that run as root. Tests run a copy made at build time in which
# this one line names their fake tools instead (root-script-test-copy.cmake).
tools=/usr/bin
DPKG=$tools/dpkg
DPKG_DEB=$tools/dpkg-deb
DPKG_QUERY=$tools/dpkg-query
SHA256SUM=$tools/sha256sum

work=
cleanup() {
  if [ -n "$work" ]; then
    rm -rf -- "$work"
  fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  printf '%s\n' "$1" >&2
  exit 1
}

refuse() {
  printf 'Not a valid update request (%s); nothing was installed.\n' "$1" >&2
  exit 2
}

# --- Arguments -----------------------------------------------------------------

[ $# -eq 4 ] || refuse "four arguments expected"
package=$1
digest=$2
version=$3
architecture=$4

case $architecture in
  amd64 | arm64) ;;
  *) refuse "architecture" ;;
esac

[ ${#digest} -eq 64 ] || refuse "digest"
case $digest in
  *[!0-9A-Fa-f]*) refuse "digest" ;;
esac

[ ${#version} -ge 1 ] && [ ${#version} -le 128 ] || refuse "version"
case $version in
  [0-9]*) ;;
  *) refuse "version" ;;
esac
case $version in
  *[!0-9A-Za-z.+:~-]*) refuse "version" ;;
esac

# The whole path is rebuilt from checked pieces, so nothing else can pass.
folder=${package%/*}
uuid=${folder#"$STAGING_PREFIX"}
H='[0-9A-F]'
case $uuid in
  $H$H$H$H$H$H$H$H-$H$H$H$H-$H$H$H$H-$H$H$H$H-$H$H$H$H$H$H$H$H$H$H$H$H) ;;
  *) refuse "package path" ;;
esac
[ "$package" = "$STAGING_PREFIX$uuid/${PACKAGE_NAME}_${version}_${architecture}.deb" ] ||
  refuse "package path"

# --- A private copy --------------------------------------------------------------

# Nothing on the way may be a link: not the staging folder, not the file.
if [ ! -d "$folder" ] || [ -L "$folder" ] || [ ! -f "$package" ] || [ -L "$package" ]; then
  fail "The downloaded package is missing; nothing was installed."
fi
resolved=$(readlink -f -- "$package") || resolved=
[ "$resolved" = "$package" ] || fail "The downloaded package is missing; nothing was installed."

work=$(mktemp -d /tmp/quorvel-update-install.XXXXXXXXXX) || {
  work=
  fail "No private folder for the package could be made; nothing was installed."
}
if [ -L "$work" ] || [ "$(stat -c '%u %a' -- "$work")" != "$(id -u) 700" ]; then
  fail "No private folder for the package could be made; nothing was installed."
fi
copy=$work/${PACKAGE_NAME}_${version}_${architecture}.deb

# nofollow: the file is opened only if it is still no link; nonblock: a FIFO
# swapped in cannot stall the copy; the count caps what a device could send.
if ! dd if="$package" of="$copy" iflag=nofollow,nonblock,count_bytes oflag=nofollow conv=excl \
  bs=1048576 count=$MAX_BYTES status=none; then
  fail "The downloaded package could not be read; nothing was installed."
fi
[ -f "$copy" ] && [ ! -L "$copy" ] || fail "The downloaded package could not be read; nothing was installed."
size=$(stat -c %s -- "$copy") || fail "The downloaded package could not be read; nothing was installed."
if [ "$size" -lt 1 ] || [ "$size" -ge $MAX_BYTES ]; then
  fail "The download did not match the signed release. Nothing was installed."
fi

# --- The copy is the release -------------------------------------------------------

lower() {
  printf '%s' "$1" | tr 'A-F' 'a-f'
}

sums=$("$SHA256SUM" -- "$copy") || fail "The package digest could not be computed; nothing was installed."
actual=${sums%% *}
[ "$(lower "$actual")" = "$(lower "$digest")" ] ||
  fail "The download did not match the signed release. Nothing was installed."

field() {
  "$DPKG_DEB" --field "$copy" "$1" 2>/dev/null
}
[ "$(field Package)" = "$PACKAGE_NAME" ] ||
  fail "The download is not a Quorvel package. Nothing was installed."
[ "$(field Version)" = "$version" ] ||
  fail "The download did not match the signed release. Nothing was installed."
[ "$(field Architecture)" = "$architecture" ] ||
  fail "The package is for another architecture. Nothing was installed."

# --- Installation --------------------------------------------------------------------

log=$work/dpkg.log
"$DPKG" -i "$copy" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  printf 'dpkg could not install the package (exit status %s). Nothing was installed.\n' "$status" >&2
  cat "$log" >&2
  exit 1
fi

installed=$("$DPKG_QUERY" -W -f='${Status} ${Version}' "$PACKAGE_NAME" 2>/dev/null) || installed=
if [ "$installed" != "install ok installed $version" ]; then
  echo "The package was not installed. The current version remains available." >&2
  cat "$log" >&2
  exit 1
fi
exit 0
