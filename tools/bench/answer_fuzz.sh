#!/usr/bin/env bash
# Full run of the answer fuzzer: mutants of valid answers through the
# library's parser in memory and through SendInstrumentData over HTTPS
# against the loopback service, each held against the independent judge.
#   ./tools/bench/answer_fuzz.sh [in memory, default 10000] [over HTTPS, default 300] [seed]
# A mutant that kills the process is a finding too: it is named, and the run
# goes on from the next one. Exit code 0 only when nothing was found and
# handles and private bytes stayed flat. Reproduce one mutant with
#   tools/wine/run.sh build/bin/answer_fuzz.exe show <mutant> [seed]
# It stops the prefix's wineserver when done, so run it alone.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/service_bench.sh"
memory="${1:-10000}" https="${2:-300}" seed="${3:-0x4E764C4D496E7374}"
bench_service_up answer_fuzz NvInstru

run() { "$root/tools/wine/run.sh" "$NV_BUILD_DIR/bin/answer_fuzz.exe" "$@"; }
# Only the fuzzer's own lines: a dying process adds Wine's crash dump.
report() { grep -E '^(==|seed|failures|ACCEPTABLE|FINDING|handle|  |the service)' || true; }
progress=$(mktemp)
crashes=()
first=0 status=0
while :; do
  set +e
  run "$((memory - first))" "$https" "$seed" "$first" 2>"$progress" | report
  code=${PIPESTATUS[0]}
  set -e
  [ $code -eq 0 ] || status=1
  lines=$(tr '\r' '\n' <"$progress" | grep -v '^$' || true)
  grep -q '^run complete' <<<"$lines" && break
  # Died: the last mutant it started is the one.
  if tail -1 <<<"$lines" | grep -q '^https'; then
    echo "FINDING seed $seed: the process died over HTTPS"; break
  fi
  last=$(sed -n 's/^mutant \([0-9]*\)$/\1/p' <<<"$lines" | tail -1)
  [ -n "$last" ] || { cat "$progress" >&2; exit 2; }
  crashes+=("$last")
  first=$((last + 1))
  if [ "$first" -ge "$memory" ]; then
    set +e
    run 0 "$https" "$seed" 2>/dev/null | report
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    set -e
    break
  fi
done
rm -f "$progress"
for mutant in "${crashes[@]}"; do
  echo "FINDING seed $seed mutant $mutant: the process died in the library's parse"
done
echo "in memory: $memory mutants, ${#crashes[@]} killed the process (the summary above counts from the last restart)"
exit $status
