#!/usr/bin/env python3
"""Writes the BVH fixtures of the BVH reader and their expected values.

From the hand-written three-joint file three_joints.bvh (in OUTDIR) it writes a copy with CR LF
line ends and a copy indented with TABs. It writes a 120-frame file at 120 Hz with the same
hierarchy whose channels follow sine motions, and reference records ("@bvh <file> <frames>" with the
joint names in file order, then the channel count of each joint and the values of chosen frames parsed
from the written text) to bvh_reference.txt. When osgconv is installed, each file is read with
OpenSceneGraph's BVH plugin, which must list the same joint names.

Usage: make_bvh_fixture.py OUTDIR
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

FRAMES = 120
RATE = 120.0
SAMPLED_FRAMES = [0, 1, 3, 59, 119]


def hierarchy_of(text):
    lines = text.split("\n")
    return lines[: lines.index("MOTION")]


def joints_of(hierarchy):
    """Joint names and channel lists in file order; end sites named End_Site."""
    joints = []
    for line in hierarchy:
        words = line.split()
        if words and words[0] in ("ROOT", "JOINT"):
            joints.append([words[1], []])
        elif words and words[0] == "End":
            joints.append(["End_" + words[1], []])
        elif words and words[0] == "CHANNELS":
            joints[-1][1] = words[2:]
    return joints


def sine_rows(channel_count):
    rows = []
    for k in range(FRAMES):
        t = k / RATE
        row = []
        for c in range(channel_count):
            amplitude = 0.1 if c < 3 else 30.0
            row.append(amplitude * math.sin(2 * math.pi * (0.5 + 0.25 * c) * t + 0.3 * c))
        rows.append(["%.6f" % v for v in row])
    return rows


def write_reference(out, name, joints, rows):
    out.write("@bvh %s %d %s\n" % (name, len(rows), " ".join(j[0] for j in joints)))
    for i, (_, channels) in enumerate(joints):
        out.write("channels%d %d\n" % (i, len(channels)))
    for k in SAMPLED_FRAMES:
        if k < len(rows):
            out.write("frame%d %s\n" % (k, " ".join(repr(float(v)) for v in rows[k])))


def check_with_osgconv(path, joints):
    """OpenSceneGraph's BVH plugin (osgconv, Debian's openscenegraph) must find the same joints."""
    if shutil.which("osgconv") is None:
        print("osgconv not found: %s not cross-checked" % path)
        return
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.osgt")
        subprocess.run(["osgconv", path, out], check=True, capture_output=True)
        with open(out) as f:
            names = set(re.findall(r'Name "([^"]*)"', f.read()))
    expected = {name for name, channels in joints if channels}
    missing = expected - names
    if missing:
        sys.exit("osgconv does not list %s in %s" % (sorted(missing), path))


def main():
    outdir = sys.argv[1]
    with open(os.path.join(outdir, "three_joints.bvh"), newline="") as f:
        text = f.read()
    with open(os.path.join(outdir, "three_joints_crlf.bvh"), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n"))
    tabbed = []
    for line in text.split("\n"):
        stripped = line.lstrip(" ")
        tabbed.append("\t" * ((len(line) - len(stripped)) // 2) + stripped)
    with open(os.path.join(outdir, "three_joints_tabs.bvh"), "w", newline="") as f:
        f.write("\n".join(tabbed))

    hierarchy = hierarchy_of(text)
    joints = joints_of(hierarchy)
    channel_count = sum(len(c) for _, c in joints)
    rows = sine_rows(channel_count)
    with open(os.path.join(outdir, "sine120.bvh"), "w", newline="") as f:
        f.write("\n".join(hierarchy) + "\n")
        f.write("MOTION\nFrames: %d\nFrame Time: %.7f\n" % (FRAMES, 1.0 / RATE))
        for row in rows:
            f.write(" ".join(row) + "\n")

    for name in ("three_joints.bvh", "three_joints_crlf.bvh", "three_joints_tabs.bvh", "sine120.bvh"):
        check_with_osgconv(os.path.join(outdir, name), joints)

    three_rows = [line.split() for line in text.split("\n")[len(hierarchy) + 3 :] if line.strip()]
    with open(os.path.join(outdir, "bvh_reference.txt"), "w") as out:
        write_reference(out, "three_joints.bvh", joints, three_rows)
        write_reference(out, "sine120.bvh", joints, rows)


if __name__ == "__main__":
    main()
