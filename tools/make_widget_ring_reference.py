#!/usr/bin/python3
"""Writes the reference of the ring-drag test into KivStd/tests/data/widget_ring_reference.txt,
independently of Kivano (numpy and scipy only).

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_widget_ring_reference.py);
the output is committed, so the tests need no Python.

Each case is one line: the ring dragged (0 about x, 1 about y, 2 about z), the angle dragged on it
(radians), the target's old rotation matrix (9, row by row) and the new one, old times the
rotation by the angle about the ring's axis (9, row by row): the ring turns in the widget's own
axes, which the old matrix turns. Old rotations and angles are drawn from seed 72.
"""

import os

import numpy as np
from scipy.spatial.transform import Rotation

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "KivStd", "tests", "data",
                   "widget_ring_reference.txt")


def main():
    rng = np.random.default_rng(72)
    with open(OUT, "w") as out:
        out.write("# ring, angle, old (9), new = old * R(axis of ring, angle) (9)\n")
        for ring in range(3):
            old = Rotation.random(random_state=rng)
            angle = rng.uniform(0.2, 0.8)
            axis = np.zeros(3)
            axis[ring] = 1.0
            new = old.as_matrix() @ Rotation.from_rotvec(angle * axis).as_matrix()
            numbers = [ring, angle] + list(old.as_matrix().ravel()) + list(new.ravel())
            out.write(" ".join("%.17g" % v for v in numbers) + "\n")


if __name__ == "__main__":
    main()
