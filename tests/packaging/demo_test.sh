#!/usr/bin/env bash
# Runs the demo on an existing build, without network access where the
# kernel lets an unprivileged user make a network namespace of its own, and
# checks that its output shows every step of the main job.
# usage: demo_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$(realpath "${1:?source dir}")
build=$(realpath "${2:?build dir}")
out=$(mktemp)
trap 'rm -f "$out"' EXIT

run=(bash "$source/scripts/demo.sh" --build-dir "$build" --no-build)
if unshare -rn ip link set lo up 2>/dev/null; then
  echo "running offline: a private network namespace with only loopback"
  unshare -rn bash -c 'ip link set lo up && exec "$@"' demo "${run[@]}" >"$out" 2>&1 ||
    { cat "$out"; echo "demo failed"; exit 1; }
else
  echo "no private network namespace here; running with the host's network"
  "${run[@]}" >"$out" 2>&1 || { cat "$out"; echo "demo failed"; exit 1; }
fi
cat "$out"

status=0
expect() {
  grep -qE -- "$1" "$out" || { echo "MISSING in the demo output: $1"; status=1; }
}
expect '^  \$ vantry-config-server publish --id skin_pack --file skin_pack.zip: published skin_pack version 1 for demo.app \(archive\)$'
expect '^  welcome_text += Hello from the local server$'
expect 'notification: changed welcome_text: "Hello from the local server" -> "Hello again, changed on the server"'
expect '^entries stored on disk before any pull: 3$'
expect '^demo: done$'
expect '^  skin_pack +version 1 at .*/skin_pack_1$'
expect '^  intro_clip +version 1 at .*/intro_clip_1\.bin$'
expect '^  batch +done: 3 loaded, 0 failed$'
expect '^ +skin/colors\.ini  \(md5 [0-9a-f]{32}\)$'
expect '^  font_c +latest +version 1 '
expect '^resource server: [1-9][0-9]* downloads so far$'
expect '^resource server: 0 downloads during the second run'
[[ $(grep -c '^demo host: done$' "$out") == 2 ]] || { echo "both host runs must finish"; status=1; }
exit "$status"
