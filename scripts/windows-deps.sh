#!/usr/bin/env bash
# Cross-builds the library's Windows dependencies (OpenSSL, jsoncpp, minizip,
# the full cpp-httplib header) from Debian's own source packages, statically,
# with the mingw-w64 POSIX-threads toolchain, into a cache outside the build
# tree. The cache folder is keyed by the pinned source versions and the
# compiler, so a second run on the same machine only reports the prefix.
#
#   scripts/windows-deps.sh            prints the prefix as its last line
#
# Environment:
#   VANTRY_DEPS_CACHE   cache root (default ~/.cache/vantry-windows-deps)
#   VANTRY_DEPS_JOBS    parallel jobs (default: number of cores)
#
# Consume the prefix from CMake with
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -C PREFIX/vantry-deps.cmake
# or include(PREFIX/vantry-deps.cmake) before the find_package calls.
set -euo pipefail

# Debian source versions. The archive lists newer security uploads of openssl
# (3.0.22-1~deb12u2) and zlib (1:1.2.13.dfsg-1+deb12u1) whose Debian parts it
# does not serve (404), so these name versions that download.
openssl_version=3.0.20-1~deb12u2
jsoncpp_version=1.9.5-4
zlib_version=1:1.2.13.dfsg-1
httplib_version=0.11.4+ds-1+deb12u1
# Raised whenever the build steps below change what lands in the prefix.
recipe=3

target=x86_64-w64-mingw32
cc=$target-gcc-posix
cxx=$target-g++-posix
mingw_zlib=/usr/$target/lib/libz.a
cache_root=${VANTRY_DEPS_CACHE:-${HOME:-/root}/.cache/vantry-windows-deps}
jobs=${VANTRY_DEPS_JOBS:-$(nproc)}
repo=$(cd "$(dirname "$0")/.." && pwd)

say() { echo "windows-deps: $*" >&2; }
die() {
  say "error: $*"
  exit 1
}

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]
}

# The key names every input that changes the built files: the source versions,
# the compiler and the mingw zlib headers minizip is compiled against.
key_text() {
  cat <<EOF
recipe=$recipe
openssl=$openssl_version
libjsoncpp=$jsoncpp_version
zlib=$zlib_version
cpp-httplib=$httplib_version
compiler=$("$cxx" -dumpfullversion 2>/dev/null || echo none) $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null || echo none)
mingw-zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || echo none)
EOF
}

