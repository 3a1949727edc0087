#!/usr/bin/python3
"""Writes the fixture and the reference poses of the look-at camera tests into
KivModelLib/tests/data/, independently of Kivano (numpy and scipy only).

Run once by hand with Debian's python3-numpy and python3-scipy
(/usr/bin/python3 tools/make_camera_reference.py); the output is committed, so the tests need no
Python.

  camera_lookat.kiv            cameras Free0..Free5 in Main, and segments Seg0..Seg5, each with
                               a camera Cam; every camera has seeded random eye, look-at and up
                               points, and every segment a seeded random position and rotation
  camera_lookat_reference.txt  one line per camera: its complete name, the eye point and the
                               look-at point in global coordinates, the eye distance, the axes
                               matrix row by row (columns x, y, z) and the unit quaternion of
                               the axes, w first, with w >= 0

The points of a camera in a segment are in the segment's coordinates: p_global = A p + r. The
camera's axes are z = (E - L) / |E - L|, x = (U - L) x z normalised, y = z x x; the quaternion is
scipy's Rotation.from_matrix of the axes matrix.
"""

import os

import numpy as np
from scipy.spatial.transform import Rotation

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "KivModelLib", "tests", "data")
CASES = 6


def vec(v):
    return "{" + ", ".join(repr(float(c)) for c in v) + "}"


def mat(m):
    return "{" + ", ".join(vec(row) for row in m) + "}"


def basis(eye, look, up):
    v = eye - look
    d = np.linalg.norm(v)
    z = v / d
    x = np.cross(up - look, z)
    x /= np.linalg.norm(x)
    y = np.cross(z, x)
    return d, np.column_stack([x, y, z])


def main():
    rng = np.random.default_rng(53116)
    model = ["// Look-at cameras at seeded random eye, look-at and up points, free and in segments at",
             "// seeded random poses; written by tools/make_camera_reference.py.",
             "Main = {"]
    lines = []

    def camera(indent, name, eye, look, up):
        pad = " " * indent
        model.extend([pad + "KivCameraLookAt " + name + " = {",
                      pad + "  EyePoint = " + vec(eye) + ";",
                      pad + "  LookAtPoint = " + vec(look) + ";",
                      pad + "  UpPoint = " + vec(up) + ";",
                      pad + "};"])

    def reference(name, eye, look, up):
        d, axes = basis(eye, look, up)
        q = Rotation.from_matrix(axes).as_quat()  # x, y, z, w
        q = np.array([q[3], q[0], q[1], q[2]])
        if q[0] < 0:
            q = -q
        numbers = list(eye) + list(look) + [d] + list(axes.reshape(-1)) + list(q)
        lines.append(name + " " + " ".join(repr(float(n)) for n in numbers))

    for i in range(CASES):
        eye, look, up = (rng.uniform(-2.0, 2.0, 3) for _ in range(3))
        camera(2, "Free%d" % i, eye, look, up)
        reference("Main.Free%d" % i, eye, look, up)
    for i in range(CASES):
        r = rng.uniform(-1.0, 1.0, 3)
        a = Rotation.from_quat(rng.normal(size=4)).as_matrix()
        eye, look, up = (rng.uniform(-2.0, 2.0, 3) for _ in range(3))
        model.extend(["  KivSeg Seg%d = {" % i,
                      "    r0 = " + vec(r) + ";",
                      "    Axes0 = " + mat(a) + ";",
                      "    Mass = 1.0;",
                      "    Jii = {0.1, 0.1, 0.1};"])
        camera(4, "Cam", eye, look, up)
        model.append("  };")
        reference("Main.Seg%d.Cam" % i, *(a @ p + r for p in (eye, look, up)))
    model.append("};")
    with open(os.path.join(OUT, "camera_lookat.kiv"), "w") as f:
        f.write("\n".join(model) + "\n")
    with open(os.path.join(OUT, "camera_lookat_reference.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
