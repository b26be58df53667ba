#!/usr/bin/env bash
# Installs, upgrades and removes the package in a fresh prefix of its own
# (<state>/wineprefix, made anew by every run), so that the shared test
# prefix is never touched:
#   1. two signed packages, this version from the build's binaries and the
#      next from copies of them that differ in their version resource only
#      (tools/pe_version.py), with the signing tests' certificate
#      (build-package.sh); their tables checked (check-package-tables.sh);
#   2. an install that fails after the task was registered: rolled back, no
#      task, no product; the log root it prepared is removed, so that the
#      next install has to make it;
#   3. msiexec /i: every file in place with its version, one installed
#      product, Programs and Features, the task registered (NvInstruCtl task
#      show and the task store agree), whole runs of the installed program;
#   4. msiexec /i of the next version: every file the newer one, one
#      product, the task still there;
#   5. msiexec /i of the older version: refused with its message, nothing
#      changed;
#   6. msiexec /x: no file, no task; the pending events, settings and logs
#      still there;
#   7. the next version again, then msiexec /x PURGE=1: the settings and the
#      product's logs gone too, the pending events still there.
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
# The next version's binaries: copies of this build's, their version
# resources saying $next (a second build would cost minutes for the same).
next_bin="$state/bin-$next"
mkdir -p "$next_bin"
cp "$bin/product.env" "$next_bin/"
for f in NvLMInstru.exe NvUtil.dll NvInstruCtl.exe NvInstru.dll; do
  x86_64-w64-mingw32-strip --strip-debug -o "$next_bin/$f" "$bin/$f"
  python3 "$source_dir/tools/pe_version.py" set "$next_bin/$f" "$next"
done
"$source_dir/installer/build-package.sh" "$bin" "$version" "$state/NvInstrumentation-$version.msi" \
  "$signing/a.crt" "$signing/a.key" >/dev/null
"$source_dir/installer/build-package.sh" "$next_bin" "$next" "$state/NvInstrumentation-$next.msi" \
  "$signing/a.crt" "$signing/a.key" >/dev/null
for v in "$version" "$next"; do
  "$source_dir/tests/installer/check-package-tables.sh" "$state/NvInstrumentation-$v.msi" "$v" "$bin/product.env" ||
    fail "the tables of the package $v"
