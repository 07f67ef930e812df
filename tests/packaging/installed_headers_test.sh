#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed headers
# as a user meets them: only vantry/ under include/; each header compiles on
# its own with nothing but <prefix>/include and jsoncpp on the include path
# (the flat-interface headers also as C); and every function the C++ headers
# declare without defining is exported by the installed library.
# usage: installed_headers_test.sh BUILD_DIR DECLARED_FUNCTIONS_TOOL
set -euo pipefail
build=$(realpath "${1:?build dir}")
declared_tool=${2:?declared_functions tool}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component devel >/dev/null
cmake --install "$build" --prefix "$prefix" --component runtime >/dev/null
include=$prefix/include
lib=$(ls "$prefix"/lib*/libvantry.so | head -n 1)
json_flags=$(pkg-config --cflags jsoncpp)
status=0

top=$(ls "$include")
if [[ "$top" != "vantry" ]]; then
  echo "include/ holds more than vantry/: $top"
  status=1
fi

mapfile -t headers < <(cd "$include" && find vantry -name '*.h' | sort)
echo "${#headers[@]} installed headers"
# One compile per header and language, two at a time.
export include json_flags
compile() {  # language header
  local lang=$1 header=$2 std=c++17 compiler=c++
  [[ $lang == c ]] && { std=c11; compiler=cc; }
  # shellcheck disable=SC2086
  printf '#include <%s>\n' "$header" |
    "$compiler" -std=$std -x "$lang" -fsyntax-only -Wall -Werror -I"$include" $json_flags - 2>&1 ||
    { echo "$header does not compile on its own as $lang"; return 1; }
}
export -f compile
for header in "${headers[@]}"; do
  echo "c++ $header"
  if grep -q '__cplusplus' "$include/$header" || [[ $header == vantry/version.h ]]; then
    echo "c $header"
  fi
done | xargs -P 2 -L 1 bash -c 'compile "$0" "$1"' || status=1

# The C++ declarations, by the names the library's public classes and
# functions carry.
all=$work/all.cpp
printf '#include <%s>\n' "${headers[@]}" >"$all"
for filter in 'zendra::' 'orvax' 'ZOLT' 'ZD' 'Tavo' 'platform::'; do
  # shellcheck disable=SC2086
  clang++ -std=c++17 -fsyntax-only -I"$include" $json_flags -Xclang -ast-dump=json \
    -Xclang -ast-dump-filter="$filter" "$all"
done >"$work/ast.json"
"$declared_tool" <"$work/ast.json" >"$work/declared.txt"
nm -D --defined-only "$lib" | awk '{ print $3 }' | sort -u >"$work/exported.txt"
missing=$(comm -23 <(sort -u "$work/declared.txt") "$work/exported.txt")
echo "$(wc -l <"$work/declared.txt") functions declared in the C++ headers without a definition"
if [[ -n "$missing" ]]; then
  echo "declared in an installed header but not exported (a call cannot link):"
  c++filt <<<"$missing" | sed 's/^/  /'
  status=1
fi
exit "$status"
