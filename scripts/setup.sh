#!/usr/bin/env bash
# Installs the Debian packages the build, tests and demos need, only when missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  # library dependencies
  zlib1g-dev libssl-dev libminizip-dev libjsoncpp-dev libcpp-httplib-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev
  liblmdb-dev libsqlite3-dev libleveldb-dev curl unzip zip openssl iproute2
  # installer window and its tests
  libpugixml-dev libgtk-3-dev fonts-wqy-microhei xvfb xdotool x11-utils imagemagick
  # Windows cross build and its tests under Wine
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
