#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake args...]
# A new tree is configured with the given arguments. An existing tree is
# configured again when arguments are given and differ from the last ones
# this script passed (kept in DIR/.build-args), so a changed option is not
# silently ignored; without arguments the tree keeps its settings.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
stamp="$dir/.build-args"
args=$(printf '%q ' "$@")
if [[ ! -f "$dir/build.ninja" ]] ||
  { (($#)) && [[ ! -f "$stamp" || "$(cat "$stamp")" != "$args" ]]; }; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  printf '%s' "$args" > "$stamp"
fi
cmake --build "$dir" -j"$(nproc)"
