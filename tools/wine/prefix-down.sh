#!/usr/bin/env bash
# Stops the persistent wineserver of the build tree's prefix.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w 2>/dev/null || true
