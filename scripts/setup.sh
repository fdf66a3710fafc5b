#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root, or with
# sudo available). Idempotent: quick when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential g++ gcc cmake ninja-build pkg-config git python3 zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libwebm-dev time
  clang libclang-rt-14-dev valgrind
  ffmpeg mkvtoolnix fonts-dejavu-core python3-fonttools
  mingw-w64 g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-tools libz-mingw-w64-dev
  g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 zip
  gstreamer1.0-tools gstreamer1.0-libav gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-libav:i386 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  gstreamer1.0-plugins-bad:i386 gstreamer1.0-plugins-bad
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
for attempt in 1 2 3; do
  if $SUDO apt-get update -q && $SUDO apt-get install -y -q "${missing[@]}"; then
    echo "setup: done"
    exit 0
  fi
  echo "setup: apt failed (attempt $attempt), retrying" >&2
  sleep 10
done
echo "setup: could not install ${missing[*]}" >&2
exit 1
