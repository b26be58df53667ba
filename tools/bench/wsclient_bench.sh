#!/usr/bin/env bash
# Benchmark of the web-service client library against the loopback HTTPS
# SOAP service: ./tools/bench/wsclient_bench.sh [calls per figure, default 100]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/service_bench.sh"
bench_service_up wsclient_bench NvInstru
"$root/tools/wine/run.sh" "$NV_BUILD_DIR/bin/wsclient_bench.exe" "${1:-100}"
