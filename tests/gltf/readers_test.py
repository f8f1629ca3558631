#!/usr/bin/env python3
"""The glTF exports of the demo files, read by real readers.

Writes the demo files, exports the animated character, the textured model,
a mesh and the animation block to .glb and .gltf from both byte orders, then:
  - little- and big-endian sources give the same bytes;
  - the Khronos validator reports no error and no warning on any of them;
  - assimp reads each (but the skeleton alone: it takes no scene without a
    mesh) with the mesh, skin and animation counts the document declares.
  readers_test.py TAVOX VALIDATOR_DIR VALIDATE_MJS WORK_DIR
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

tavox, validator_dir, validate_mjs, work = sys.argv[1:5]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
demo = os.path.join(work, "demo")
subprocess.run([tavox, "demo", demo], check=True, stdout=subprocess.DEVNULL)

failures = []
passed = 0


def check(condition, what):
    global passed
    passed += condition
    if not condition:
        failures.append(what)
        print("FAIL:", what)


# (file, block number, what it is)
blocks = [("dancer_01.obj.emo", 1, "model"), ("hero.obj.emo", 1, "model"), ("dancer_01.obj.emo", 2, "mesh"),
          ("hero.obj.emo", 5, "mesh"), ("dancer.obj.ema", 1, "animations")]
exports = []
for name, block, kind in blocks:
    for ext in ("glb", "gltf"):
        outputs = {}
        for order, source in (("le", demo), ("be", os.path.join(demo, "console"))):
            out_dir = os.path.join(work, order, f"{name}.{block}")
            os.makedirs(out_dir, exist_ok=True)
            out = os.path.join(out_dir, f"export.{ext}")
            args = [tavox] + (["--big"] if order == "be" else []) + \
                ["extract", os.path.join(source, name), "--block", str(block), "-o", out]
            r = subprocess.run(args, capture_output=True, text=True)
            check(r.returncode == 0, f"{' '.join(args)}: status {r.returncode} {r.stderr.strip()}")
            outputs[order] = out_dir
            exports.append((out, kind))
        le = sorted(os.listdir(outputs["le"]))
        be = sorted(os.listdir(outputs["be"]))
        check(le == be, f"{name} block {block} .{ext}: files {le} / {be}")
        for f in le:
            if f in be:
                same = open(os.path.join(outputs["le"], f), "rb").read() == open(os.path.join(outputs["be"], f), "rb").read()
                check(same, f"{name} block {block}: {f} differs between byte orders")

# The validator.
r = subprocess.run(["node", validate_mjs, validator_dir] + [e for e, _ in exports], capture_output=True, text=True)
print(r.stdout, r.stderr, end="")
check(r.returncode == 0, "the validator reported errors or warnings")


def document(path):
    data = open(path, "rb").read()
    if path.endswith(".glb"):
        length = struct.unpack_from("<I", data, 12)[0]
        return json.loads(data[20:20 + length])
    return json.loads(data)


# assimp: one mesh per primitive, bones on the skinned ones, every animation.
# (assimp refuses scenes without a mesh, so the animation block alone is
# left to the validator.)
for path, kind in exports:
    if kind == "animations":
        continue
    doc = document(path)
    primitives = []
    for node in doc.get("nodes", []):
        if "mesh" in node:
            for _ in doc["meshes"][node["mesh"]]["primitives"]:
                primitives.append("skin" in node)
    r = subprocess.run(["assimp", "info", path], capture_output=True, text=True)
    check(r.returncode == 0, f"assimp info {path}: status {r.returncode}")
    out = r.stdout

    def count(label):
        m = re.search(rf"^{label}:\s+(\d+)", out, re.M)
        return int(m.group(1)) if m else -1

    check(count("Meshes") == len(primitives), f"{path}: assimp meshes {count('Meshes')}, expected {len(primitives)}")
    check(count("Animations") == len(doc.get("animations", [])),
          f"{path}: assimp animations {count('Animations')}, expected {len(doc.get('animations', []))}")
    joints = len(doc["skins"][0]["joints"]) if doc.get("skins") else 0
    per_mesh = [int(m.group(1)) for m in re.finditer(r"^\s+\d+ \(.*\): \[\d+ / (\d+) / \d+", out, re.M)]
    check(len(per_mesh) == len(primitives), f"{path}: assimp lists {len(per_mesh)} meshes")
    for skinned, bones in zip(primitives, per_mesh):
        if skinned:
            check(0 < bones <= joints, f"{path}: a skinned mesh with {bones} bones of {joints} joints")
        else:
            check(bones == 0, f"{path}: an unskinned mesh with {bones} bones")
    if kind == "model" and doc.get("animations"):
        check(count("Bones") > 0, f"{path}: no bones")
    print(f"assimp {path}: {count('Meshes')} meshes, {count('Bones')} bones, {count('Animations')} animations")

print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
