#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: installs only what is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    juce-modules-source libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxtst-dev libpng-dev libjpeg-dev
    libgtest-dev
    clang libclang-rt-14-dev
    xvfb xauth x11-utils xdotool imagemagick iproute2 util-linux procps
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
