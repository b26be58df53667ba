#!/usr/bin/env bash
# Installs, upgrades and removes the package in a fresh prefix of its own
# (<state>/wineprefix, made anew by every run), so that the shared test
# prefix is never touched:
#   1. two signed packages, this version and the next, from the build's
#      binaries and the signing tests' certificate (build-package.sh);
#   2. msiexec /i: every file in place with its version, one installed
#      product, the task registered (NvInstruCtl task show and the task store
#      agree), a whole run of the installed program;
#   3. msiexec /i of the next version: upgraded in place, one product;
#   4. msiexec /x: no file, no task, the pending events still there.
# Usage: package-test.sh <source> <build> <version> <next version>
set -euo pipefail
source_dir=$1 build=$2 version=$3 next=$4
state="$build/package_test"
bin="$build/bin"
signing="$bin/signing"
wine_tools="$source_dir/tools/wine"

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# Earlier runs' prefix and server go first.
if [ -d "$state/wineprefix" ]; then NV_BUILD_DIR="$state" "$wine_tools/prefix-down.sh" >/dev/null 2>&1 || true; fi
rm -rf "$state"
mkdir -p "$state"
export NV_BUILD_DIR="$state"
trap '"$wine_tools/prefix-down.sh" >/dev/null 2>&1 || true' EXIT
# The loopback service runs for the whole test tree; its state lives there.
ln -s "$build/wsclient_service" "$state/wsclient_service"

step "signed packages $version and $next"
for v in "$version" "$next"; do
  "$source_dir/installer/build-package.sh" "$bin" "$v" "$state/NvInstrumentation-$v.msi" \
    "$signing/a.crt" "$signing/a.key" >/dev/null
done
upgrade_code=$(msiinfo export "$state/NvInstrumentation-$version.msi" Property | awk -F'\t' '$1=="UpgradeCode"{print $2}' | tr -d '\r')
[ -n "$upgrade_code" ] || fail "no upgrade code in the package"
for f in "$state/NvInstrumentation-$version.files"/* "$state/NvInstrumentation-$version.msi"; do
  osslsigncode verify -CAfile "$signing/ca.crt" -in "$f" >/dev/null || fail "no valid signature on $f"
done

"$wine_tools/prefix-up.sh"
. "$wine_tools/env.sh"
run() { "$WINE64" "$@"; }
checks() {  # packaged files, gtest filter: the checks of installed_package_test.cpp
  local out
  out=$(NV_PACKAGE_FILES="$(winepath_of "$1")" NV_UPGRADE_CODE="$upgrade_code" NV_FILE_VERSION="$version" \
    NV_PRODUCT_VERSION="$version" NV_NEXT_PRODUCT_VERSION="$next" \
    run "$bin/installed_package_checks.exe" --gtest_filter="$2" 2>&1) || { echo "$out"; fail "checks $2"; }
  # A filter that matches nothing passes too.
  grep -q '^\[  PASSED  \] [1-9]' <<<"$out" || { echo "$out"; fail "no check matches $2"; }
}
winepath_of() { echo "Z:${1//\//\\}"; }
msiexec() {  # arguments...; the log goes beside the packages
  local log="$state/msiexec-$#-$RANDOM.log"
  run msiexec "$@" /qn /l*v "$(winepath_of "$log")" || { cat "$log" 2>/dev/null | iconv -f utf-16 -t utf-8 | tail -40 >&2; fail "msiexec $*"; }
}
task_store="$WINEPREFIX/drive_c/windows/system32/tasks/Norvane/NvLMInstru"
tool="$WINEPREFIX/drive_c/Program Files/Norvane/Instrumentation/NvInstruCtl.exe"

step "install $version"
msiexec /i "$(winepath_of "$state/NvInstrumentation-$version.msi")"
checks "$state/NvInstrumentation-$version.files" "Installed.PutsEachFileInItsPlaceWithItsVersion"
[ -f "$task_store" ] || fail "no task in the task store"
show=$(run "$tool" task show) || fail "task show: $show"
echo "$show"
# The stored definition, without Wine's comment line, is what show --xml prints.
diff <(run "$tool" task show --xml | tr -d '\r') \
     <(sed '1s/^\xEF\xBB\xBF//' "$task_store" | tr -d '\r' | grep -v '^<!--') || fail "task show --xml differs from the task store"
stored() { grep -q "<$1>$2</$1>" "$task_store" || fail "task store: no <$1>$2</$1>"; }
shown() { grep -qxF "$1" <<<"$show" || fail "task show: no line '$1'"; }
stored StartWhenAvailable true;        shown "missed runs made up: yes"
stored MultipleInstancesPolicy IgnoreNew; shown "second copy: not started while one runs"
stored ExecutionTimeLimit PT1H;        shown "time limit: PT1H"
stored Enabled true;                   shown "enabled: yes"
checks "$state/NvInstrumentation-$version.files" "InstalledRun.*"

step "upgrade to $next"
msiexec /i "$(winepath_of "$state/NvInstrumentation-$next.msi")"
checks "$state/NvInstrumentation-$next.files" "Upgraded.*"
[ -f "$task_store" ] || fail "the upgrade lost the task"

step "uninstall"
checks "$state/NvInstrumentation-$next.files" "PendingEvent.Leave"
msiexec /x "$(winepath_of "$state/NvInstrumentation-$next.msi")"
[ ! -e "$task_store" ] || fail "the task is still in the task store"
checks "$state/NvInstrumentation-$next.files" "Uninstalled.*"
step "passed"
