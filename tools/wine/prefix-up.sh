#!/usr/bin/env bash
# Creates the build tree's prefix when it is missing and starts one persistent
# wineserver for it, so each test process starts in ~0.07 s instead of ~3 s.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
mkdir -p "$NV_BUILD_DIR"
exec 9>"$NV_BUILD_DIR/.wineprefix.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE64" wineboot -i >"$NV_BUILD_DIR/wineboot.log" 2>&1 9>&- || {
    cat "$NV_BUILD_DIR/wineboot.log" >&2; exit 1; }
  "$WINESERVER" -w
fi
# -p keeps the server alive between processes (a second call finds it
# running and leaves it); it daemonizes by itself. One trivial process then
# makes sure the server answers before the first test starts.
# The lock descriptor is closed for both: a daemonized server holding it would
# make every later call wait forever.
# A server that is already running (an earlier run's, or one a developer
# started) makes -p exit with 2: that server is as good as a new one.
"$WINESERVER" -p >/dev/null 2>&1 </dev/null 9>&- || true
"$WINE64" cmd /c exit >/dev/null 2>&1 </dev/null 9>&- || {
  echo "prefix-up: the prefix's wineserver does not answer" >&2; exit 1; }
