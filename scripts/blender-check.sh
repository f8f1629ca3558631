#!/usr/bin/env bash
# Checks our glTF and OBJ exports in Debian's Blender (3.4), headless, on the
# demo characters. Not part of ./test (Blender is heavy to install:
# apt-get install blender python3-numpy).
#   - every bone of the animated character, posed at several frames of each
#     animation (scene at 25 frames a second), where `tavox pose` puts it;
#   - the bind-pose vertices of both characters where the OBJ export has them;
#   - an OBJ of one mesh, imported, its vertices moved, exported again and
#     injected back with `tavox inject`.
# Prints the largest differences.
#   scripts/blender-check.sh [BUILD_DIR]
# With "gltf-round-trip" after BUILD_DIR it takes a model through Blender
# and back instead (scripts/blender_gltf_roundtrip.py): the dancer exported,
# imported into Blender, one part subdivided and another's vertices moved,
# exported and injected with `tavox inject --resize`; then our export of the
# result must have Blender's positions and weights (within 1e-4), no bone
# table over 24 bones, the file must list, verify and view, and the part
# not touched must keep its bytes.
#   scripts/blender-check.sh BUILD_DIR gltf-round-trip
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tavox="$build/src/cli/tavox"
command -v blender >/dev/null || { echo "blender is not installed (apt-get install blender)" >&2; exit 2; }
[ -x "$tavox" ] || { echo "no $tavox: build first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$tavox" demo "$work/demo" >/dev/null
check="$root/scripts/blender_check.py"
[ "${2:-}" = gltf-round-trip ] && check="$root/scripts/blender_gltf_roundtrip.py"
blender -b --factory-startup --python-exit-code 1 -P "$check" -- "$tavox" "$work/demo" "$work/out" "$build" 2>&1 |
  grep -vE '^(Blender |Read prefs|Read blend|Fra:|Info:|Warning: .*(gltf|glTF)|$)' || true
exit "${PIPESTATUS[0]}"
