#!/usr/bin/env bash
# Stops the loopback SOAP service started by service-up.sh.
set -euo pipefail
: "${NV_BUILD_DIR:?NV_BUILD_DIR must name the build tree}"
pidfile="$NV_BUILD_DIR/wsclient_service/service.pid"
[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
kill "$pid" 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
rm -f "$pidfile"