done
upgrade_code=$(msiinfo export "$state/NvInstrumentation-$version.msi" Property | awk -F'\t' '$1=="UpgradeCode"{print $2}' | tr -d '\r')
[ -n "$upgrade_code" ] || fail "no upgrade code in the package"
for f in "$state/NvInstrumentation-$version.files"/* "$state/NvInstrumentation-$version.msi"; do
  osslsigncode verify -CAfile "$signing/ca.crt" -in "$f" >/dev/null || fail "no valid signature on $f"
done

"$wine_tools/prefix-up.sh"
. "$wine_tools/env.sh"
run() { "$WINE64" "$@"; }
# shellcheck source=/dev/null
. "$bin/product.env"
checks() {  # package version, gtest filter: the checks of installed_package_test.cpp
  local out
  out=$(NV_OLDER_PACKAGE="${NV_OLDER_PACKAGE:-}" NV_PACKAGE_FILES="$(winepath_of "$state/NvInstrumentation-$1.files")" NV_FILE_VERSION="$1" \
    NV_UPGRADE_CODE="$upgrade_code" NV_PRODUCT_VERSION="$version" NV_NEXT_PRODUCT_VERSION="$next" \
    NV_MANUFACTURER="$NV_MANUFACTURER" NV_HELP_LINK="$NV_HELP_LINK" NV_CONTACT="$NV_CONTACT" \
    run "$bin/installed_package_checks.exe" --gtest_filter="$2" 2>&1) || { echo "$out"; fail "checks $2"; }
  # A filter that matches nothing passes too.
  grep -q '^\[  PASSED  \] [1-9]' <<<"$out" || { echo "$out"; fail "no check matches $2"; }
}
winepath_of() { echo "Z:${1//\//\\}"; }
last_log=
msiexec_may_fail() {  # arguments...; the log goes beside the packages ($last_log)
  last_log="$state/msiexec-$#-$RANDOM.log"
  run msiexec "$@" /qn /l*v "$(winepath_of "$last_log")"
}
msiexec() {
  msiexec_may_fail "$@" || { log_text | tail -40 >&2; fail "msiexec $*"; }
}
log_text() {  # Wine writes the log in 8 bits, Windows in UTF-16
  if [ "$(head -c 2 "$last_log" | od -An -tx1 | tr -d ' ')" = fffe ]; then iconv -f utf-16 -t utf-8 "$last_log"; else cat "$last_log"; fi
}
task_store="$WINEPREFIX/drive_c/windows/system32/tasks/Norvane/NvLMInstru"
tool="$WINEPREFIX/drive_c/Program Files/Norvane/Instrumentation/NvInstruCtl.exe"

step "an install of $version that fails after registering the task"
# A copy of the package with one more deferred action after the task's
# registration, one that fails: the rollback must remove the task again.
# Wine runs the rollback of InstallFiles before the rollback actions
# scheduled after it (Windows runs them in reverse order of the install), so
# the installed tool is gone by then: in this copy the rollback action runs
# the packaged tool instead, with the type bits of the built package.
failing="$state/NvInstrumentation-$version-failing.msi"
cp "$state/NvInstrumentation-$version.msi" "$failing"
rollback_type=$(msiinfo export "$failing" CustomAction | awk -F'\t' '$1=="UnregisterScheduledTaskOnRollback"{print $2}')
sql() { msibuild "$failing" -q "$1"; }
sql "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('NV_PACKAGED_TOOL', '$(winepath_of "$state/NvInstrumentation-$version.files/NvInstruCtl.exe")')"
sql "UPDATE \`CustomAction\` SET \`Type\` = $(( (rollback_type & ~0x3F) | 50 )), \`Source\` = 'NV_PACKAGED_TOOL' WHERE \`Action\` = 'UnregisterScheduledTaskOnRollback'"
sql "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('FailAfterTheTask', $((34 | 0x400 | 0x800)), 'System64Folder', '\"[System64Folder]cmd.exe\" /c exit 1')"
sql "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('FailAfterTheTask', 4040)"
! msiexec_may_fail /i "$(winepath_of "$failing")" || fail "the failing package installed"
log_text | grep -q "FailAfterTheTask" || { log_text | tail -40 >&2; fail "the install failed before its failing action"; }
[ ! -e "$task_store" ] || fail "the rolled back install left the task"
checks "$version" "NothingInstalled.*"
# The rolled back install ran the log root's preparation (it comes before the
# failing action and has no rollback): without its root, Installed.* shows the
# real install making one.
log_root="$WINEPREFIX/drive_c/ProgramData/Norvane/NVLOGS"
[ -d "$log_root" ] || fail "no log root where the checks look for it: $log_root"
rm -rf "$log_root"

step "install $version"
msiexec /i "$(winepath_of "$state/NvInstrumentation-$version.msi")"
checks "$version" "Installed.*"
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
checks "$version" "InstalledRun.*"

step "upgrade to $next"
msiexec /i "$(winepath_of "$state/NvInstrumentation-$next.msi")"
checks "$next" "Upgraded.*"
[ -f "$task_store" ] || fail "the upgrade lost the task"

step "downgrade to $version, refused"
# Through the installer's API, which hands the checks what it reports.
NV_OLDER_PACKAGE="$(winepath_of "$state/NvInstrumentation-$version.msi")" checks "$next" "Downgrade.*"
checks "$next" "Upgraded.*"
[ -f "$task_store" ] || fail "the refused downgrade lost the task"

step "uninstall"
checks "$next" "ProductInUse.Leave"
msiexec /x "$(winepath_of "$state/NvInstrumentation-$next.msi")"
[ ! -e "$task_store" ] || fail "the task is still in the task store"
checks "$next" "Uninstalled.*"

step "install $next again, uninstall with PURGE=1"
msiexec /i "$(winepath_of "$state/NvInstrumentation-$next.msi")"
msiexec /x "$(winepath_of "$state/NvInstrumentation-$next.msi")" PURGE=1
[ ! -e "$task_store" ] || fail "the task is still in the task store"
checks "$next" "Purged.*"
step "passed"
