#!/usr/bin/env bash
# Builds Orlo and its example product, then starts the example's offline
# installer as a user would, with no option: it carries every component and
# fetches no repository. With a display it opens the wizard; without one it
# runs the same installer headless under a control script that installs into
# a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
build_dir=${ORLO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)" --target keelson example-installer

installer="$build_dir/examples/orlo-demo/OrloDemoInstaller"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${ORLO_HEADLESS:-}" ]; then
    exec "$installer" "$@"
fi

target="$(mktemp -d)/OrloDemo"
log="$(mktemp)"
echo "Installing the Orlo demo into $target"
status=0
QT_QPA_PLATFORM=offscreen timeout 120 "$installer" --verbose --script examples/orlo-demo/headless.qs \
    "TargetDir=$target" "$@" >"$log" 2>&1 || status=$?
sed -n 's/^\[demo\] //p' "$log"
if [ "$status" -ne 0 ] || ! grep -q '^\[demo\] Installation succeeded' "$log"; then
    echo "The installation did not succeed (exit code $status); its log is $log" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
# The maintenance tool is moved into place once the installer has ended.
for _ in $(seq 50); do
    [ -e "$target/uninstall" ] && [ ! -e "$target/uninstall.new" ] && break
    sleep 0.1
done
echo "Installed:"
(cd "$target" && find . -type f | sed 's|^\./|  |' | sort)
rm -f "$log"
