#!/usr/bin/env bash
# One entry point for developers, CI and new users.
#   ./dev.sh demo    deps + build + one run of the program on sample events
#                    in a fresh prefix of its own, shown and checked
#   ./dev.sh deps    install what is missing (Debian, as root; idempotent)
#   ./dev.sh build   configure and build into ./build
#   ./dev.sh test    deps + build + run every test under Wine
#   ./dev.sh package deps + build + the Windows Installer package (build/package/)
#   ./dev.sh checked deps + checked build (./build-checked) + every test
# Builds configure through CMakePresets.json (presets "mingw-wine" and
# "checked"); extra arguments to test and checked go to ctest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
preset=mingw-wine
build="${NV_BUILD_DIR:-$root/build}"
if [ "${1:-}" = checked ]; then
  preset=checked
  build="${NV_CHECKED_BUILD_DIR:-$root/build-checked}"
fi
export NV_BUILD_DIR="$build"

packages=(mingw-w64 g++-mingw-w64-x86-64-posix wine64 cmake ninja-build googletest openssl osslsigncode wixl msitools python3)

deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# build [target...]: all targets when none are named.
build() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # ccache, when the machine has it, lets several work trees share objects.
    local launcher=()
    command -v ccache >/dev/null 2>&1 &&
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    (cd "$root" && cmake --preset "$preset" -B "$build" "${launcher[@]}" >/dev/null)
  fi
  cmake --build "$build" ${1:+--target "$@"}
}

run_tests() {
  # The persistent wineserver is stopped by the wine_prefix_down fixture; stop
  # it here too should ctest itself be interrupted.
  trap '"$root/tools/wine/prefix-down.sh" >/dev/null 2>&1 || true' EXIT
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
}

cmd="${1:-}"
[ $# -gt 0 ] && shift
case "$cmd" in
  demo)  deps; build NvLMInstru NvInstru NvInstruCtl nvutil nvuicnt nvstartup nvrtmui nv_trust_root
         exec python3 "$root/tools/demo/demo.py" ;;
  deps)  deps ;;
  build) deps; build ;;
  test|checked) deps; build; run_tests "$@" ;;
  package) deps; build; cmake --build "$build" --target msi_package ;;
  *) echo "usage: $0 {demo|deps|build|test [ctest args]|checked [ctest args]|package}" >&2; exit 2 ;;
esac
