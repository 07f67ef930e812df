#!/usr/bin/env bash
# Fails when a shared library exports a name outside the public list, keeps a
# public class's vtable or type information local, or lacks a flat function
# that a C header under the given folders declares.
# usage: check_exports.sh LIBRARY PUBLIC_SYMBOLS_FILE HEADER_DIR...
set -euo pipefail
lib=${1:?library}
list=${2:?public symbols file}
shift 2

pattern=""
while IFS= read -r name; do
  name=${name%%#*}
  name=$(printf '%s' "$name" | tr -d '[:space:]')
  [[ -n "$name" ]] || continue
  name=$(printf '%s' "$name" | sed -e 's/[.[\^$()+?{}|]/\\&/g' -e 's/\*/.*/g')
  pattern+="${pattern:+|}${name}"
done <"$list"
[[ -n "$pattern" ]] || { echo "no names in $list" >&2; exit 2; }
prefixes='(typeinfo name for |typeinfo for |vtable for |VTT for |construction vtable for .* in |non-virtual thunk to |virtual thunk to |guard variable for )?'
regex="^${prefixes}(${pattern})(::|\\(|\\[|\$)"

symbols=$(nm -D --defined-only "$lib" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | c++filt)
[[ -n "$symbols" ]] || { echo "$lib exports nothing" >&2; exit 1; }
extra=$(grep -Ev -- "$regex" <<<"$symbols" || true)

missing=""
# A public class whose vtable or type information stays local cannot be
# derived from or constructed inline by a caller.
while IFS= read -r object; do
  grep -qxF -- "$object" <<<"$symbols" || missing+="$object"$'\n'
done < <(nm --defined-only "$lib" 2>/dev/null | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  c++filt | grep -E '^(vtable for |typeinfo for )[^({]*$' | grep -E -- "$regex" | sort -u)
if (($#)); then
  while IFS= read -r header; do
    while IFS= read -r fn; do
      grep -qx -- "$fn" <<<"$symbols" || missing+="$fn (declared in $header)"$'\n'
    done < <(grep -h 'VANTRY_API' "$header" |
      sed -nE 's/.*VANTRY_API[^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' | sort -u)
  done < <(grep -rl --include='*.h' 'extern "C"' "$@" | sort)
fi

status=0
if [[ -n "$extra" ]]; then
  echo "exported but not public:" >&2
  printf '%s\n' "$extra" | sed 's/^/  /' >&2
  status=1
fi
if [[ -n "$missing" ]]; then
  echo "public but not exported:" >&2
  printf '%s' "$missing" | sed 's/^/  /' >&2
  status=1
fi
((status)) || echo "$(wc -l <<<"$symbols") exported symbols, all public"
exit "$status"
