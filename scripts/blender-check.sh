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
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tavox="$build/src/cli/tavox"
command -v blender >/dev/null || { echo "blender is not installed (apt-get install blender)" >&2; exit 2; }
[ -x "$tavox" ] || { echo "no $tavox: build first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$tavox" demo "$work/demo" >/dev/null
blender -b --factory-startup --python-exit-code 1 -P "$root/scripts/blender_check.py" -- "$tavox" "$work/demo" "$work/out" 2>&1 |
  grep -vE '^(Blender |Read prefs|Read blend|Fra:|Info:|Warning: .*(gltf|glTF)|$)' || true
exit "${PIPESTATUS[0]}"
