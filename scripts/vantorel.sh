#!/usr/bin/env bash
# One script, two verbs, each doing all of its own set-up on a fresh Debian machine:
#   scripts/vantorel.sh render [scene] [out.png]   build, then render a scene (default: the built-in demo scene) to a PNG
#                                                  (default: demo.png; paths from the current directory)
#   scripts/vantorel.sh test                       build, then run every test, plain and under ASan/UBSan,
#                                                  the threaded ones under TSan, fuzz the scene and PNG readers for
#                                                  a minute (VANTOREL_FUZZ_SECONDS), then the Windows plug-in's tests under wine
#                                                  (VANTOREL_SKIP_WINDOWS=1: not)
set -euo pipefail
CALLER=$(pwd)  # the user's paths are relative to where the script was run from
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

install_missing() {  # install_missing [--no-install-recommends] package...
  local opts=()
  if [ "${1:-}" = --no-install-recommends ]; then opts+=("$1"); shift; fi
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${opts[@]}" "${missing[@]}"
  fi
}

need_packages() {
  install_missing cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev pkg-config \
    libopenexr-dev libdeflate-dev
}

# The Windows x64 plug-in (Vantorel.dll), cross-built with mingw-w64, and its
# tests run under wine in a throw-away prefix: no display, nothing kept.
windows_test() {
  install_missing --no-install-recommends g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  local wine; wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  local wineserver; wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  local prefix; prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-wine.XXXXXX")
  # shellcheck disable=SC2064
  trap "WINEPREFIX='$prefix' '$wineserver' -k >/dev/null 2>&1 || true; rm -rf '$prefix'" EXIT
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" DISPLAY=
  # the first start makes the prefix; later starts take a second
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || { echo "wine could not make its prefix"; exit 1; }
  build "$ROOT/build-windows" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVANTOREL_BENCH=OFF -DVANTOREL_LINUX_REFERENCE="$ROOT/build-test/tests/windows_reference/demo.frame"
  (cd "$ROOT/build-windows" && timeout 900 ctest --output-on-failure -j "$JOBS")
  echo "Windows plug-in: $ROOT/build-windows/effect/Vantorel.dll"
}

# The test programs that iterate on several threads, under ThreadSanitizer:
# only their folders are configured and only their targets built.
tsan_test() {
  local dir=$ROOT/build-tsan
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_SANITIZE_THREAD=ON \
    -DVANTOREL_BENCH=OFF -DVANTOREL_TEST_DIRS="renderer;effect;AE_MyLib/AEObject;AE_MyLib/utilities;host/core;host/worlds;host/suites;host/scenefile;host/driver" >/dev/null
  cmake --build "$dir" -j "$JOBS" --target renderer_tests effect_tests aeobject_tests aeobject_nocheck_tests utilities_tests host_core_tests host_worlds_tests host_suites_tests host_scenefile_tests host_driver_tests
  (cd "$dir" && TSAN_OPTIONS=second_deadlock_stack=1 ctest --output-on-failure -j "$JOBS")
}

# The scene reader and the PNG reader under libFuzzer (clang, ASan, UBSan),
# side by side, each for VANTOREL_FUZZ_SECONDS (60), from their seeds; only
# their targets are built. An input one fails on is written to
# build-fuzz/scene- or build-fuzz/png-: keep it in fuzz/regressions/ or
# fuzz/png_regressions/, which the tests replay.
fuzz_test() {
  install_missing clang libclang-rt-dev
  cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVANTOREL_FUZZ=ON >/dev/null
  cmake --build "$ROOT/build-fuzz" -j "$JOBS" --target scene_fuzz png_fuzz
  local seconds=${VANTOREL_FUZZ_SECONDS:-60}
  local scenes; scenes=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-fuzz.XXXXXX")
  local pngs; pngs=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-fuzz.XXXXXX")
  # the scene reader's report is shown after the PNG reader's, not mixed in
  "$ROOT/build-fuzz/fuzz/scene_fuzz" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 \
    -dict="$ROOT/fuzz/scene.dict" -artifact_prefix="$ROOT/build-fuzz/scene-" -print_final_stats=1 \
    "$scenes" "$ROOT/scenes" "$ROOT/fuzz/seeds" "$ROOT/fuzz/regressions" </dev/null >"$ROOT/build-fuzz/scene_fuzz.log" 2>&1 &
  local scenePid=$!
  local rc=0
  # a small image budget keeps a run's memory low
  "$ROOT/build-fuzz/fuzz/png_fuzz" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -max_len=8192 -dict="$ROOT/fuzz/png.dict" -artifact_prefix="$ROOT/build-fuzz/png-" -print_final_stats=1 \
    "$pngs" "$ROOT/fuzz/png_seeds" "$ROOT/fuzz/png_regressions" </dev/null || rc=$?
  wait "$scenePid" || rc=$?
  cat "$ROOT/build-fuzz/scene_fuzz.log"
  rm -rf "$scenes" "$pngs"
  return $rc
}

from_caller() {  # from_caller PATH: PATH as seen from the caller's directory ("" stays "")
  case $1 in
    /* | "") printf '%s\n' "$1" ;;
    *) printf '%s\n' "$CALLER/$1" ;;
  esac
}

build() {  # build <dir> [cmake args...] [--target name...]: the targets named, or everything
  local dir=$1; shift
  local args=()
  while [ $# -gt 0 ] && [ "$1" != --target ]; do args+=("$1"); shift; done
  cmake -S "$ROOT" -B "$dir" -G Ninja "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$JOBS" "$@"
}

case "${1:-}" in
  render)
    need_packages
    # the plug-in and the renderer only, not the benchmarks
    build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=OFF --target effect vantorel-render
    # a missing argument takes the default, an empty one is passed on as given (and refused)
    out=demo.png  # in the caller's folder, as any relative path
    [ $# -lt 3 ] || out=$3
    out=$(from_caller "$out")
    if [ $# -ge 2 ]; then
      "$ROOT/build/host/vantorel-render" "$(from_caller "$2")" -o "$out"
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
    tsan_test
    fuzz_test
    # after build-test: the Windows frame is compared with its Linux render
    [ "${VANTOREL_SKIP_WINDOWS:-}" = 1 ] || windows_test
    ;;
  *)
    echo "usage: $0 render [scene] [out.png] | test"; exit 2 ;;
esac
