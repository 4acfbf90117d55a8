#!/bin/sh
# Installs the Debian packages that building and testing Orlo need, when any is missing.
set -eu

PACKAGES="build-essential cmake ninja-build git pkg-config
qtbase5-dev qtbase5-private-dev qtscript5-dev qttools5-dev qttools5-dev-tools
qttranslations5-l10n libqt5svg5-dev libarchive-dev libssl-dev
7zip libarchive-tools xz-utils sudo procps fonts-dejavu-core
python3 python3-pyftpdlib openssl curl"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "Missing packages:$missing; run this script as root or install sudo." >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -q
# shellcheck disable=SC2086
$as_root apt-get install -y -q --no-install-recommends $missing
