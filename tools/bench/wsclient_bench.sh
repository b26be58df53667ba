#!/usr/bin/env bash
# Benchmark of the web-service client library against the loopback HTTPS
# SOAP service: ./tools/bench/wsclient_bench.sh [calls per figure, default 100]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NV_BUILD_DIR="${NV_BUILD_DIR:-$root/build}"
[ -f "$NV_BUILD_DIR/CMakeCache.txt" ] || "$root/dev.sh" build >/dev/null
cmake --build "$NV_BUILD_DIR" --target wsclient_bench NvInstru >/dev/null
cleanup() {
  "$root/tests/wsclient/service/service-down.sh" || true
  "$root/tools/wine/prefix-down.sh" >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$root/tools/wine/prefix-up.sh"
"$root/tests/wsclient/service/service-up.sh"
"$root/tools/wine/run.sh" "$NV_BUILD_DIR/bin/wsclient_bench.exe" "${1:-100}"
