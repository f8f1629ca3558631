#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent and quiet when nothing is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev libisal-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libgl1-mesa-dri
  libgtest-dev libbenchmark-dev
  xvfb xauth
  clang libclang-rt-14-dev
  assimp-utils libtinyobjloader-dev pigz python3
  libmojoshader-dev
  libpng-dev libsquish-dev
  libtinygltf-dev libmeshoptimizer-dev
)
# Pictures for the texture tests, which skip what is missing: artwork
# (desktop-base), and photographs with the PNG test suite (the image test
# data of the Go sources; the package's name follows the Debian release).
pictures=(desktop-base golang-1.19-src)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node and npm run the glTF validator (installed with npm by the tests):
# any installation serves (some bring npm with node), Debian's when none.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
missingPictures=()
for p in "${pictures[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missingPictures+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ ${#missingPictures[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists yet.
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
# The test pictures one by one: a package this release lacks is skipped.
for p in "${missingPictures[@]}"; do
  $sudo apt-get install -y -qq --no-install-recommends "$p" >/dev/null 2>&1 || echo "Not installed (its tests skip): $p"
done
