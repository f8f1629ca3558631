# Run by scripts/blender-check.sh BUILD_DIR gltf-round-trip inside Blender (blender -b -P this -- ...).
# The dancer through Blender and back: one part subdivided, another's
# vertices moved, exported as glTF, injected with tavox, checked.
#   -- TAVOX DEMO_DIR WORK_DIR BUILD_DIR
import json
import os
import shutil
import struct
import subprocess
import sys

import numpy

numpy.bool = bool  # Debian 12's numpy lacks the alias that Blender's glTF add-on uses
import bpy  # noqa: E402
from mathutils import Vector, kdtree  # noqa: E402

tavox, demo, work, build = sys.argv[sys.argv.index("--") + 1:][:4]
os.makedirs(work, exist_ok=True)
failures = []
MODEL = "dancer_01.obj.emo"


def run(*args, check=True):
    r = subprocess.run([tavox] + list(args), capture_output=True, text=True)
    if check and r.returncode != 0:
        raise SystemExit(f"tavox {' '.join(args)}: {r.returncode}\n{r.stderr}")
    return r


def read_glb(path):
    """The meshes of a .glb as {node name: [(position, {joint name: weight})]}, in glTF space."""
    data = open(path, "rb").read()
    length = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + length])
    binary = data[20 + length + 8:]
    sizes = {5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4}
    formats = {5120: "b", 5121: "B", 5122: "h", 5123: "H", 5125: "I", 5126: "f"}
    widths = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}

    def accessor(i):
        a = doc["accessors"][i]
        v = doc["bufferViews"][a["bufferView"]]
        n, width = a["count"], widths[a["type"]]
        size = sizes[a["componentType"]]
        stride = v.get("byteStride", size * width)
        start = v.get("byteOffset", 0) + a.get("byteOffset", 0)
        out = []
        for k in range(n):
            values = struct.unpack_from("<" + formats[a["componentType"]] * width, binary, start + k * stride)
            if a.get("normalized") and a["componentType"] == 5121:
                values = tuple(x / 255 for x in values)
            if a.get("normalized") and a["componentType"] == 5123:
                values = tuple(x / 65535 for x in values)
            out.append(values)
        return out

    meshes = {}
    for node in doc["nodes"]:
        if "mesh" not in node:
            continue
        joints = [doc["nodes"][j]["name"] for j in doc["skins"][node["skin"]]["joints"]] if "skin" in node else []
        vertices = []
        for prim in doc["meshes"][node["mesh"]]["primitives"]:
            attributes = prim["attributes"]
            positions = accessor(attributes["POSITION"])
            js = accessor(attributes["JOINTS_0"]) if "JOINTS_0" in attributes else None
            ws = accessor(attributes["WEIGHTS_0"]) if "WEIGHTS_0" in attributes else None
            for k, p in enumerate(positions):
                weights = {}
                if js and ws:
                    total = sum(ws[k])
                    for j, w in zip(js[k], ws[k]):
                        if w > 0:
                            weights[joints[j]] = weights.get(joints[j], 0) + w / total
                vertices.append((p, weights))
        meshes[withoutCopyNumber(node["name"])] = vertices
    return meshes


def withoutCopyNumber(name):
    base, dot, number = name.rpartition(".")
    return base if dot and len(number) == 3 and number.isdigit() else name


def compare(blender, ours, label):
    """Every vertex of one side where the other has one, with the same weights."""
    worst_position = worst_weight = 0.0
    for a, b, direction in ((blender, ours, "Blender's in ours"), (ours, blender, "ours in Blender's")):
        tree = kdtree.KDTree(len(b))
        for i, (p, _) in enumerate(b):
            tree.insert(Vector(p), i)
        tree.balance()
        for p, weights in a:
            found = tree.find_n(Vector(p), 8)
            best = None
            for _, i, d in found:
                other = b[i][1]
                dw = max([abs(weights.get(j, 0) - other.get(j, 0)) for j in set(weights) | set(other)] or [0])
                if best is None or (d, dw) < best:
                    best = (d, dw)
            worst_position = max(worst_position, best[0])
            worst_weight = max(worst_weight, best[1])
    print(f"{label}: {len(blender)} vertices in Blender's export, {len(ours)} in ours; "
          f"largest distance {worst_position:.3g}, largest weight difference {worst_weight:.3g}")
    if worst_position > 1e-4 or worst_weight > 1e-4:
        failures.append(f"{label}: positions off by {worst_position:.3g}, weights by {worst_weight:.3g}")


