#!/usr/bin/env bash
# Installs a build into the prefix of $NV_BUILD_DIR as the suite installs it:
# every file of tools/installed-layout.txt, or only the files named, copied
# from <bin-dir> (the build's bin folder) to its folder.
# Usage: install-layout.sh <bin-dir> [file...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
bin=$1
shift
layout="$here/../installed-layout.txt"

# The folders of a 64-bit Wine prefix behind the variables the layout uses.
unix_folder() {
  local folder=$1
  folder=${folder//%ProgramFiles%/C:\\Program Files}
  folder=${folder//%CommonProgramFiles%/C:\\Program Files\\Common Files}
  folder=${folder//%SystemRoot%/C:\\windows}
  [[ $folder == C:\\* ]] || { echo "install-layout.sh: unknown folder $1" >&2; return 1; }
  folder=${folder#C:\\}
  # Windows names are case-insensitive: reuse a level that exists in another
  # letter case, so that "Platform" and "platform" stay one folder.
  local path="$WINEPREFIX/drive_c" level found
  IFS='\' read -ra levels <<<"$folder"
  for level in "${levels[@]}"; do
    found=$(find "$path" -mindepth 1 -maxdepth 1 -type d -iname "$level" -print -quit 2>/dev/null || true)
    path=${found:-$path/$level}
  done
  printf '%s\n' "$path"
}

wanted=" $* "
installed=0
while read -r file folder kind; do
  [[ -z $file || $file == \#* ]] && continue
  [ $# -eq 0 ] || [[ $wanted == *" $file "* ]] || continue
  target=$(unix_folder "$folder")
  mkdir -p "$target"
  cp -f "$bin/$file" "$target/"
  installed=$((installed + 1))
done <"$layout"
[ $# -eq 0 ] || [ "$installed" -eq $# ] || { echo "install-layout.sh: not all of '$*' are in the layout" >&2; exit 1; }
