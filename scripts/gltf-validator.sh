#!/usr/bin/env bash
# Installs the Khronos glTF validator (npm package gltf-validator) into
# DIR/node_modules, once; prints DIR. Node itself comes from deps.sh.
#   scripts/gltf-validator.sh [DIR]     default: build/tools
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/tools}"
if [ ! -f "$dir/node_modules/gltf-validator/package.json" ]; then
  mkdir -p "$dir"
  npm install --prefix "$dir" --no-audit --no-fund --silent gltf-validator@2.0.0-dev.3.10 >&2
fi
echo "$dir"
