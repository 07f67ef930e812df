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
res_pid=""
cleanup() {
  local pid
  for pid in $server_pid $res_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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

# A resource for the hub of the same application: an archive served by the
# package's resource server and published with the package's tool.
mkdir -p "$work/www/src/text"
printf 'hello from a resource\n' >"$work/www/src/text/hello.txt"
(cd "$work/www/src" && zip -q -X -r ../pack.zip text)
"$prefix/bin/vantry-res-server" --root "$work/www" >"$work/res-server.out" 2>&1 &
res_pid=$!
for _ in $(seq 1 300); do
  grep -q '^url=' "$work/res-server.out" && break
  kill -0 "$res_pid" 2>/dev/null || { cat "$work/res-server.out" >&2; exit 1; }
  sleep 0.1
done
res_url=$(sed -n 's/^url=//p' "$work/res-server.out")
"$prefix/bin/vantry-config-server" publish --state "$work/server" --app example.app \
  --id pack --file "$work/www/pack.zip" --url "$res_url/pack.zip" >/dev/null

status=0
for example in config_client_cpp config_client_c; do
  echo "== $example"
  args=("$url" "$work/server/ca.pem" "$work/server/rsa_public.pem" example.app example-key
    "$work/data-$example")
  expected=("pull: code 0" "greeting = hello from the server" "max_items = 25")
  args+=(pack)
  expected+=("load pack: version 1")
  # Standard output is the program's own: nothing of the library may reach it.
  out=$("$work/build/$example" "${args[@]}" 2>"$work/$example.err") ||
    { echo "$out"; cat "$work/$example.err"; echo "$example failed"; status=1; continue; }
  echo "$out"
  for line in "${expected[@]}"; do
    grep -qxF -- "$line" <<<"$out" || { echo "$example: missing line '$line'"; status=1; }
  done
  foreign=$(grep -vE '^(pull: code [0-9]+|[a-z_]+ = .*|load [a-z_]+: .*|[a-z_]+ lies at .*)$' \
    <<<"$out" || true)
  [[ -z "$foreign" ]] || { echo "$example: lines not its own on standard output:"; echo "$foreign"; status=1; }
  path=$(sed -n 's/^pack lies at //p' <<<"$out")
  [[ "$(cat "$path/text/hello.txt" 2>/dev/null)" == "hello from a resource" ]] ||
    { echo "$example: the loaded resource is not at '$path'"; status=1; }
done
# A failed pull: each program reports its cause on standard error and acts on
# it, retrying once what may pass (no connection) and nothing else.
for example in config_client_cpp config_client_c; do
  for fault in refused wrong-key; do
    echo "== $example, $fault"
    case $fault in
      refused) # nothing listens on port 1
        args=("https://127.0.0.1:1" "$work/server/ca.pem" "$work/server/rsa_public.pem"
          example.app example-key)
        causes=("pull failed: connect: " "pull failed: connect: ")
        verdict=("retrying once" "giving up") ;;
      wrong-key) # the server refuses the signature with its ret_code 3
        args=("$url" "$work/server/ca.pem" "$work/server/rsa_public.pem" example.app wrong-key)
        causes=("pull failed: server_code: the server answered ret_code 3")
        verdict=("giving up") ;;
    esac
    args+=("$work/data-$example-$fault")
    if out=$("$work/build/$example" "${args[@]}" 2>"$work/$example-$fault.err"); then
      echo "$example: a failed pull ended with success"; status=1
    fi
    [[ "$out" == "pull: code 200" ]] ||
      { echo "$example: standard output is not only the code:"; echo "$out"; status=1; }
    got_causes=$(grep '^pull failed: ' "$work/$example-$fault.err" || true)
    got_verdict=$(grep -E '^(retrying once|giving up)$' "$work/$example-$fault.err" || true)
    for i in "${!causes[@]}"; do
      line=$(sed -n "$((i + 1))p" <<<"$got_causes")
      [[ "$line" == "${causes[$i]}"* ]] || { echo "$example: cause '$line', expected '${causes[$i]}...'"; status=1; }
    done
    [[ "$(wc -l <<<"$got_causes")" == "${#causes[@]}" ]] ||
      { echo "$example: ${#causes[@]} attempts expected:"; echo "$got_causes"; status=1; }
    [[ "$got_verdict" == "$(printf '%s\n' "${verdict[@]}")" ]] ||
      { echo "$example: expected '${verdict[*]}', got:"; echo "$got_verdict"; status=1; }
    cat "$work/$example-$fault.err"
  done
done
exit "$status"
