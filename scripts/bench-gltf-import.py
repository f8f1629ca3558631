#!/usr/bin/env python3
"""Times the command line as a user runs it, each command a new process:
`tavox extract` of a skinned 100,000-vertex model to .glb against
`tavox inject` of the same model's .glb with every vertex moved (every part
rebuilt) and of its own .glb (every part unchanged). The model and the
.glb files are the ones bench_gltf_import uses. Rounds alternate the three
commands; the medians and their ratios are printed.
    scripts/bench-gltf-import.py [BUILD_DIR] [ROUNDS]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
tavox = os.path.join(build, "src", "cli", "tavox")
bench = os.path.join(build, "bench", "gltf", "bench_gltf_import")


def timed(args):
    """Wall and processor time (every thread) of one run, in milliseconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    return wall * 1000, cpu * 1000


with tempfile.TemporaryDirectory() as work:
    subprocess.run([bench, "--files", work], check=True)
    model, target = os.path.join(work, "model.emo"), os.path.join(work, "work.emo")
    commands = {
        "export": [tavox, "extract", target, "--block", "1", "-o", os.path.join(work, "out.glb")],
        "inject edited": [tavox, "inject", target, "--block", "1", "--from", os.path.join(work, "edited.glb")],
        "inject unchanged": [tavox, "inject", target, "--block", "1", "--from", os.path.join(work, "model.glb")],
    }
    times = {name: [] for name in commands}
    for _ in range(rounds):
        for name, args in commands.items():
            shutil.copyfile(model, target)
            for f in os.listdir(work):
                if f.startswith("work.emo.bak"):
                    os.remove(os.path.join(work, f))
            times[name].append(timed(args))
    export = statistics.median(w for w, _ in times["export"])
    export_cpu = statistics.median(c for _, c in times["export"])
    for name, runs in times.items():
        wall = statistics.median(w for w, _ in runs)
        cpu = statistics.median(c for _, c in runs)
        print(f"{name}: {wall:.1f} ms ({cpu:.1f} ms processor time); "
              f"{wall / export:.2f} x the export ({cpu / export_cpu:.2f} x in processor time)")
