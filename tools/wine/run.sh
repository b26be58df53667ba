#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's prefix. CTest uses it
# as the cross-compiling emulator; the build tree is the parent of the
# program's folder chain that holds CMakeCache.txt.
set -euo pipefail
if [ -z "${NV_BUILD_DIR:-}" ]; then
  d=$(cd "$(dirname "$1")" && pwd)
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  [ -f "$d/CMakeCache.txt" ] || { echo "run.sh: no build tree above $1" >&2; exit 2; }
  export NV_BUILD_DIR="$d"
fi
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
[ -f "$WINEPREFIX/system.reg" ] || "$(dirname "${BASH_SOURCE[0]}")/prefix-up.sh" >/dev/null
exec "$WINE64" "$@"
