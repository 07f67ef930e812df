#!/usr/bin/env bash
# Runs Windows test cases in a Wine session started at another screen DPI:
# Wine reads LogPixels when a session's desktop starts, so the running
# session is ended, the value set, the cases run, and 96 DPI put back.
#   at_dpi.sh DPI TEST_EXE GTEST_FILTER
set -uo pipefail
dpi=$1
exe=$2
filter=$3
wine=${WINE:-/usr/lib/wine/wine64}
server=/usr/lib/wine/wineserver
set_dpi() {
  "$server" -k 2>/dev/null
  "$server" -w 2>/dev/null
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  "$server" -k 2>/dev/null
  "$server" -w 2>/dev/null
}
set_dpi "$dpi"
"$wine" "$exe" --gtest_also_run_disabled_tests --gtest_filter="$filter"
status=$?
set_dpi 96
exit $status
