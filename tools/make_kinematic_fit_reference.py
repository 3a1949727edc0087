#!/usr/bin/python3
"""Writes the reference fit of Kivano's over-determinate kinematic solver tests,
RUzod/tests/data/kinematic_fit_reference.txt.

Run once by hand with Debian's python3-numpy (/usr/bin/python3 tools/make_kinematic_fit_reference.py);
the output is committed, so the tests need neither Python nor NumPy.

One rigid body carries four markers (positions s_k in its own axes). Each marker is pulled
towards a fixed target point p_k; the targets are the markers of a known placement moved by small
offsets, so that no rigid placement meets them all. The reference is the rigid least-squares fit
(all markers weighted alike) by the Kabsch method: with the centroids s̄ and p̄ and the SVD
H = Σ (s_k − s̄)(p_k − p̄)ᵀ = U S Vᵀ, the rotation is R = V diag(1, 1, det(V Uᵀ)) Uᵀ and the position
r = p̄ − R s̄, so that r + R s_k is the fitted marker k.

Records, one per line, numbers with 17 significant digits:
  marker <k> <s_x> <s_y> <s_z>
  target <k> <p_x> <p_y> <p_z>
  r <x> <y> <z>                the fitted position
  R <9 values, row by row>     the fitted rotation (body axes to global)
  e <e0> <e1> <e2> <e3>        the same rotation as Euler parameters, e0 >= 0
  cost <value>                 ½ Σ |r + R s_k − p_k|² at the fit
"""

import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "RUzod", "tests", "data", "kinematic_fit_reference.txt")


def rotation(axis, angle):
    axis = np.asarray(axis, dtype=float)
    axis = axis / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def euler_parameters(rot):
    """Euler parameters (e0 >= 0) of a rotation matrix (Shepperd's method)."""
    t = np.trace(rot)
    cands = [t, rot[0, 0], rot[1, 1], rot[2, 2]]
    i = int(np.argmax(cands))
    e = np.zeros(4)
    if i == 0:
        e[0] = 0.5 * np.sqrt(1 + t)
        e[1] = (rot[2, 1] - rot[1, 2]) / (4 * e[0])
        e[2] = (rot[0, 2] - rot[2, 0]) / (4 * e[0])
        e[3] = (rot[1, 0] - rot[0, 1]) / (4 * e[0])
    else:
        j, k = [(1, 2), (2, 0), (0, 1)][i - 1]
        a = i - 1
        e[1 + a] = 0.5 * np.sqrt(1 + 2 * rot[a, a] - t)
        e[0] = (rot[k, j] - rot[j, k]) / (4 * e[1 + a])
        e[1 + j] = (rot[j, a] + rot[a, j]) / (4 * e[1 + a])
        e[1 + k] = (rot[k, a] + rot[a, k]) / (4 * e[1 + a])
    return e if e[0] >= 0 else -e


def kabsch(s, p):
    sc, pc = s.mean(axis=0), p.mean(axis=0)
    h = (s - sc).T @ (p - pc)
    u, _, vt = np.linalg.svd(h)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    rot = vt.T @ np.diag([1.0, 1.0, d]) @ u.T
    return pc - rot @ sc, rot


def main():
    markers = np.array([[0.10, 0.02, -0.03], [-0.08, 0.12, 0.01], [0.03, -0.09, 0.11], [-0.04, -0.05, -0.10]])
    true_rot = rotation([0.3, -0.5, 0.8], 0.6)
    true_r = np.array([0.20, -0.10, 0.35])
    offsets = np.array([[0.004, -0.002, 0.003], [-0.003, 0.005, -0.001], [0.002, 0.001, -0.004],
                        [-0.001, -0.003, 0.002]])
    targets = true_r + markers @ true_rot.T + offsets
    r, rot = kabsch(markers, targets)
    fitted = r + markers @ rot.T
    cost = 0.5 * np.sum((fitted - targets) ** 2)
    fmt = lambda values: " ".join("%.17g" % v for v in values)
    out = []
    for k, s in enumerate(markers):
        out.append("marker %d %s" % (k, fmt(s)))
    for k, p in enumerate(targets):
        out.append("target %d %s" % (k, fmt(p)))
    out.append("r " + fmt(r))
    out.append("R " + fmt(rot.reshape(-1)))
    out.append("e " + fmt(euler_parameters(rot)))
    out.append("cost " + fmt([cost]))
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
