#!/usr/bin/env bash
# Builds Orlo and starts the main job: the example installer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
build_dir=${ORLO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)" --target keelson
exec "$build_dir/bin/keelson" --help "$@"
