#!/usr/bin/env bash
# The main job: builds what is missing, starts a local configuration server and
# a local resource server on 127.0.0.1, and runs the sample host application
# (tools/demo, flat C interfaces) twice against them. Stops all it started.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/demo.sh [options] [-- demo-host options]

  --build-dir DIR   build tree to use (default: build)
  --no-build        use the binaries already in the build tree; skip set-up
  --with-store      also run the store demonstration (scripts/demo-store.sh)
  --keep            keep the work folder (stores, resources, server logs)
  --server URL      use this configuration server instead of starting one;
                    everything after -- goes to the demo host, for example
                      -- --ca-file ca.pem --public-key key.pem --app-id my.app
                         --app-key KEY --zip res_a --file res_b --batch res_c,res_d
                    (see: build/bin/vantry-demo-host --help)
  -h, --help        this text
EOF
}

build=build
do_build=1
with_store=0
keep=0
server=""
host_args=()
while (($#)); do
  case $1 in
    --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --with-store) with_store=1; shift ;;
    --keep) keep=1; shift ;;
    --server) server=${2:?--server needs a URL}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    --) shift; host_args=("$@"); break ;;
    *) echo "demo: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

if ((do_build)); then
  bash scripts/setup.sh
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  echo "== building the library, the servers and the demo host in $build/"
  cmake --build "$build" -j"$(nproc)" \
    --target vantry vantry-config-server vantry-res-server vantry-demo-host tavo >/dev/null
fi
bin=$(realpath "$build/bin")
for tool in vantry-config-server vantry-res-server vantry-demo-host; do
  [[ -x "$bin/$tool" ]] || { echo "demo: $bin/$tool is missing; run without --no-build" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vantry-demo.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if ((keep)); then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Starts a server in the background and waits for the "url=" line it prints;
# sets $url.
start_server() {
  local name=$1; shift
  "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  local i
  for i in $(seq 1 300); do
    if grep -q '^url=' "$work/$name.log"; then
      url=$(sed -n 's/^url=//p' "$work/$name.log" | head -n 1)
      return 0
    fi
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: $name did not start:" >&2
  cat "$work/$name.log" >&2
  return 1
}

if [[ -n "$server" ]]; then
  echo "== against $server"
  "$bin/vantry-demo-host" --server "$server" --data "$work/host" "${host_args[@]}"
  echo "== second run, same data folder"
  "$bin/vantry-demo-host" --server "$server" --data "$work/host" "${host_args[@]}"
  exit 0
fi

echo "== resources to serve (work folder $work)"
www=$work/www
mkdir -p "$www/src/skin" "$www/src/text"
printf 'background=#1d2733\naccent=#e8a33d\n' >"$www/src/skin/colors.ini"
printf 'Welcome to the vantry demo.\n' >"$www/src/text/welcome.txt"
(cd "$www/src" && zip -q -X -r ../skin_pack.zip skin text)
printf 'an intro clip stand-in, %s\n' "$(seq 1 200 | tr '\n' ' ')" >"$www/intro.bin"
for name in font_a font_b font_c; do
  head -c 20000 /dev/zero | tr '\0' "${name: -1}" >"$www/$name.bin"
done
find "$www" -maxdepth 1 -type f -printf "  %f (%s bytes)\n" | sort

start_server res-server "$bin/vantry-res-server" --root "$www"
res_url=$url
echo "resource server: $res_url"

cat >"$work/spaces.json" <<EOF
{
  "app_keys": { "demo.app": "demo-key" },
  "spaces": [
    { "app_id": "demo.app", "system_id": 10013, "env": "", "target": 0,
      "entries": [
        {"key": "welcome_text", "value": {"config_value_type": 1, "config_value": "Hello from the local server", "switch_state": 1}},
        {"key": "max_downloads", "value": {"config_value_type": 1, "config_value": "4", "switch_state": 1}},
        {"key": "new_ui_enabled", "value": {"config_value_type": 1, "config_value": "false", "switch_state": 1}} ] } ]
}
EOF

start_server config-server "$bin/vantry-config-server" --state "$work/server" \
  --config "$work/spaces.json"
config_url=$url
echo "configuration server: $config_url"

# Each resource becomes one entry of the hub's space (system 10010): the
# publish command computes size, MD5 and, for the archive, every inner MD5,
# and hands the entry to the running server.
echo "publishing the resources:"
publish() {
  local id=$1 file=$2
  "$bin/vantry-config-server" publish --state "$work/server" --app demo.app --id "$id" \
    --file "$www/$file" --url "$res_url/$file" >"$work/publish-$id.txt"
  echo "  \$ vantry-config-server publish --id $id --file $file: $(head -n 1 "$work/publish-$id.txt")"
}
publish skin_pack skin_pack.zip
publish intro_clip intro.bin
for name in font_a font_b font_c; do publish "$name" "$name.bin"; done

# The host runs this after its first pull: one entry changes on the server.
cat >"$work/change-entry.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
echo "  \$ curl -X POST $config_url/admin/entries  (welcome_text := 'Hello again, changed on the server')"
curl -sS --fail --cacert "$work/server/ca.pem" -H 'Content-Type: application/json' \\
  -X POST "$config_url/admin/entries" -d '{"app_id":"demo.app","system_id":10013,"env":"","target":0,
  "set":[{"key":"welcome_text","value":{"config_value_type":1,"config_value":"Hello again, changed on the server","switch_state":1}}]}' \\
  >/dev/null
EOF
chmod +x "$work/change-entry.sh"

host=("$bin/vantry-demo-host" --server "$config_url" --ca-file "$work/server/ca.pem"
  --public-key "$work/server/rsa_public.pem" --data "$work/host"
  --zip skin_pack --file intro_clip --batch font_a,font_b,font_c "${host_args[@]}")

downloads() { grep -c '^GET ' "$work/res-server.log" || true; }

echo
echo "######## first run of the host application"
"${host[@]}" --change-command "$work/change-entry.sh"
first=$(downloads)
echo
echo "resource server: $first downloads so far"

echo
echo "######## second run: a new process on the same data folder"
"${host[@]}"
second=$(downloads)
echo
echo "resource server: $((second - first)) downloads during the second run (served from local copies)"

if ((with_store)); then
  echo
  echo "######## the store on its own"
  bash scripts/demo-store.sh "$bin/tavo"
fi
echo
echo "demo: done"
