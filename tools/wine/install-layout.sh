#!/usr/bin/env bash
# Lays the program out in the build tree's prefix as the suite installs it:
#   C:\Program Files\Norvane\Instrumentation\  the program and NvUtil.dll
# Usage: install-layout.sh <NvLMInstru.exe> <NvUtil.dll>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
program=$1
nvutil=$2
folder="$WINEPREFIX/drive_c/Program Files/Norvane/Instrumentation"
mkdir -p "$folder"
cp -f "$program" "$nvutil" "$folder/"
