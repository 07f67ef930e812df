#!/usr/bin/env bash
# Runs every test. Locally: the normal build and the Windows build under Wine
# (WINDOWS=0 leaves that out). With CI=true (or FULL=1) also the style checks,
# the sanitizer builds and the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
full=0
[[ "${CI:-}" == "true" || "${FULL:-}" == "1" ]] && full=1

echo "== build and test (RelWithDebInfo)"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600

# WINDOWS=0 skips it locally.
if [[ "${WINDOWS:-1}" != "0" ]]; then
  echo "== Windows: mingw-w64 cross build, tests under Wine"
  HOST_BUILD_DIR=build bash scripts/build-windows.sh build-windows
  # Its screenshots go beside the Linux window's.
  VANTRY_WINDOWS_ARTIFACTS=$PWD/build/tests/setup/artifacts bash scripts/test-windows.sh build-windows
fi

if ((full)); then
  echo "== style"
  bash scripts/check-style.sh build

  echo "== lock rules (clang -Wthread-safety -Werror, library only)"
  CC=clang CXX=clang++ cmake -S . -B build-tsa -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror" -DVANTRY_BUILD_TESTS=OFF \
    -DVANTRY_BUILD_BENCH=OFF -DVANTRY_BUILD_SETUP=OFF >/dev/null
  cmake --build build-tsa -j"$jobs" --target vantry_platform vantry_tavo vantry_zendra vantry_corvax

  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTRY_SANITIZE=address \
    -DVANTRY_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 900 -LE no-asan

  echo "== ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRY_SANITIZE=thread \
    -DVANTRY_BUILD_BENCH=OFF -DVANTRY_BUILD_SETUP=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target vantry_tsan_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
    ctest --test-dir build-tsan -j"$jobs" --output-on-failure --timeout 900 -L tsan

  echo "== fuzzers"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTRY_BUILD_FUZZ=ON -DVANTRY_BUILD_TESTS=OFF -DVANTRY_BUILD_BENCH=OFF \
    -DVANTRY_BUILD_SETUP=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target vantry_fuzzers
  shopt -s nullglob
  for f in build-fuzz/fuzz/*; do
    [[ -x "$f" ]] || continue
    echo "-- $(basename "$f")"
    corpus=$(mktemp -d)
    "$f" -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 3
    rm -rf "$corpus"
  done
fi
echo "== all tests passed"
