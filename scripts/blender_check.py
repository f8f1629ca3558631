# Run by scripts/blender-check.sh inside Blender (blender -b -P this -- ...).
# Imports our glTF exports into Blender and compares them with what tavox
# computes; then takes an OBJ of ours through Blender and injects it back.
#   -- TAVOX DEMO_DIR WORK_DIR
import json
import math
import os
import subprocess
import sys

import numpy

numpy.bool = bool  # Debian 12's numpy lacks the alias that Blender's glTF add-on uses
import bpy  # noqa: E402
from mathutils import Vector, kdtree  # noqa: E402

tavox, demo, work = sys.argv[sys.argv.index("--") + 1:][:3]
os.makedirs(work, exist_ok=True)
failures = []
largest = {"pose": 0.0, "bind": 0.0}


def run(*args):
    r = subprocess.run([tavox] + list(args), capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"tavox {' '.join(args)}: {r.returncode}\n{r.stderr}")
    return r.stdout


def game_to_blender(x, y, z):
    # Game (left-handed, +Y up) -> glTF (z negated) -> Blender (+Z up): (x, -z_gltf, y) = (x, z, y).
    return Vector((x, z, y))


def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.context.scene.render.fps = 25
    bpy.context.scene.render.fps_base = 1


def obj_positions(path):
    """The positions of an OBJ file, and those that faces use."""
    positions, used = [], set()
    for line in open(path):
        if line.startswith("v "):
            positions.append(tuple(float(v) for v in line.split()[1:4]))
        elif line.startswith("f "):
            for corner in line.split()[1:]:
                used.add(int(corner.split("/")[0]) - 1)
    return positions, used


def check_character(model, ema):
    """Bones posed at several frames of every animation, and the bind-pose vertices."""
    glb = os.path.join(work, model + ".glb")
    obj = os.path.join(work, model + ".obj")
    run("extract", os.path.join(demo, model), "--block", "1", "-o", glb)
    run("extract", os.path.join(demo, model), "--block", "1", "-o", obj)
    reset()
    bpy.ops.import_scene.gltf(filepath=glb)

    # Bind-pose vertices against the OBJ export (both ways, nearest point).
    positions, used = obj_positions(obj)
    blender_points = []
    for o in bpy.context.scene.objects:
        if o.type == "MESH":
            blender_points += [o.matrix_world @ v.co for v in o.data.vertices]
    tree = kdtree.KDTree(len(blender_points))
    for i, p in enumerate(blender_points):
        tree.insert(p, i)
    tree.balance()
    obj_tree = kdtree.KDTree(len(positions))
    for i, p in enumerate(positions):
        obj_tree.insert(game_to_blender(*p), i)
    obj_tree.balance()
    worst = 0.0
    for i in used:
        worst = max(worst, tree.find(game_to_blender(*positions[i]))[2])
    for p in blender_points:
        worst = max(worst, obj_tree.find(p)[2])
    largest["bind"] = max(largest["bind"], worst)
    print(f"{model}: {len(blender_points)} vertices in Blender, {len(used)} used in the OBJ; largest distance {worst:.3g}")
    if worst > 1e-5:  # the OBJ has six decimals
        failures.append(f"{model}: bind-pose vertices {worst:.3g} from the OBJ export")

    if not ema:
        return
    armature = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
    animations = [line.split("\t") for line in run("anims", os.path.join(demo, ema), "--block", "1").splitlines()[1:]]
    bones = armature.pose.bones
    if armature.animation_data is None:
        armature.animation_data_create()
    armature.animation_data.use_nla = False
    for name, duration, _ in animations:
        duration = int(duration)
        actions = [a for a in bpy.data.actions if a.name == name or a.name.startswith(name + "_")]
        if not actions:
            failures.append(f"{model}: no action for the animation {name}")
            continue
        armature.animation_data.action = actions[0]
        frames = sorted({0, 1, duration // 4, duration // 2, (3 * duration) // 4, duration - 1, duration})
        for frame in frames:
            bpy.context.scene.frame_set(frame)
            expected = {}
            for line in run("pose", os.path.join(demo, ema), "--block", "1", "--anim", name, "--time", str(frame)).splitlines():
                _, bone, values = line.split("\t")
                m = [float(v) for v in values.split()]
                expected[bone] = game_to_blender(m[12], m[13], m[14])
            for pb in bones:
                if pb.name not in expected:
                    continue
                d = ((armature.matrix_world @ pb.head) - expected[pb.name]).length
                largest["pose"] = max(largest["pose"], d)
                if d > 1e-4:
                    failures.append(f"{model} {name} frame {frame} {pb.name}: {d:.3g} from tavox pose")
        print(f"{model} {name}: frames {frames} of {len(bones)} bones compared")
    missing = set(l.split("\t")[1] for l in run("pose", os.path.join(demo, ema), "--block", "1").splitlines()) - set(bones.keys())
    print(f"{model}: animation bones the model has not: {sorted(missing)}")


def obj_round_trip(model, block):
    """Our OBJ of one mesh -> Blender -> vertices moved -> OBJ -> tavox inject."""
    exported = os.path.join(work, "part.obj")
    edited = os.path.join(work, "part_edited.obj")
    target = os.path.join(work, "round_trip_" + model)
    with open(os.path.join(demo, model), "rb") as src, open(target, "wb") as dst:
        dst.write(src.read())
    run("extract", target, "--block", str(block), "-o", exported)
    before, _ = obj_positions(exported)
    reset()
    bpy.ops.wm.obj_import(filepath=exported)
    mesh = next(o for o in bpy.context.scene.objects if o.type == "MESH")
    shift = Vector((0.0, 0.0, 0.25))  # Blender's up: the game's +Y
    for v in mesh.data.vertices:
        v.co += mesh.matrix_world.inverted().to_3x3() @ shift
    bpy.ops.wm.obj_export(filepath=edited, export_selected_objects=False, export_uv=True, export_normals=True,
                          export_materials=False, apply_modifiers=False)
    r = subprocess.run([tavox, "inject", target, "--block", str(block), "--from", edited], capture_output=True, text=True)
    if r.returncode != 0:
        failures.append(f"OBJ round trip: inject refused: {r.stderr.strip()}")
        return
    after_obj = os.path.join(work, "part_after.obj")
    run("extract", target, "--block", str(block), "-o", after_obj)
    after, _ = obj_positions(after_obj)
    worst = max(math.dist((b[0], b[1] + 0.25, b[2]), a) for a, b in zip(after, before))
    print(f"OBJ round trip of {model} block {block}: {len(after)} vertices moved by 0.25 up; largest error {worst:.3g}")
    if len(after) != len(before) or worst > 2e-6:
        failures.append(f"OBJ round trip: positions off by {worst:.3g}")


check_character("dancer_01.obj.emo", "dancer.obj.ema")
check_character("hero.obj.emo", None)
obj_round_trip("dancer_01.obj.emo", 2)
obj_round_trip("hero.obj.emo", 2)

print(f"largest difference: posed bones {largest['pose']:.3g}, bind-pose vertices {largest['bind']:.3g}")
for f in failures[:40]:
    print("FAIL:", f)
print(f"{'FAILED' if failures else 'OK'}: {len(failures)} failures")
sys.exit(1 if failures else 0)