ensure_packages() {
  local wanted=(dpkg-dev cmake ninja-build make perl xz-utils bzip2 g++-mingw-w64-x86-64-posix
    libz-mingw-w64-dev)
  local missing=() p
  for p in "${wanted[@]}"; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Adds deb-src entries mirroring the machine's deb entries when apt knows no
# source records yet, and refreshes the lists only then.
ensure_source_lists() {
  if [[ -n $(apt-cache showsrc libjsoncpp 2>/dev/null | head -1) ]]; then
    return 0
  fi
  local deb=/etc/apt/sources.list.d/debian.sources
  local src=/etc/apt/sources.list.d/vantry-deb-src.sources
  [[ -r $deb ]] || die "no $deb to mirror as deb-src entries"
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding deb-src entries to $src"
    local entries
    entries=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
      {
        n = split($0, line, "\n"); types = ""
        for (i = 1; i <= n; i++) if (line[i] ~ /^Types:/) types = line[i]
        if (types !~ /[ \t]deb([ \t]|$)/) next
        out = ""
        for (i = 1; i <= n; i++) {
          if (line[i] ~ /^Types:/) out = out "Types: deb-src\n"
          else if (line[i] !~ /^#/) out = out line[i] "\n"
        }
        sub(/\n$/, "", out); print out
      }' "$deb")
    [[ -n $entries ]] || die "no deb entries in $deb"
    printf '%s\n' "$entries" | "${as_root[@]}" tee "$src" >/dev/null
  fi
  say "apt-get update (source lists)"
  "${as_root[@]}" apt-get update -qq
  [[ -n $(apt-cache showsrc libjsoncpp 2>/dev/null | head -1) ]] ||
    die "apt knows no source packages even after adding deb-src entries"
}

# Downloads NAME=VERSION into the shared download folder (files already there
# are reused) and unpacks it into $work/NAME.
fetch_source() {
  local name=$1 version=$2 log=$downloads/$1.log
  if ! (cd "$downloads" && apt-get source --download-only -q "$name=$version") >"$log" 2>&1; then
    sed -n 's/^E: /  /p' "$log" >&2
    die "download of source package $name version $version failed (apt-cache madison $name lists the others)"
  fi
  local dsc=$downloads/${name}_${version#*:}.dsc
  [[ -f $dsc ]] || die "download of $name $version gave no $dsc"
  dpkg-source -q --no-check -x "$dsc" "$work/$name" >"$work/$name.unpack.log" 2>&1 ||
    die "unpacking $dsc failed (see $work/$name.unpack.log)"
}

build_openssl() {
  say "OpenSSL $openssl_version"
  (
    cd "$work/openssl"
    # The built-in configuration folder is this machine's Linux path, which on
    # Windows names a folder any user could create on the program's drive;
    # no-autoload-config keeps OpenSSL from reading an openssl.cnf (and the
    # engines and modules it could name) from there.
    ./Configure mingw64 --cross-compile-prefix=$target- no-shared no-tests \
      no-autoload-config --prefix="$prefix" --libdir=lib CC=gcc-posix CXX=g++-posix
    make -j"$jobs" build_libs
    make install_dev
  ) >"$work/openssl.log" 2>&1 || die "OpenSSL build failed (see $work/openssl.log)"
}

build_jsoncpp() {
  say "jsoncpp $jsoncpp_version"
  (
    cmake -S "$work/libjsoncpp" -B "$work/libjsoncpp-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
      -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
      -DJSONCPP_WITH_EXAMPLE=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON \
      -DJSONCPP_WITH_CMAKE_PACKAGE=ON
    cmake --build "$work/libjsoncpp-build" -j"$jobs"
    cmake --install "$work/libjsoncpp-build"
  ) >"$work/libjsoncpp.log" 2>&1 || die "jsoncpp build failed (see $work/libjsoncpp.log)"
}

# The same files Debian's libminizip carries, plus the Win32 wide-character
# file functions, over the static mingw zlib.
build_minizip() {
  say "minizip from zlib $zlib_version"
  local dir=$work/zlib/contrib/minizip obj=$work/minizip-obj f
  (
    mkdir -p "$obj" "$prefix/include/minizip" "$prefix/lib"
    for f in ioapi unzip zip iowin32 mztools; do
      "$cc" -O2 -Wall -c "$dir/$f.c" -o "$obj/$f.o"
    done
    rm -f "$prefix/lib/libminizip.a"
    "$target-ar" rcs "$prefix/lib/libminizip.a" "$obj"/*.o
    for f in crypt ioapi iowin32 mztools unzip zip; do
      install -m 644 "$dir/$f.h" "$prefix/include/minizip/$f.h"
    done
    # Like Debian's minizip.pc, plus the parent folder for <minizip/unzip.h>.
    mkdir -p "$prefix/lib/pkgconfig"
    cat >"$prefix/lib/pkgconfig/minizip.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: minizip
Description: Minizip zip file manipulation library (static, Windows)
Version: ${zlib_version#*:}
Libs: -L\${libdir} -lminizip
Libs.private: $mingw_zlib
Cflags: -I\${includedir} -I\${includedir}/minizip
EOF
  ) >"$work/minizip.log" 2>&1 || die "minizip build failed (see $work/minizip.log)"
}

install_httplib() {
  say "cpp-httplib $httplib_version"
  local header=$work/cpp-httplib/httplib.h
  [[ -f $header ]] || die "cpp-httplib source has no httplib.h"
  install -D -m 644 "$header" "$prefix/include/httplib.h"
}

write_cmake_description() {
  cat >"$prefix/vantry-deps.cmake" <<'EOF'
# Windows dependencies built by scripts/windows-deps.sh; every library is
# static. Use with the mingw-w64 toolchain file, either as an initial cache
# (cmake -C THIS_FILE) or include()d before the find_package calls.
get_filename_component(VANTRY_DEPS_PREFIX "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)

set(OPENSSL_ROOT_DIR "${VANTRY_DEPS_PREFIX}" CACHE PATH "")
set(OPENSSL_USE_STATIC_LIBS TRUE CACHE BOOL "")
set(OPENSSL_INCLUDE_DIR "${VANTRY_DEPS_PREFIX}/include" CACHE PATH "")
set(OPENSSL_CRYPTO_LIBRARY "${VANTRY_DEPS_PREFIX}/lib/libcrypto.a" CACHE FILEPATH "")
set(OPENSSL_SSL_LIBRARY "${VANTRY_DEPS_PREFIX}/lib/libssl.a" CACHE FILEPATH "")
# FindOpenSSL's names for the same libraries under MinGW.
set(LIB_EAY "${OPENSSL_CRYPTO_LIBRARY}" CACHE FILEPATH "")
set(SSL_EAY "${OPENSSL_SSL_LIBRARY}" CACHE FILEPATH "")
# What the static OpenSSL needs from Windows at link time.
set(VANTRY_DEPS_OPENSSL_SYSTEM_LIBS ws2_32 crypt32 user32 advapi32 bcrypt CACHE STRING "")

set(jsoncpp_DIR "${VANTRY_DEPS_PREFIX}/lib/cmake/jsoncpp" CACHE PATH "")
set(VANTRY_DEPS_JSONCPP_INCLUDE_DIR "${VANTRY_DEPS_PREFIX}/include" CACHE PATH "")
set(VANTRY_DEPS_JSONCPP_LIBRARY "${VANTRY_DEPS_PREFIX}/lib/libjsoncpp.a" CACHE FILEPATH "")

# Headers as <minizip/unzip.h>, <minizip/iowin32.h>; link before zlib.
set(VANTRY_DEPS_MINIZIP_INCLUDE_DIR "${VANTRY_DEPS_PREFIX}/include" CACHE PATH "")
set(VANTRY_DEPS_MINIZIP_LIBRARY "${VANTRY_DEPS_PREFIX}/lib/libminizip.a" CACHE FILEPATH "")
set(ZLIB_USE_STATIC_LIBS ON CACHE BOOL "")
set(ZLIB_LIBRARY "/usr/x86_64-w64-mingw32/lib/libz.a" CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR "/usr/x86_64-w64-mingw32/include" CACHE PATH "")

# The full header (not the split library): <httplib.h>.
set(VANTRY_DEPS_HTTPLIB_INCLUDE_DIR "${VANTRY_DEPS_PREFIX}/include" CACHE PATH "")

list(APPEND CMAKE_PREFIX_PATH "${VANTRY_DEPS_PREFIX}")
EOF
  {
    echo "# Inputs of this prefix (its folder name is their hash)."
    key_text
  } >"$prefix/vantry-deps.key"
}

command -v "$cxx" >/dev/null || ensure_packages
key=$(key_text | sha256sum | cut -c1-16)
prefix=$cache_root/$key
stamp=$prefix/.complete

if [[ -f $stamp ]]; then
  say "up to date, nothing to build: $(grep -v '^#' "$prefix/vantry-deps.key" | tr '\n' ' ')"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
# Two builds of the same key at once would install over each other; the second
# waits for the first, within a bound far above a cold build's time.
exec 9>"$cache_root/$key.lock"
flock -w 3600 9 || die "another build of $prefix holds $cache_root/$key.lock for over an hour"
if [[ -f $stamp ]]; then
  say "built meanwhile by another run"
  echo "$prefix"
  exit 0
fi

started=$SECONDS
ensure_packages
command -v "$cxx" >/dev/null || die "$cxx not found"
[[ -f $mingw_zlib ]] || die "$mingw_zlib not found (package libz-mingw-w64-dev)"
ensure_source_lists

downloads=$cache_root/downloads
work=$cache_root/$key.work
mkdir -p "$downloads"
# apt drops privileges to _apt for downloads when it can write here.
if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then chown _apt "$downloads"; fi
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"

say "building into $prefix"
fetch_source openssl "$openssl_version"
fetch_source libjsoncpp "$jsoncpp_version"
fetch_source zlib "$zlib_version"
fetch_source cpp-httplib "$httplib_version"

build_openssl
build_jsoncpp
build_minizip
install_httplib
write_cmake_description

rm -rf "$work"
touch "$stamp"
say "built in $((SECONDS - started)) s"
echo "$prefix"
