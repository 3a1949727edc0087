#!/usr/bin/env python3
"""Writes bvh_marker_reference.txt: for every frame of three_joints.bvh (angles in degrees), the
global position of a point at (0.1, 0, 0) in the segment of the joint L-Hip, by forward kinematics
with intrinsic Z, X, Y rotations: the root at its translation channels, L-Hip at the root's
position plus the root's rotation times its offset. One line per frame: frame, then x, y, z."""
import pathlib

import numpy as np
from scipy.spatial.transform import Rotation

here = pathlib.Path(__file__).resolve().parent
source = here / "../../../RUzod/tests/data/bvh/three_joints.bvh"
lines = source.read_text().splitlines()
rows = [[float(v) for v in line.split()] for line in lines[lines.index("MOTION") + 3:] if line.strip()]
hip_offset = np.array([0.10, -0.05, 0.00])
s_rel = np.array([0.1, 0.0, 0.0])
with open(here / "bvh_marker_reference.txt", "w") as out:
    for k, row in enumerate(rows):
        root_r = Rotation.from_euler("ZXY", row[3:6], degrees=True).as_matrix()
        root_p = np.array(row[0:3])
        hip_r = root_r @ Rotation.from_euler("ZXY", row[6:9], degrees=True).as_matrix()
        hip_p = root_p + root_r @ hip_offset
        marker = hip_p + hip_r @ s_rel
        out.write(f"{k} " + " ".join(repr(float(v)) for v in marker) + "\n")
