#!/usr/bin/env bash
# Benchmark of the web-service client library against the loopback HTTPS
# SOAP service: ./tools/bench/wsclient_bench.sh [calls per figure, default 100]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NV_BUILD_DIR="${NV_BUILD_DIR:-$root/build}"
[ -f "$NV_BUILD_DIR/CMakeCache.txt" ] || "$root/dev.sh" build >/dev/null
cmake --build "$NV_BUILD_DIR" --target wsclient_bench NvInstru >/dev/null
. "$root/tools/bench/loopback_service.sh"
"$root/tools/wine/run.sh" "$NV_BUILD_DIR/bin/wsclient_bench.exe" "${1:-100}"
