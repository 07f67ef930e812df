#!/usr/bin/env bash
# One whole installation on Linux: builds ZuvSetup, runs it with "update" in a
# scratch folder with a scratch HOME, and shows what it left behind.
#
#   scripts/demo-install.sh            on a virtual display (Xvfb), screenshots kept
#   SHOW=1 scripts/demo-install.sh     on your own $DISPLAY
#   SETUP_SECONDS=20 ...               how long the stand-in setup program runs (default 8)
#   BUILD_DIR=build-x ...              build tree to use (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
SCRATCH_NAME=zuv-install
source scripts/installer-scratch.sh

xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [[ "${SHOW:-0}" != "1" || -z "${DISPLAY:-}" ]]; then
  n=$((200 + RANDOM % 300))
  while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1600x1200x24 -dpi 96 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
fi

echo "== installing (display $DISPLAY, work folder $work)"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  ZUV_MINI_INSTALLER_SECONDS="${SETUP_SECONDS:-8}" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
  "$work/app/ZuvSetup" update 2>"$work/installer.log" &
setup_pid=$!
if [[ -n "$xvfb_pid" ]]; then
  # A picture of the window while the bar climbs.
  for _ in $(seq 300); do grep -q "Current fake progress: 50%" "$work/installer.log" && break; sleep 0.1; done
  import -window root "$work/during-install.png" 2>/dev/null || true
fi
set +e
wait "$setup_pid"
code=$?
set -e

folder="$work/home/.local/share/zuv.marlet/Application"
registry="$work/home/.config/ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/Zuv.marlet"
echo "== ZuvSetup exit code: $code"
echo "== installed into $folder:"
ls -la "$folder"
echo "== registry (HKEY_CURRENT_USER\\SOFTWARE\\Zuv.marlet):"
for v in ZuvInstallPath UninstallString; do
  printf '  %s = %s\n' "$v" "$(cat "$registry/$v" 2>/dev/null || echo '<missing>')"
done
if [[ -n "$xvfb_pid" ]]; then
  sleep 1
  import -window root "$work/after-install.png" 2>/dev/null || true
  echo "== screenshots: $work/during-install.png, $work/after-install.png"
fi
echo "== installer log: $work/installer.log (last lines below)"
tail -n 12 "$work/installer.log"
