#!/usr/bin/env bash
# Checks a built package's tables against Windows Installer's rules, read
# table by table with msiinfo export (as any other checker reads them):
#   check-package-tables.sh <package.msi> <version> <product.env>
# (<version>: the product's, which is also its binaries' file version)
# - every custom action with exactly the type bits it needs, and no other;
#   the rollback action scheduled before the action it undoes; the log
#   root prepared after the files are in place;
# - every file versioned (Version and Language filled, no hash);
# - Programs and Features: manufacturer, help link, contact, no Modify, the
#   install location set once the folders are known;
# - PURGE reaching the service's actions.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <package.msi> <version> <product.env>" >&2; exit 2; }
msi=$1 file_version=$2
# shellcheck source=/dev/null
. "$3"
failures=0
fail() { echo "FAILED: $(basename "$msi"): $*" >&2; failures=$((failures + 1)); }
rows() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
# Rows with fields apart by 0x1F: read keeps empty fields then (tabs, being
# white space, would run together).
fields() { rows "$1" | tr '\t' '\037'; }

# msidbCustomActionType bits: 18 an installed executable, 50 an executable
# named by a property, 51 sets a property; 0x40 return ignored; 0x400 in the
# script (deferred), with 0x100 rollback; 0x800 not impersonated (LocalSystem).
declare -A expected_types=(
  [SetInstallLocation]=51                                      # immediate
  [SetSystemReg]=51
  [SetSystemCmd]=51
  [RegisterScheduledTask]=$((18 | 0x400 | 0x800))              # 3090
  [UnregisterScheduledTaskOnRollback]=$((18 | 0x40 | 0x400 | 0x100 | 0x800))  # 3410
  [PrepareLogRoot]=$((18 | 0x400 | 0x800))                     # 3090
  [RemoveScheduledTask]=$((18 | 0x40 | 0x400 | 0x800))         # 3154
  [PurgeServiceUrl]=$((50 | 0x40 | 0x400 | 0x800))             # 3186
  [PurgeAssumeConnected]=$((50 | 0x40 | 0x400 | 0x800))
  [PurgeLoggingChoice]=$((50 | 0x40 | 0x400 | 0x800))
  [PurgeLogs]=$((50 | 0x40 | 0x400 | 0x800))
)
declare -A seen=()
while IFS=$'\037' read -r action type _; do
  seen[$action]=1
  if [ -z "${expected_types[$action]:-}" ]; then
    fail "custom action $action (type $type) is not one the package should have"
  elif [ "$type" != "${expected_types[$action]}" ]; then
    fail "custom action $action has type $type, not ${expected_types[$action]}"
  fi
done < <(fields CustomAction)
for action in "${!expected_types[@]}"; do
  [ -n "${seen[$action]:-}" ] || fail "no custom action $action"
done
grep -qxF $'SetInstallLocation\t51\tARPINSTALLLOCATION\t[INSTALLFOLDER]\t' <(rows CustomAction) ||
  fail "ARPINSTALLLOCATION is not set to [INSTALLFOLDER]"

sequence_of() { rows InstallExecuteSequence | awk -F'\t' -v a="$1" '$1==a{print $3}'; }
between() {  # action, after, before: strictly between the two
  local at low high
  at=$(sequence_of "$1") low=$(sequence_of "$2") high=$(sequence_of "$3")
  [ -n "$at" ] && [ "$at" -gt "$low" ] && [ "$at" -lt "$high" ] || fail "$1 ($at) is not between $2 ($low) and $3 ($high)"
}
between UnregisterScheduledTaskOnRollback InstallFiles RegisterScheduledTask
between RegisterScheduledTask InstallFiles InstallFinalize
between PrepareLogRoot RegisterScheduledTask InstallFinalize
between RemoveScheduledTask InstallInitialize RemoveFiles
between SetInstallLocation CostFinalize InstallValidate
for action in PurgeServiceUrl PurgeAssumeConnected PurgeLoggingChoice PurgeLogs; do
  between "$action" RemoveFiles InstallFinalize
  condition=$(rows InstallExecuteSequence | awk -F'\t' -v a="$action" '$1==a{print $2}')
  [ "$condition" = 'REMOVE="ALL" AND PURGE=1 AND NOT UPGRADINGPRODUCTCODE' ] ||
    fail "$action runs on '$condition'"
done

# The major upgrade: older versions removed, a newer one detected only, and
# its detection refusing the install with the message the user sees.
grep -qxF $'{DA7570F9-EC9C-4BDD-995E-019885A95D1D}\t\t'"$file_version"$'\t\t1\t\tWIX_UPGRADE_DETECTED' <(rows Upgrade) ||
  fail "no removal of older versions in the Upgrade table"
grep -qxF $'{DA7570F9-EC9C-4BDD-995E-019885A95D1D}\t'"$file_version"$'\t\t\t2\t\tWIX_DOWNGRADE_DETECTED' <(rows Upgrade) ||
  fail "no detection of newer versions in the Upgrade table"
grep -qxF $'NOT WIX_DOWNGRADE_DETECTED\tA newer version of Norvane Instrumentation is already installed.' \
  <(rows LaunchCondition) || fail "no launch condition refusing a downgrade with its message"

files=0
while IFS=$'\037' read -r file _ name _ version language _; do
  files=$((files + 1))
  [ "$version" = "$file_version" ] || fail "file $name: Version '$version', not $file_version"
  [ "$language" = 1033 ] || fail "file $name: Language '$language', not 1033"
  ! rows MsiFileHash | cut -f1 | grep -qxF "$file" || fail "file $name is versioned and hashed"
done < <(fields File)
[ "$files" -eq 4 ] || fail "$files files, not 4"

property() { rows Property | awk -F'\t' -v p="$1" '$1==p{print $2}'; }
expect_property() { [ "$(property "$1")" = "$2" ] || fail "property $1 is '$(property "$1")', not '$2'"; }
expect_property Manufacturer "$NV_MANUFACTURER"
expect_property ARPHELPLINK "$NV_HELP_LINK"
expect_property ARPCONTACT "$NV_CONTACT"
expect_property ARPNOMODIFY 1
tr ';' '\n' <<<"$(property SecureCustomProperties)" | grep -qxF PURGE || fail "PURGE is not a secure property"

[ "$failures" -eq 0 ]
