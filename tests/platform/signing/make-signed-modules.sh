#!/usr/bin/env bash
# Makes test code-signing certificates and signed copies of a module for the
# trust check's tests (once per build tree and module build):
#   ca.der          root the tests add to the prefix's ROOT store
#   signed-a.dll    signed by "Norvane Test Publisher" (the program's signer)
#   signed-a2.dll   the same module signed again by the same signer
#   signed-b.dll    signed by another publisher under the same root
#   untrusted.dll   signed with the same subject under a root nobody trusts
#   tampered.dll    signed-a.dll with one byte of its code changed
#   broken.dll      signed-a.dll with its signature blob damaged
#   unsigned.dll    the module as built
# Usage: make-signed-modules.sh <module> <output folder>
set -euo pipefail
module=$(realpath "$1")
out=$2
mkdir -p "$out"
cd "$out"
[ signed-a.dll -nt "$module" ] && [ -f broken.dll ] && exit 0

make_ca() {  # name, subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout "$1.key" -out "$1.crt" \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_signer() {  # name, subject, issuing CA
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$1.ext"
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "/O=Norvane/CN=$2" 2>/dev/null
  openssl x509 -req -sha256 -days 30 -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial \
    -extfile "$1.ext" -out "$1.crt" 2>/dev/null
}
sign() {  # signer, input, output
  rm -f "$3"
  osslsigncode sign -certs "$1.crt" -key "$1.key" -h sha256 -n "Norvane test module" \
    -in "$2" -out "$3" >/dev/null
}

make_ca ca "Norvane Test Code Root"
make_ca untrusted-ca "Norvane Untrusted Code Root"
make_signer a "Norvane Test Publisher" ca
make_signer b "Other Test Publisher" ca
make_signer u "Norvane Test Publisher" untrusted-ca
openssl x509 -in ca.crt -outform der -out ca.der

cp "$module" unsigned.dll
sign a unsigned.dll signed-a.dll
sign a unsigned.dll signed-a2.dll
sign b unsigned.dll signed-b.dll
sign u unsigned.dll untrusted.dll

# One byte inside the first section (code, covered by the signature's hash),
# and one inside the certificate table (the signature itself).
python3 - <<'PY'
import struct
data = bytearray(open("signed-a.dll", "rb").read())
pe = struct.unpack_from("<I", data, 0x3c)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional_size = struct.unpack_from("<H", data, pe + 20)[0]
first_section = pe + 24 + optional_size
raw_offset = struct.unpack_from("<I", data, first_section + 20)[0]
security = pe + 24 + 144  # PE32+: data directory 4 (certificate table)
cert_offset, cert_size = struct.unpack_from("<II", data, security)
assert sections > 0 and cert_size > 64
tampered = bytearray(data)
tampered[raw_offset + 16] ^= 0xFF
open("tampered.dll", "wb").write(tampered)
broken = bytearray(data)
for i in range(cert_offset + 8, cert_offset + 40):
    broken[i] ^= 0x5A
open("broken.dll", "wb").write(broken)
PY
