#!/usr/bin/python3
"""Writes the reference of the rotation-widget drag test into KivStd/tests/data/widget_drag_reference.txt,
independently of Kivano (numpy and scipy only).

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_widget_drag_reference.py);
the output is committed, so the tests need no Python.

Each case is one line of 21 numbers: the target's old rotation matrix (9, row by row), the rotation
the handle accumulated as Euler parameters (4, scalar first) and the new target, old times the
rotation of those parameters (9, row by row). Rotations are drawn by scipy from seed 53.
"""

import os

import numpy as np
from scipy.spatial.transform import Rotation

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "KivStd", "tests", "data",
                   "widget_drag_reference.txt")
CASES = 8


def main():
    rng = np.random.default_rng(53)
    old = Rotation.random(CASES, random_state=rng)
    drag = Rotation.random(CASES, random_state=rng)
    with open(OUT, "w") as out:
        out.write("# old (9), dragged Euler parameters w x y z (4), new = old * R(dragged) (9)\n")
        for i in range(CASES):
            x, y, z, w = drag[i].as_quat()
            new = old[i].as_matrix() @ drag[i].as_matrix()
            numbers = list(old[i].as_matrix().ravel()) + [w, x, y, z] + list(new.ravel())
            out.write(" ".join("%.17g" % v for v in numbers) + "\n")


if __name__ == "__main__":
    main()
