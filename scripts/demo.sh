#!/usr/bin/env bash
# The main job: builds what is missing and shows the store at work with the tavo tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
bash scripts/demo-store.sh build/bin/tavo
