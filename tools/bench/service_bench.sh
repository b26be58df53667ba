# Sourced by the benchmarks that talk to the loopback SOAP service:
# bench_service_up <targets...> builds them, brings up the Wine prefix and the
# service, and takes both down when the script exits (the prefix's
# wineserver too, so such a benchmark runs alone).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NV_BUILD_DIR="${NV_BUILD_DIR:-$root/build}"
bench_service_down() {
  "$root/tests/wsclient/service/service-down.sh" || true
  "$root/tools/wine/prefix-down.sh" >/dev/null 2>&1 || true
}
bench_service_up() {
  [ -f "$NV_BUILD_DIR/CMakeCache.txt" ] || "$root/dev.sh" build >/dev/null
  cmake --build "$NV_BUILD_DIR" --target "$@" >/dev/null
  trap bench_service_down EXIT
  "$root/tools/wine/prefix-up.sh"
  "$root/tests/wsclient/service/service-up.sh"
}