def parts_of(path):
    """The tree's EMG blocks of the model: (number, caption)."""
    doc = json.loads(run("tree", path, "--json").stdout)
    out = []

    def walk(item):
        if item["type"] == "#EMG":
            out.append(item["number"])
        for c in item.get("children", []):
            walk(c)

    walk(doc["files"][0]["root"])
    return out


target = os.path.join(work, MODEL)
shutil.copy(os.path.join(demo, MODEL), target)
exported = os.path.join(work, "dancer.glb")
run("extract", os.path.join(demo, MODEL), "--block", "1", "-o", exported)

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=exported)
meshes = sorted((o for o in bpy.context.scene.objects if o.type == "MESH"), key=lambda o: o.name)
subdivided, moved = meshes[0], meshes[1]
untouched = [withoutCopyNumber(o.name) for o in meshes[2:]]
before = len(subdivided.data.vertices)
bpy.context.view_layer.objects.active = subdivided
for o in bpy.context.scene.objects:
    o.select_set(o == subdivided)
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
bpy.ops.mesh.subdivide(number_cuts=1)
bpy.ops.object.mode_set(mode="OBJECT")
print(f"{subdivided.name}: subdivided, {before} -> {len(subdivided.data.vertices)} vertices")
for v in moved.data.vertices:
    v.co += Vector((0.02, 0.0, 0.05)) * (1 + v.co.x)
print(f"{moved.name}: {len(moved.data.vertices)} vertices moved")
edited = os.path.join(work, "edited.glb")
bpy.ops.export_scene.gltf(filepath=edited, export_format="GLB", export_animations=False, export_skins=True)

dry = run("inject", target, "--block", "1", "--from", edited, "--dry-run")
print(dry.stdout.strip())
parts_before = {n: run("dump", target, "--block", str(n), "-o", os.path.join(work, f"before_{n}.bin")) for n in parts_of(target)}
r = run("inject", target, "--block", "1", "--from", edited, "--resize", check=False)
print(r.stderr.strip())
if r.returncode != 0:
    failures.append(f"inject refused: {r.stderr.strip()}")
else:
    # Our export of the result against Blender's export.
    check = os.path.join(work, "check.glb")
    run("extract", target, "--block", "1", "-o", check)
    ours, blenders = read_glb(check), read_glb(edited)
    for name, vertices in blenders.items():
        if name not in ours:
            failures.append(f"{name}: not in our export of the result")
            continue
        compare(vertices, ours[name], name)
    # Bone tables, listing, verifying, viewing.
    layout = json.loads(run("tree", target, "--json", "--layout").stdout)
    largest = 0

    def walk(item):
        global largest
        for s in item.get("layout", {}).get("spans", []):
            if s["what"].startswith("submesh ") and s["what"].endswith(" bone table"):
                largest = max(largest, s["size"] // 2)
        for c in item.get("children", []):
            walk(c)

    walk(layout["files"][0]["root"])
    print(f"largest bone table: {largest} bones")
    if largest > 24:
        failures.append(f"a bone table of {largest} bones")
    v = run("verify", target, check=False)
    print(f"verify: {'sound' if v.returncode == 0 else v.stdout.strip()}")
    if v.returncode != 0:
        failures.append(f"verify: {v.stdout.strip()}")
    screenshot = os.path.join(build, "tests", "app", "tavox-screenshot")
    if os.path.exists(screenshot) and shutil.which("xvfb-run"):
        s = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", screenshot, os.path.join(work, "view.png"),
                            "--select", "1", target], capture_output=True, text=True)
        print(f"view: {'drawn' if s.returncode == 0 else s.stderr.strip()}")
        if s.returncode != 0:
            failures.append(f"view: {s.stderr.strip()}")
    # The parts not touched keep their bytes.
    summary = r.stderr
    for n in parts_of(target):
        after = os.path.join(work, f"after_{n}.bin")
        run("dump", target, "--block", str(n), "-o", after)
    names = {}
    for line in summary.splitlines():
        if line.startswith("part "):
            number, rest = line[5:].split(" ", 1)
            names[int(number)] = rest
    for k, n in enumerate(parts_of(target)):
        line = names.get(k + 1, "")
        if any(f'"{u}"' in line for u in untouched):
            same = open(os.path.join(work, f"before_{n}.bin"), "rb").read() == open(os.path.join(work, f"after_{n}.bin"), "rb").read()
            print(f"part {k + 1}: {'bytes kept' if same else 'CHANGED'} ({line})")
            if not same or "unchanged" not in line:
                failures.append(f"part {k + 1} was not touched in Blender but changed: {line}")

for f in failures[:40]:
    print("FAIL:", f)
print(f"{'FAILED' if failures else 'OK'}: {len(failures)} failures")
sys.exit(1 if failures else 0)
