#!/usr/bin/env bash
# Scale of whole runs of NvLMInstru.exe against the loopback HTTPS service:
#   tools/bench/run_scale_bench.sh [rounds, default 3]
# Backlogs of 10, 100 and 1,000 events against a bare WinINet loop making the
# same requests; prints times, peak private bytes and their ratios. It starts
# and stops the prefix's wineserver and the service, so run it alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NV_BUILD_DIR="${NV_BUILD_DIR:-$root/build}"
[ -f "$NV_BUILD_DIR/CMakeCache.txt" ] || "$root/dev.sh" build >/dev/null
cmake --build "$NV_BUILD_DIR" --target run_scale_bench >/dev/null
. "$root/tools/bench/loopback_service.sh"
"$root/tools/wine/run.sh" "$NV_BUILD_DIR/bin/run_scale_bench.exe" "${1:-3}"
