#!/usr/bin/python3
"""Checks the model view's fixed orientations against scipy's rotations.

Each line of the table: the command's name, the start orientation and the resulting one, both
quaternions (w, x, y, z). The planes are absolute: the identity times the plane's rotation; the
turns multiply the start on the right. Quaternions q and -q are the same orientation."""

import sys

import numpy as np
from scipy.spatial.transform import Rotation

DEG = np.pi / 180.0
TURNS = {
    "xy": (False, Rotation.identity()),
    "xz": (False, Rotation.from_rotvec(90.0 * DEG * np.array([1.0, 0.0, 0.0]))),
    "yz": (False, Rotation.from_rotvec(120.0 * DEG * np.ones(3) / np.sqrt(3.0))),
    "rotate90": (True, Rotation.from_rotvec(-90.0 * DEG * np.array([0.0, 0.0, 1.0]))),
    "rotate180": (True, Rotation.from_rotvec(-180.0 * DEG * np.array([0.0, 1.0, 0.0]))),
}


def to_scipy(wxyz):
    return Rotation.from_quat([wxyz[1], wxyz[2], wxyz[3], wxyz[0]])


def main(path):
    failures = 0
    lines = 0
    with open(path) as table:
        for line in table:
            fields = line.split()
            name, numbers = fields[0], [float(f) for f in fields[1:]]
            start, result = numbers[:4], numbers[4:]
            relative, turn = TURNS[name]
            expected = (to_scipy(start) * turn) if relative else turn
            q = expected.as_quat()
            wxyz = np.array([q[3], q[0], q[1], q[2]])
            got = np.array(result)
            # Single-precision quaternions: a few units of 2^-24 per component, and the start was
            # rounded to floats before the product.
            error = min(np.abs(wxyz - got).max(), np.abs(wxyz + got).max())
            lines += 1
            if error > 1e-6:
                failures += 1
                print(f"{name}: start {start} gave {result}, scipy {wxyz.tolist()} (error {error})")
    if lines == 0:
        print("empty table")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
