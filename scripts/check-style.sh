#!/usr/bin/env bash
# clang-format over every tracked source; clang-tidy over the library and tools.
# Usage: scripts/check-style.sh BUILD_DIR (needs compile_commands.json there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

mapfile -t sources < <(git ls-files '*.cpp' '*.cc' '*.h' '*.c')
if ((${#sources[@]})); then
  clang-format --dry-run -Werror "${sources[@]}"
fi

# Windows sources are not in the Linux compile database.
mapfile -t units < <(git ls-files 'platform/*.cpp' 'tavo/*.cpp' 'zendra/*.cpp' 'corvax/*.cpp' \
  'tools/*.cpp' 'setup/*.cpp' | grep -v '/win32/')
if ((${#units[@]})); then
  printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
fi
echo "style: clean"
