# Sourced by the benchmarks that talk to the loopback SOAP service (with
# $root set): starts the prefix's wineserver and the service, and stops both
# when the benchmark exits, so such a benchmark runs alone.
stop_loopback_service() {
  "$root/tests/wsclient/service/service-down.sh" || true
  "$root/tools/wine/prefix-down.sh" >/dev/null 2>&1 || true
}
trap stop_loopback_service EXIT
"$root/tools/wine/prefix-up.sh"
"$root/tests/wsclient/service/service-up.sh"
