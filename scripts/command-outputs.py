#!/usr/bin/env python3
"""Runs every `tavox` command on every block of the demo files, in both byte
orders, and writes what each printed, its exit status and the files it wrote
(their SHA-256) to one text file. Two such files, made by two builds, tell
whether a change of the code changed anything a user sees:

    scripts/command-outputs.py build-old/src/cli/tavox old.txt
    scripts/command-outputs.py build/src/cli/tavox new.txt
    diff old.txt new.txt

Paths in the output are relative to a work folder, so runs compare whatever
folder they ran in.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile


def sha(data):
    return hashlib.sha256(data).hexdigest()[:16]


def text_or_hash(data, limit=2000):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return "<bytes %d %s>" % (len(data), sha(data))
    if len(text) > limit:
        return "<text %d %s>" % (len(data), sha(data))
    return text


class Runner:
    def __init__(self, tavox, work, report):
        self.tavox = os.path.abspath(tavox)
        self.work = work
        self.report = report

    def files_under(self, folder):
        found = []
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for f in sorted(files):
                p = os.path.join(root, f)
                if os.path.islink(p):
                    found.append((os.path.relpath(p, self.work), "link"))
                    continue
                with open(p, "rb") as h:
                    found.append((os.path.relpath(p, self.work), sha(h.read())))
        return found

    def run(self, args, watch=("out",)):
        """Runs tavox with args in the work folder; records its output and the
        files in the watched folders afterwards, then empties "out"."""
        out_dir = os.path.join(self.work, "out")
        os.makedirs(out_dir, exist_ok=True)
        p = subprocess.run([self.tavox] + args, cwd=self.work, capture_output=True, timeout=600)
        self.report.write("$ tavox %s\n" % " ".join(args))
        self.report.write("rc %d\n" % p.returncode)
        if p.stdout:
            self.report.write("stdout: %s\n" % text_or_hash(p.stdout))
        if p.stderr:
            err = p.stderr
            # Parallel exports report failures in the order they happen.
            if "export" in args:
                err = b"\n".join(sorted(err.split(b"\n")))
            self.report.write("stderr: %s\n" % text_or_hash(err))
        for w in watch:
            for name, digest in self.files_under(os.path.join(self.work, w)):
                self.report.write("file %s %s\n" % (name, digest))
        shutil.rmtree(out_dir)
        os.makedirs(out_dir)
        return p


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tavox, report_path = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work, open(report_path, "w") as report:
        r = Runner(tavox, work, report)
        r.run(["demo", "game"], watch=("game",))
        files = []
        for root, dirs, names in os.walk(os.path.join(work, "game")):
            dirs.sort()
            for n in sorted(names):
                files.append(os.path.relpath(os.path.join(root, n), work))
        # The EMZ file inflates in place when it is opened: open it once first.
        for f in files:
            subprocess.run([r.tavox, "tree", f] + (["--big"] if "console" in f else []), cwd=work,
                           capture_output=True)
        files = []
        for root, dirs, names in os.walk(os.path.join(work, "game")):
            dirs.sort()
            for n in sorted(names):
                if n.endswith(".compressed"):
                    continue
                files.append(os.path.relpath(os.path.join(root, n), work))

        for f in files:
            for order in ([], ["--big"]):
                r.run(order + ["tree", f])
                r.run(order + ["tree", f, "--long"])
                tree = r.run(order + ["tree", f, "--json"])
                r.run(order + ["offsets", f])
                r.run(order + ["offsets", f, "--json"])
                r.run(order + ["offsets", f, "-o", "out/listing.txt"])
                try:
                    doc = json.loads(tree.stdout.decode("utf-8", "surrogateescape"))
                except ValueError:
                    continue
                blocks = []

                def walk(item):
                    blocks.append(item)
                    for c in item.get("children", []):
                        walk(c)

                for fd in doc["files"]:
                    walk(fd["root"])
                # A file read in the other byte order lists whatever its bytes
                # make of it, often thousands of blocks: a sample of them.
                if bool(order) != f.startswith("game/console/"):
                    blocks = blocks[:24]
                for b in blocks:
                    n = str(b["number"])
                    sel = ["--block", n]
                    for ext in ("obj", "glb", "gltf", "smd", "png", "dds", "bin"):
                        r.run(order + ["extract", f, *sel, "-o", "out/x." + ext])
                    r.run(order + ["dump", f, *sel, "-o", "out/x.bytes"])
                    kind = b["type"]
                    if kind == "#BCM":
                        r.run(order + ["bcm", f, *sel])
                        r.run(order + ["bcm", f, *sel, "--json"])
                    if kind == "Shader":
                        r.run(order + ["shader", f, *sel])
                    if kind == "#EMA":
                        a = r.run(order + ["anims", f, *sel])
                        r.run(order + ["anims", f, *sel, "--json"])
                        names = [line.split("\t")[0] for line in a.stdout.decode("utf-8", "replace").splitlines()[1:]]
                        for name in names[:3]:
                            for t in ("0", "7.5", "1000"):
                                r.run(order + ["pose", f, *sel, "--anim", name, "--time", t])
                        r.run(order + ["pose", f, *sel])
                    if kind == "MaterialValue":
                        r.run(order + ["inject", f, *sel])
                    # Edits, on a copy of the file.
                    copy = "edit/" + os.path.basename(f)
                    for source in ("dump", "obj", "toggle"):
                        edit_dir = os.path.join(work, "edit")
                        shutil.rmtree(edit_dir, ignore_errors=True)
                        os.makedirs(edit_dir)
                        shutil.copy(os.path.join(work, f), os.path.join(work, copy))
                        if source == "dump":
                            subprocess.run([r.tavox] + order + ["dump", f, *sel, "-o", "edit/src.bytes"], cwd=work,
                                           capture_output=True)
                            if os.path.exists(os.path.join(work, "edit/src.bytes")):
                                r.run(order + ["inject", copy, *sel, "--from", "edit/src.bytes"], watch=("edit",))
                        elif source == "obj" and kind == "#EMG":
                            subprocess.run([r.tavox] + order + ["extract", f, *sel, "-o", "edit/src.obj"], cwd=work,
                                           capture_output=True)
                            r.run(order + ["inject", copy, *sel, "--from", "edit/src.obj"], watch=("edit",))
                        elif source == "toggle":
                            r.run(order + ["toggle", copy, *sel], watch=("edit",))
                    shutil.rmtree(os.path.join(work, "edit"), ignore_errors=True)

        for order in ([], ["--big"]):
            game = "game/console" if order else "game"
            for opts in ([], ["--smd"], ["--models", "gltf", "--textures", "both"], ["--models", "obj", "--textures", "dds"],
                         ["--filter", "*.dds", "--filter", "#EMG"], ["--dry-run"]):
                r.run(order + ["export", game, "-o", "out/exp", "--jobs", "2", "--quiet"] + opts)
        r.run(["export", "game", "-o", "out/exp", "--jobs", "1"])
        for args in (["--help"], ["--version"], [], ["nonsense"], ["tree"], ["extract", "game/stage.emb"],
                     ["inject", "game/stage.emb", "--block", "2"], ["export", "game"], ["--bad-option"]):
            r.run(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
