#!/usr/bin/env bash
# Store files are the same bytes whichever system writes them, and each
# system reads and extends the other's: the Linux and the Windows `tavo` tool
# run one sequence of writes, then swap folders.
#
#   cross_system_files.sh LINUX_TAVO WINDOWS_TAVO_EXE
#
# Wine comes from $WINE (default /usr/lib/wine/wine64) with the caller's
# WINEPREFIX; drive Z: is the root of the Linux file system, as in every
# fresh prefix.
set -euo pipefail
linux_tavo=$1
windows_tavo=$2
wine=${WINE:-/usr/lib/wine/wine64}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows"
failures=0
passed=0

check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    passed=$((passed + 1))
  else
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

on_linux() { "$linux_tavo" --root "$work/$1" "${@:2}"; }
# Windows sees the folder through drive Z:; its output lines end in CR LF.
on_windows() {
  local root="Z:${work//\//\\}\\$1"
  "$wine" "$windows_tavo" --root "$root" "${@:2}" | tr -d '\r'
}

# One sequence: every value type, an overwrite, a removal, and an ID that
# lives under the MD5 of its bytes.
write_sequence() {
  local run=$1 side=$2
  "$run" "$side" set plain s "hello world" --type string
  "$run" "$side" set plain n -42 --type int32
  "$run" "$side" set plain b true --type bool
  "$run" "$side" set plain d 0.1 --type double
  "$run" "$side" set plain x 00ff10 --type bytes
  "$run" "$side" set plain s again --type string
  "$run" "$side" rm plain n
  "$run" "$side" set "a/b" k v --type string
}
write_sequence on_linux linux
write_sequence on_windows windows

# Byte for byte, data and meta files, and the same file names.
check "file names" "$(cd "$work/linux" && find . -type f | sort)" \
  "$(cd "$work/windows" && find . -type f | sort)"
check "special character folder" "./specialCharacter/a7e86136543b019d72468ceebf71fb8e" \
  "$(cd "$work/windows" && find ./specialCharacter -type f ! -name '*.crc')"
for file in $(cd "$work/linux" && find . -type f | sort); do
  if cmp -s "$work/linux/$file" "$work/windows/$file"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $file differs between the systems"
    cmp "$work/linux/$file" "$work/windows/$file" || true
    failures=$((failures + 1))
  fi
done

# Each reads what the other wrote, appends, and the first reads that back.
for pair in "on_linux windows" "on_windows linux"; do
  read -r reader folder <<<"$pair"
  check "$reader reads $folder: string" "again" "$($reader "$folder" get plain s)"
  check "$reader reads $folder: double" "0.10000000000000001" \
    "$($reader "$folder" get plain d --type double)"
  check "$reader reads $folder: bytes" "00ff10" "$($reader "$folder" get plain x --type bytes)"
  check "$reader reads $folder: removed" "1" \
    "$($reader "$folder" get plain n --type int32 >/dev/null 2>&1 && echo 0 || echo 1)"
  check "$reader reads $folder: special" "v" "$($reader "$folder" get "a/b" k)"
  check "$reader checks $folder" "0" "$($reader "$folder" check plain >/dev/null && echo 0 || echo 1)"
  $reader "$folder" set plain added "by $reader" --type string
done
check "linux reads its folder extended by windows" "by on_windows" "$(on_linux linux get plain added)"
check "windows reads its folder extended by linux" "by on_linux" \
  "$(on_windows windows get plain added)"
check "linux keys" "$(printf 'added\nb\nd\ns\nx')" "$(on_linux linux keys plain | sort)"

echo "$passed passed, $failures failed"
((failures == 0))
