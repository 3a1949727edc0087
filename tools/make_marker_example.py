#!/usr/bin/env python3
"""Writes examples/markers/arm.trc: four noisy skin markers on a two-segment arm that moves in the
x-y plane, as a marker-capture system would record them.

The shoulder sits at SHOULDER on the ground. The upper arm turns about z by the shoulder angle
theta_s(t), the forearm by theta_s(t) + theta_e(t), where theta_e is the elbow angle; both segments
hang along their own -y axis, so that a zero angle points them straight down and a positive angle
turns them towards +x. Each marker is fixed in its segment's axes (MARKERS); its recorded position
is the true position plus independent Gaussian noise of standard deviation NOISE_MM in each
coordinate, drawn from a generator seeded with SEED so that the file is the same on every run.

The file is a TRC file of version 4 (tab-separated, positions in millimetres) with NUM_FRAMES
frames at RATE Hz; frame k is taken at t = k / RATE. The comment on the first line is the file's
name: one word. The model examples/markers/markers.kiv carries the same geometry, and the example's
check (console/tests/check_marker_example.py) imports this module for the true angles and the
marker geometry.

Usage: make_marker_example.py [OUTDIR]   (default: examples/markers beside this tools folder)
"""
import math
import os
import random
import sys

SEED = 20250321
RATE = 100.0
NUM_FRAMES = 100
NOISE_MM = 1.0
SHOULDER = (0.0, 1.4, 0.0)
UPPER_ARM_LENGTH = 0.30
# Marker name, segment ("UpperArm" or "ForeArm") and position in that segment's axes, in metres.
# The upper arm's origin is the shoulder, the forearm's the elbow.
MARKERS = [
    ("UA1", "UpperArm", (0.030, -0.120, 0.020)),
    ("UA2", "UpperArm", (-0.025, -0.270, -0.015)),
    ("FA1", "ForeArm", (0.030, -0.100, 0.020)),
    ("FA2", "ForeArm", (-0.020, -0.260, 0.025)),
]
FILE_NAME = "arm.trc"


def frame_time(frame):
    """The time of frame 1, 2, ... in seconds."""
    return frame / RATE


def true_angles(t):
    """The shoulder and elbow angles in radians at time t."""
    shoulder = 0.35 + 0.25 * math.sin(math.pi * t)
    elbow = 1.0 + 0.7 * math.sin(math.pi * t - 0.6)
    return shoulder, elbow


def rotate_z(angle, v):
    c, s = math.cos(angle), math.sin(angle)
    return (c * v[0] - s * v[1], s * v[0] + c * v[1], v[2])


def marker_position(segment, local, shoulder_angle, elbow_angle):
    """A marker's global position in metres for the given joint angles."""
    if segment == "UpperArm":
        d = rotate_z(shoulder_angle, local)
        return tuple(SHOULDER[i] + d[i] for i in range(3))
    elbow = rotate_z(shoulder_angle, (0.0, -UPPER_ARM_LENGTH, 0.0))
    d = rotate_z(shoulder_angle + elbow_angle, local)
    return tuple(SHOULDER[i] + elbow[i] + d[i] for i in range(3))


def trc_text():
    rng = random.Random(SEED)
    names = [m[0] for m in MARKERS]
    lines = [
        "PathFileType\t4\t(X/Y/Z)\t%s" % FILE_NAME,
        "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames",
        "%.2f\t%.2f\t%d\t%d\tmm\t%.2f\t1\t%d" % (RATE, RATE, NUM_FRAMES, len(MARKERS), RATE, NUM_FRAMES),
        "Frame#\tTime\t" + "\t\t\t".join(names) + "\t\t",
        "\t\t" + "\t".join("%s%d" % (axis, i + 1) for i in range(len(MARKERS)) for axis in "XYZ"),
        "",
    ]
    for frame in range(1, NUM_FRAMES + 1):
        t = frame_time(frame)
        shoulder, elbow = true_angles(t)
        cells = ["%d" % frame, "%.5f" % t]
        for _, segment, local in MARKERS:
            p = marker_position(segment, local, shoulder, elbow)
            cells += ["%.4f" % (1000.0 * p[i] + rng.gauss(0.0, NOISE_MM)) for i in range(3)]
        lines.append("\t".join(cells))
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples", "markers")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, FILE_NAME), "w", newline="\n") as f:
        f.write(trc_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
