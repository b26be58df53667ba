#!/usr/bin/env bash
# Makes the test certificates (once per build tree) and starts the loopback
# SOAP service in the background. Its ports land in $state/ports.
set -euo pipefail
: "${NV_BUILD_DIR:?NV_BUILD_DIR must name the build tree}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
state="$NV_BUILD_DIR/wsclient_service"
mkdir -p "$state"
cd "$state"

make_ca() {  # name, subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout "$1.key" -out "$1.crt" \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_server() {  # name, issuing CA
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > "$1.ext"
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "/CN=localhost" 2>/dev/null
  openssl x509 -req -sha256 -days 30 -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial \
    -extfile "$1.ext" -out "$1.crt" 2>/dev/null
}
if [ ! -f server.crt ] || [ ! -f untrusted-server.crt ]; then
  make_ca ca "Norvane Test Root CA"
  make_ca untrusted-ca "Norvane Untrusted Test CA"
  make_server server ca
  make_server untrusted-server untrusted-ca
  openssl x509 -in ca.crt -outform der -out ca.der
fi

if [ -f service.pid ] && kill -0 "$(cat service.pid)" 2>/dev/null; then
  kill "$(cat service.pid)" 2>/dev/null || true
  sleep 0.5
fi
rm -f ports
nohup python3 "$here/soap_service.py" --state "$state" >service.log 2>&1 </dev/null &
echo $! > service.pid
for _ in $(seq 100); do
  [ -f ports ] && exit 0
  kill -0 "$(cat service.pid)" 2>/dev/null || break
  sleep 0.1
done
echo "soap service did not start:" >&2
cat service.log >&2
exit 1
