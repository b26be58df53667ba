#!/usr/bin/env bash
# Builds and runs the file-log benchmark under Wine:
#   tools/bench/log_bench.sh [records] [rounds]
# Prints per-record times of the file log and of a bare open/append/close of
# the same bytes, and their ratio (target: at most 1.5).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NV_BUILD_DIR="${NV_BUILD_DIR:-$root/build}"
if [ ! -f "$NV_BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$NV_BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$NV_BUILD_DIR" --target log_bench
exec "$root/tools/wine/run.sh" "$NV_BUILD_DIR/bin/log_bench.exe" "${1:-2000}" "${2:-3}"
