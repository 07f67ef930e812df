#!/usr/bin/env bash
# Builds ZuvSetup and opens its window with a scratch HOME, so that nothing of
# yours (registry stand-in, install folder) is touched.
#
#   scripts/run-installer.sh            the window on your $DISPLAY; close it to end
#   scripts/run-installer.sh update     the same, installing at once
#   BUILD_DIR=build-x ...               build tree to use (default build)
#
# Without a $DISPLAY it runs on a virtual one (Xvfb), saves a screenshot of
# the window, clicks its close button and prints where the picture is.
set -euo pipefail
cd "$(dirname "$0")/.."
SCRATCH_NAME=zuv-window
source scripts/installer-scratch.sh
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" NO_AT_BRIDGE=1 GDK_BACKEND=x11
echo "== ZuvSetup in $work/app, HOME=$HOME, log in $work/installer.log"

if [[ -n "${DISPLAY:-}" ]]; then
  set +e
  "$work/app/ZuvSetup" "$@" 2> >(tee "$work/installer.log" >&2)
  code=$?
  set -e
  echo "== ZuvSetup exit code: $code"
  exit "$code"
fi

shot="$work/window.png"
# Runs inside the virtual display: window up, picture, close button.
cat >"$work/on-display.sh" <<'EOF'
set -u
"$1/app/ZuvSetup" "${@:3}" 2>"$1/installer.log" &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^ZuvSetup$' | head -n 1)
if [[ -z "$id" ]]; then
  echo "no window appeared; see $1/installer.log" >&2
  kill "$pid" 2>/dev/null
  exit 1
fi
sleep 2 # first paint
import -window root "$2"
eval "$(xdotool getwindowgeometry --shell "$id")"
xdotool mousemove $((X + WIDTH - 20)) $((Y + 20)) click 1
wait "$pid"
EOF
set +e
xvfb-run -a -s "-screen 0 1600x1200x24 -dpi 96 -nolisten tcp -noreset" \
  bash "$work/on-display.sh" "$work" "$shot" "$@"
code=$?
set -e
echo "== ZuvSetup exit code: $code"
echo "== screenshot: $shot"
grep -v "^processName" "$work/installer.log" | tail -n 5
exit "$code"
