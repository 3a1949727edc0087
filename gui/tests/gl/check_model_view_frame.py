#!/usr/bin/env python3
"""Checks a model view's frame from its view record alone: builds the projection and view matrix
with numpy (OpenSceneGraph's row-vector convention, orthographic eye 50 times as far), projects
the rod's point and expects the rod's colour there and the background in the corners."""
import sys
from pathlib import Path

import numpy as np


def quat_matrix(w, x, y, z):
    """The rotation of the unit quaternion, acting on column vectors."""
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def main():
    folder = Path(sys.argv[1])
    rows = [line.split() for line in (folder / "view.txt").read_text().splitlines()]
    width, height = int(rows[0][0]), int(rows[0][1])
    centre = np.array([float(v) for v in rows[1]])
    w, x, y, z = (float(v) for v in rows[2])
    distance, ortho_add, near, far = (float(v) for v in rows[3])
    focal_distance, focal_height, aspect = (float(v) for v in rows[4][:3])
    perspective = int(rows[4][3]) == 1
    vx, vy, vw, vh = (float(v) for v in rows[5])
    point = np.array([float(v) for v in rows[6]])

    # Into the camera's frame: the inverse rotation of the offset from the centre, then the eye's
    # distance along -z.
    d = distance if perspective else 50.0 * distance
    camera = quat_matrix(w, x, y, z).T @ (point - centre) - np.array([0.0, 0.0, d])
    if perspective:
        h = focal_height * 0.5 * near / focal_distance
        ndc = np.array([camera[0] * near / (-camera[2]) / (aspect * h), camera[1] * near / (-camera[2]) / h])
    else:
        h = focal_height * 0.5
        ndc = np.array([camera[0] / (aspect * h), camera[1] / h])
    wx = vx + (ndc[0] + 1) * 0.5 * vw
    wy = vy + (ndc[1] + 1) * 0.5 * vh

    frame = np.frombuffer((folder / "frame.rgba").read_bytes(), dtype=np.uint8).reshape(height, width, 4)
    pixel = frame[int(np.floor(wy)), int(np.floor(wx)), :3].astype(int)
    failures = []
    if not (pixel[0] > pixel[2] + 20 and pixel[1] > pixel[2] + 20):
        failures.append("rod point (%.2f, %.2f) has %s" % (wx, wy, pixel))
    for cy, cx in ((0, 0), (0, width - 1), (height - 1, 0), (height - 1, width - 1)):
        corner = frame[cy, cx, :3].astype(int)
        if list(corner) != [230, 230, 240]:
            failures.append("corner (%d, %d) has %s" % (cx, cy, corner))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
