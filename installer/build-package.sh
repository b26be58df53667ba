#!/usr/bin/env bash
# Builds the Windows Installer package from a build's binaries.
#   build-package.sh <bin folder> <version> <output.msi> [<certificate.pem> <key.pem>]
# The four binaries are copied into <output>.files/ without their debug
# information; the package's metadata (manufacturer, help link, contact) comes
# from product.env in <bin folder>, which the build writes from the project's
# own. The package's tables are mended after wixl (fix-tables.py). Given a
# code-signing
# certificate and its key, each copy is signed there (Authenticode, SHA-256,
# osslsigncode), the package is built from the copies with wixl and signed
# as well. NV_SIGN_TIMESTAMP_URL, when set, names a timestamp server for the
# signatures (a release wants one; tests never set it).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 3 ] || [ $# -eq 5 ] || { echo "usage: $0 <bin folder> <version> <output.msi> [<cert.pem> <key.pem>]" >&2; exit 2; }
bin=$1 version=$2 out=$3 cert=${4:-} key=${5:-}
files=(NvLMInstru.exe NvUtil.dll NvInstruCtl.exe NvInstru.dll)
[ -f "$bin/product.env" ] || { echo "$bin/product.env: no product metadata (the build writes it)" >&2; exit 2; }
# shellcheck source=/dev/null
. "$bin/product.env"

sign() {  # file: signed in place
  rm -f "$1.signing"
  osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Norvane Instrumentation" \
    ${NV_SIGN_TIMESTAMP_URL:+-t "$NV_SIGN_TIMESTAMP_URL"} -in "$1" -out "$1.signing" >/dev/null
  mv -f "$1.signing" "$1"
}

stage="${out%.msi}.files"
rm -rf "$stage"
mkdir -p "$stage"
# The build keeps its debug information (for crash dumps); the package ships
# without it: 8 MB of binaries instead of 36 MB, an MSI of 2.2 MB instead of 11.
for f in "${files[@]}"; do x86_64-w64-mingw32-strip --strip-debug -o "$stage/$f" "$bin/$f"; done
if [ -n "$cert" ]; then
  for f in "${files[@]}"; do sign "$stage/$f"; done
fi
unsigned="$(realpath "${out%.msi}").unsigned.msi"
# wixl takes sources relative to its working folder only.
(cd "$stage" && wixl -a x64 -D ProductVersion="$version" -D BinDir=. -D Manufacturer="$NV_MANUFACTURER" \
  -D HelpLink="$NV_HELP_LINK" -D Contact="$NV_CONTACT" -o "$unsigned" "$here/NvInstrumentation.wxs")
python3 "$here/fix-tables.py" "$here/NvInstrumentation.wxs" "$unsigned" "$stage"
[ -z "$cert" ] || sign "$unsigned"
mv -f "$unsigned" "$out"
echo "$out"
