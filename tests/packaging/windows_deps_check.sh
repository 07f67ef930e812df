#!/usr/bin/env bash
# Checks the Windows dependency prefix made by scripts/windows-deps.sh: builds
# a small program against it through its vantry-deps.cmake (MD5 and a TLS
# context from OpenSSL, a jsoncpp parse, a ZIP archive under a non-ASCII
# folder opened with minizip's wide-character functions, a loopback request
# with the full httplib header), runs it under Wine, and fails when the
# program imports anything but Windows system DLLs.
#
#   tests/packaging/windows_deps_check.sh [PREFIX]
#
# Without PREFIX, runs scripts/windows-deps.sh (which builds the prefix when
# its cache has none) and uses what it prints.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
wine=/usr/lib/wine/wine64
target=x86_64-w64-mingw32

prefix=${1:-}
if [[ -z $prefix ]]; then
  prefix=$(bash "$repo/scripts/windows-deps.sh" | tail -n 1)
fi
[[ -f $prefix/vantry-deps.cmake ]] || {
  echo "windows-deps-check: no vantry-deps.cmake in '$prefix'" >&2
  exit 2
}
[[ -x $wine ]] || {
  echo "windows-deps-check: $wine missing (package wine64)" >&2
  exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantry-deps-check.XXXXXX")
cleanup() {
  WINEPREFIX=$work/wine /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$here/windows_deps" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DVANTRY_DEPS_PREFIX="$prefix" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log" >&2
  exit 1
}
cmake --build "$work/build" >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  exit 1
}
exe=$work/build/windows_deps_check.exe

# Anything outside Windows itself (zlib1.dll, the compiler's runtime DLLs, an
# OpenSSL DLL) would be missing on a user's machine.
system_dlls=" kernel32.dll msvcrt.dll advapi32.dll user32.dll ws2_32.dll crypt32.dll bcrypt.dll "
imports=$("$target-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
[[ -n $imports ]] || {
  echo "windows-deps-check: no import table read from $exe" >&2
  exit 1
}
status=0
for dll in $imports; do
  if [[ $system_dlls != *" $dll "* ]]; then
    echo "FAILED: imports $dll, which is not a Windows system DLL" >&2
    status=1
  fi
done
echo "imports: $(tr '\n' ' ' <<<"$imports")"

folder=$work/数据 entry=docs/readme.txt content="hello from the archive"
mkdir -p "$folder/src/docs"
printf '%s' "$content" >"$folder/src/$entry"
(cd "$folder/src" && zip -q -r ../archive.zip docs)

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
# Wine sees the Linux root as drive Z:.
# Wine's own start-up messages go to the log; shown when the program fails.
if ! "$wine" "$exe" "Z:${folder//\//\\}\\archive.zip" "$entry" "$content" 2>"$work/wine.log" |
  tr -d '\r'; then
  cat "$work/wine.log" >&2
  status=1
fi
if ((status == 0)); then
  echo "windows-deps-check: passed ($prefix)"
else
  echo "windows-deps-check: FAILED ($prefix)" >&2
fi
exit "$status"
