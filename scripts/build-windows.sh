#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64: ZuvSetup.exe, tavo.exe,
# vantry.dll (the store) and the Windows tests.
#
#   scripts/build-windows.sh [BUILD_DIR]      (default build-windows)
#
# The build-time tools (the installer's artwork, the Linux tavo that the
# cross-system test compares with) run on Linux and come from a Linux build
# tree: HOST_BUILD_DIR, default BUILD_DIR/host, configured here when missing.
# Run the tests with scripts/test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

out=${1:-build-windows}
host=${HOST_BUILD_DIR:-$out/host}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if [[ ! -f "$host/build.ninja" ]]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRY_BUILD_BENCH=OFF \
    -DVANTRY_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$host" -j"$(nproc)" --target tavo zuv_make_images

cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVANTRY_HOST_TOOLS_DIR="$(realpath "$host")/bin" \
  "${launcher[@]}" >/dev/null
cmake --build "$out" -j"$(nproc)"
echo "windows: built into $out/bin"
