#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds examples/ against that
# package in a build folder of its own, and runs both programs against a
# local configuration server from the same package.
# usage: examples_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "${1:?build dir}")
source=$(realpath "${2:?source dir}")
work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -z "$server_pid" ]] || kill "$server_pid" 2>/dev/null || true
  [[ -z "$server_pid" ]] || wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cmake -S "$source/examples" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j2 >/dev/null

# Nothing from the source tree may leak into the examples' build.
if grep -rqs -- "-I$source\b\|$build/" "$work/build/build.ninja" "$work/build/CMakeFiles/"*.dir/flags.make; then
  echo "examples build refers to the source or build tree" >&2
  exit 1
fi

cat >"$work/spaces.json" <<'JSON'
{
  "app_keys": { "example.app": "example-key" },
  "spaces": [
    { "app_id": "example.app", "system_id": 10013, "env": "", "target": 0,
      "entries": [
        { "key": "greeting", "value": {"config_value_type": 1, "config_value": "hello from the server", "switch_state": 1} },
        { "key": "max_items", "value": {"config_value_type": 1, "config_value": "25", "switch_state": 1} } ] } ]
}
JSON

"$prefix/bin/vantry-config-server" --state "$work/server" --config "$work/spaces.json" \
  >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
  grep -q '^url=' "$work/server.out" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; exit 1; }
  sleep 0.1
done
url=$(sed -n 's/^url=//p' "$work/server.out")
[[ -n "$url" ]] || { echo "server gave no url" >&2; exit 1; }

status=0
for example in config_client_cpp config_client_c; do
  echo "== $example"
  out=$("$work/build/$example" "$url" "$work/server/ca.pem" "$work/server/rsa_public.pem" \
    example.app example-key "$work/data-$example") || { echo "$out"; echo "$example failed"; status=1; continue; }
  echo "$out"
  for line in "pull: code 0" "greeting = hello from the server" "max_items = 25"; do
    grep -qxF -- "$line" <<<"$out" || { echo "$example: missing line '$line'"; status=1; }
  done
done
exit "$status"
