#!/usr/bin/env python3
"""Writes bvh_pose_reference.txt: for every frame of three_joints.bvh (angles in degrees), the
position and rotation matrix (row-major) of the segments Hips, L-Hip and LeftKnee, and the
position of the end site, by forward kinematics with intrinsic Z, X, Y rotations. The root is
placed at its translation channels; each other joint at its parent's position plus the parent's
rotation times its offset. One line per frame and joint: frame, name, 3 + 9 numbers."""
import pathlib

import numpy as np
from scipy.spatial.transform import Rotation

here = pathlib.Path(__file__).resolve().parent
source = here / "../../../RUzod/tests/data/bvh/three_joints.bvh"
lines = source.read_text().splitlines()
rows = [[float(v) for v in line.split()] for line in lines[lines.index("MOTION") + 3:] if line.strip()]
hip_offset = np.array([0.10, -0.05, 0.00])
knee_offset = np.array([0.00, -0.40, 0.02])
end_offset = np.array([0.00, -0.42, 0.00])
with open(here / "bvh_pose_reference.txt", "w") as out:
    for k, row in enumerate(rows):
        def write(name, p, r):
            out.write(f"{k} {name} " + " ".join(repr(float(v)) for v in list(p) + list(r.flatten())) + "\n")
        root_r = Rotation.from_euler("ZXY", row[3:6], degrees=True).as_matrix()
        root_p = np.array(row[0:3])
        write("Hips", root_p, root_r)
        hip_r = root_r @ Rotation.from_euler("ZXY", row[6:9], degrees=True).as_matrix()
        hip_p = root_p + root_r @ hip_offset
        write("L-Hip", hip_p, hip_r)
        knee_r = hip_r @ Rotation.from_euler("ZXY", row[9:12], degrees=True).as_matrix()
        knee_p = hip_p + hip_r @ knee_offset
        write("LeftKnee", knee_p, knee_r)
        write("End_Site", knee_p + knee_r @ end_offset, knee_r)
