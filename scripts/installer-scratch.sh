# Sourced by the installer scripts, from the repository root: installs what is
# missing, builds ZuvSetup and makes "$work", a scratch folder holding
# app/ZuvSetup and an empty home/. Set SCRATCH_NAME first (the folder's prefix).
bash scripts/setup.sh
build=${BUILD_DIR:-build}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target ZuvSetup

work=$(mktemp -d "${TMPDIR:-/tmp}/${SCRATCH_NAME:?}.XXXXXX")
mkdir -p "$work/app" "$work/home"
cp "$build/bin/ZuvSetup" "$work/app/ZuvSetup"
