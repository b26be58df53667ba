#!/usr/bin/env bash
# Scale of whole runs of NvLMInstru.exe against the loopback HTTPS service:
#   tools/bench/run_scale_bench.sh [rounds, default 3]
# Backlogs of 10, 100 and 1,000 events against a bare WinINet loop making the
# same requests; prints times, peak private bytes and their ratios. It starts
# and stops the prefix's wineserver and the service, so run it alone.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/service_bench.sh"
bench_service_up run_scale_bench
# Tests leave log.ini files behind that set the log levels of the program and
# of the library (five library records a call instead of one): measure the
# shipped defaults.
rm -f "$NV_BUILD_DIR"/wineprefix/drive_c/ProgramData/Norvane/NVLOGS/*/NvLMInstru/log.ini
"$root/tools/wine/run.sh" "$NV_BUILD_DIR/bin/run_scale_bench.exe" "${1:-3}"
