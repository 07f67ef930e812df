#!/usr/bin/env bash
# A short demonstration of the store with the tavo tool: scripts/demo-store.sh PATH_TO_TAVO
set -euo pipefail
tavo=$(realpath "${1:?usage: demo-store.sh PATH_TO_TAVO}")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

step() { printf '\n$ %s\n' "$*"; "$@"; }
t() { step "$tavo" --root "$root" "$@"; }

echo "== a store named 'demo' under $root"
t set demo greeting "hello, store"
t set demo answer 42 --type int32
t set demo enabled true --type bool
t set demo ratio 0.25 --type double
t set demo blob 00ff7f --type bytes
t get demo greeting
t get demo answer --type int32
t get demo enabled --type bool
t get demo ratio --type double
t get demo blob --type bytes
t keys demo
t dump demo
t stat demo

echo
echo "== every command is its own process: two write at once, a third reads"
"$tavo" --root "$root" set demo from-a "written by process A" &
"$tavo" --root "$root" set demo from-b "written by process B" &
wait
t get demo from-a
t get demo from-b

echo
echo "== removal of one key and of several keys"
t rm demo blob
t rm demo ratio enabled
t keys demo

echo
echo "== an absent key exits 1"
set +e
"$tavo" --root "$root" get demo blob
echo "exit status: $?"
set -e

echo
echo "== compaction and maintenance"
echo "(storing 120 fillers of 40 bytes)"
for i in $(seq 1 120); do "$tavo" --root "$root" set demo "filler$i" "$(printf '%040d' "$i")"; done
t stat demo
keys=()
for i in $(seq 1 120); do keys+=("filler$i"); done
printf '\n$ %s\n' "$tavo --root $root rm demo filler1 ... filler120"
"$tavo" --root "$root" rm demo "${keys[@]}"
t trim demo
t stat demo
t check demo

echo
echo "== a damaged meta file is reported by check, then recovered on load"
printf '\xde\xad\xbe\xef' | dd of="$root/demo.crc" bs=1 seek=0 conv=notrunc status=none
set +e
t check demo
echo "exit status: $?"
set -e
t keys demo
t check demo
t clear demo
t keys demo
echo
echo "demo-store: done"
