#!/usr/bin/env bash
# One script, two verbs, each doing all of its own set-up on a fresh Debian machine:
#   scripts/vantorel.sh render [scene] [out.png]   build, then render a scene (default: the built-in demo scene) to a PNG
#   scripts/vantorel.sh test                       build, then run every test, plain and under ASan/UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

need_packages() {
  local pkgs=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev pkg-config libopenexr-dev)
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
}

build() {  # build <dir> [cmake args...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
  render)
    need_packages
    build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=OFF
    out=${3:-$ROOT/demo.png}
    if [ -n "${2:-}" ]; then
      "$ROOT/build/host/vantorel-render" "$2" -o "$out"
    else
      "$ROOT/build/host/vantorel-render" -o "$out"  # the built-in demo (the same as scenes/demo.scene)
    fi
    ;;
  test)
    need_packages
    build "$ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    (cd "$ROOT/build-test" && ctest --output-on-failure -j "$JOBS")
    build "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_SANITIZE=ON -DVANTOREL_BENCH=OFF
    (cd "$ROOT/build-sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$JOBS")
    ;;
  *)
    echo "usage: $0 render [scene] [out.png] | test"; exit 2 ;;
esac
