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

# Only what the Linux build compiles: Windows-only sources are not in its
# compile database, and clang-tidy cannot read them without their headers.
mapfile -t units < <(git ls-files 'platform/*.cpp' 'tavo/*.cpp' 'zendra/*.cpp' 'corvax/*.cpp' \
  'tools/*.cpp' 'setup/*.cpp' | python3 -c '
import json, os, sys
compiled = {os.path.realpath(entry["file"]) for entry in json.load(open(sys.argv[1]))}
for line in sys.stdin:
    if os.path.realpath(line.strip()) in compiled:
        print(line.strip())
' "$build/compile_commands.json")
if ((${#units[@]})); then
  printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
fi
echo "style: clean"
