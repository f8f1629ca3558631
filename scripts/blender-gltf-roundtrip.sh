#!/usr/bin/env bash
# A model through Blender (3.4, headless) and back into the game's files:
# the dancer exported to glTF, imported into Blender, one part subdivided
# (more vertices, new topology) and another's vertices moved, exported from
# Blender and injected back with `tavox inject --resize`. Then checks that
# our glTF export of the result has Blender's vertex positions and weights
# (within 1e-4), that every bone table holds at most 24 bones, that the
# file lists, verifies (and views, when the screenshot tool is built) and
# that the parts not touched keep their bytes. Not part of ./test (Blender
# is heavy to install: apt-get install blender python3-numpy).
#   scripts/blender-gltf-roundtrip.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tavox="$build/src/cli/tavox"
command -v blender >/dev/null || { echo "blender is not installed (apt-get install blender)" >&2; exit 2; }
[ -x "$tavox" ] || { echo "no $tavox: build first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$tavox" demo "$work/demo" >/dev/null
blender -b --factory-startup --python-exit-code 1 -P "$root/scripts/blender_gltf_roundtrip.py" -- "$tavox" "$work/demo" "$work/out" "$build" 2>&1 |
  grep -vE '^(Blender |Read prefs|Read blend|Fra:|Info:|Warning: .*(gltf|glTF)|$)' || true
exit "${PIPESTATUS[0]}"
