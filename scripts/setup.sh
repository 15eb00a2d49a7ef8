#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quillstream need.
# Idempotent: it asks apt only for what is missing and updates the package lists at most once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  nlohmann-json3-dev libserialport-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xdotool x11-xserver-utils x11-utils trayer socat libx11-dev libxtst-dev libxi-dev
  fonts-nanum python3 imagemagick openssl ca-certificates
  nsis qt6-translations-l10n fonts-wine
  clang libclang-rt-14-dev clang-format-16
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
