#!/usr/bin/env bash
# Whole runs whose Internet check really probes. The check looks up the update
# service's keep-alive host name, and no test may ask a name server outside
# this machine: the test program runs in a mount namespace of its own whose
# /etc/hosts answers that name with 127.0.0.1 (which the check counts as
# unresolved, so it probes the cached "PingIp" instead). Wine programs look
# names up in their own process, so the namespace covers the program that the
# test starts. Where no namespace or mount can be had, the tests that need the
# names skip themselves (NV_LOOPBACK_NAMES unset).
# usage: loopback-names-run.sh <tests.exe> [gtest arguments...]
set -euo pipefail
tests_exe=$1
shift
run="$(cd "$(dirname "$0")/../../tools/wine" && pwd)/run.sh"
# Under Wine the system proxy setting may come from the environment: none.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
{ cat /etc/hosts; echo "127.0.0.1 keepalive.norvane.com"; } > "$hosts"

inside='
  if mount --bind "$1" /etc/hosts 2>/dev/null &&
     [ "$(getent ahostsv4 keepalive.norvane.com | awk "NR == 1 { print \$1 }")" = 127.0.0.1 ]; then
    export NV_LOOPBACK_NAMES=1
  else
    echo "loopback-names-run: cannot answer the keep-alive name on loopback here; its runs are skipped"
  fi
  shift
  exec "$@"'
if unshare -m true 2>/dev/null; then
  unshare -m bash -c "$inside" _ "$hosts" "$run" "$tests_exe" "$@"
else
  echo "loopback-names-run: no mount namespace here (needs root); the runs that probe are skipped"
  "$run" "$tests_exe" "$@"
fi
