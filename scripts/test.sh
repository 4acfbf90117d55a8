#!/usr/bin/env bash
# Builds Orlo and runs the whole test suite (installs missing packages first).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
build_dir=${ORLO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)"
