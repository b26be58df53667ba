#!/usr/bin/env bash
# Fails when a shipped binary is not PE32+ x86-64, lacks a version resource,
# or imports a DLL that is not part of Windows: the program restricts its
# library search to System32, so a runtime DLL beside it would never load.
set -euo pipefail
status=0
allowed='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|version|wininet|ws2_32|iphlpapi|rasapi32|msvcrt|shlwapi|crypt32|secur32|userenv|wtsapi32|ntdll|rpcrt4|bcrypt|ucrtbase|msi|api-ms-win-.*)\.dll$'
for f in "$@"; do
  headers=$(x86_64-w64-mingw32-objdump -p "$f")
  grep -q '^Magic.*020b' <<<"$headers" || { echo "$f: not PE32+"; status=1; }
  grep -q 'x86-64' <<<"$(x86_64-w64-mingw32-objdump -f "$f")" || { echo "$f: not x86-64"; status=1; }
  x86_64-w64-mingw32-objdump -h "$f" | grep -q '\.rsrc' || { echo "$f: no resources"; status=1; }
  # grep -c reads to the end: -q would stop early, and under pipefail the
  # SIGPIPE it leaves strings with would count as a missing resource.
  strings -el "$f" | grep -c 'VS_VERSION_INFO' >/dev/null || { echo "$f: no version resource"; status=1; }
  while read -r dll; do
    if ! grep -qiE "$allowed" <<<"$dll"; then echo "$f: imports non-system $dll"; status=1; fi
  done < <(awk '/DLL Name:/ {print $3}' <<<"$headers")
done
exit $status
