#!/usr/bin/env bash
# The fault run "full volume": the program's log folder is put on a small
# volume of its own (tmpfs) and the one test case that needs it runs there.
# Mounting takes root and the right to mount; where either is missing the
# test is skipped (exit 77), not failed.
# usage: full-volume-run.sh <fault_run_tests.exe>
set -euo pipefail
tests_exe=$1
: "${NV_BUILD_DIR:?NV_BUILD_DIR must name the build tree}"
wine_tools="$(cd "$(dirname "$0")/../../tools/wine" && pwd)"
# For the prefix's paths; run.sh below starts the test program in it.
. "$wine_tools/env.sh"

volume="$NV_BUILD_DIR/full_volume"
logs="$WINEPREFIX/drive_c/ProgramData/Norvane/NVLOGS/NvLumoAct"
folder="$logs/NvLMInstru"
aside="$logs/NvLMInstru.aside"

mkdir -p "$volume" "$logs"
mountpoint -q "$volume" && umount "$volume"
# 128 KiB: room for the log settings and a filler that the test sizes itself.
if ! mount -t tmpfs -o size=128k,mode=0777 nv_full_volume "$volume" 2>/dev/null; then
  echo "full-volume-run: cannot mount a small volume here (needs root and mount rights); skipped"
  exit 77
fi
restore() {
  [ -L "$folder" ] && rm -f "$folder"
  [ -e "$aside" ] && mv "$aside" "$folder"
  umount "$volume" || true
}
trap restore EXIT
[ -e "$folder" ] && mv "$folder" "$aside"
ln -s "$volume" "$folder"

NV_FULL_VOLUME=1 "$wine_tools/run.sh" "$tests_exe" --gtest_filter='FaultRun.AFullVolume*'
