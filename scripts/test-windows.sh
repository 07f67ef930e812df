#!/usr/bin/env bash
# Runs the Windows tests under Wine, isolated like the installer's Linux
# tests: a process namespace of its own (the installer ends programs by
# name), its own virtual display, HOME and Wine prefix in a temporary folder
# that goes away afterwards. Screenshots land in VANTRY_WINDOWS_ARTIFACTS,
# default BUILD_DIR/artifacts.
#
#   scripts/test-windows.sh [BUILD_DIR] [ctest arguments...]
#
# Build first with scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "test-windows: no Windows build in $build (run scripts/build-windows.sh)" >&2
  exit 2
fi
if [[ -z "${VANTRY_WINE_ISOLATED:-}" ]]; then
  exec unshare --user --map-root-user --pid --fork --mount-proc --kill-child -- \
    env VANTRY_WINE_ISOLATED=1 bash "$0" "$build" "$@"
fi

wine=/usr/lib/wine/wine64
work=$(mktemp -d "${TMPDIR:-/tmp}/vantry-wine.XXXXXX")
cleanup() {
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all WINE=$wine
# No downloads of the browser or .NET add-ons when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export VANTRY_WINDOWS_ARTIFACTS=${VANTRY_WINDOWS_ARTIFACTS:-$PWD/$build/artifacts}
mkdir -p "$HOME" "$WINEPREFIX" "$VANTRY_WINDOWS_ARTIFACTS"

# A display number of its own, chosen by the server.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
  echo "test-windows: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$(head -n 1 "$work/display")

start=$SECONDS
# One server for the whole run: every test program joins it at once.
/usr/lib/wine/wineserver -p
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
echo "test-windows: Wine prefix ready in $((SECONDS - start)) s"
ctest --test-dir "$build" -L windows --output-on-failure --timeout 900 "$@"
