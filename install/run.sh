#!/bin/sh
# Starts the desktop program of this install with its assets (tool icons) and
# the caller's arguments; the autostart entry points here.
here=$(dirname -- "$(readlink -f -- "$0")") || exit 1
QUORVEL_ASSET_DIR=$here/assets
export QUORVEL_ASSET_DIR
exec "$here/bin/QuorvelLinuxDesktop" "$@"
