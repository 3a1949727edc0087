#!/usr/bin/python3
"""Writes the reference fit of Kivano's over-determinate kinematic solver tests,
RUzod/tests/data/kinematic_fit_reference.txt, and the same data for the study model's tests in
KivModelLib/tests/data: a copy of the reference and the marker model marker_fit.kiv.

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

ROOT = os.path.join(os.path.dirname(__file__), "..")
OUT = os.path.join(ROOT, "RUzod", "tests", "data", "kinematic_fit_reference.txt")
STUDY_DATA = os.path.join(ROOT, "KivModelLib", "tests", "data")
# The angular velocity (rad/s) of the turning targets of the marker model's study "Turning".
OMEGA = 0.8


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
    text = "\n".join(out) + "\n"
    for path in (OUT, os.path.join(STUDY_DATA, "kinematic_fit_reference.txt")):
        with open(path, "w") as f:
            f.write(text)
    with open(os.path.join(STUDY_DATA, "marker_fit.kiv"), "w") as f:
        f.write(marker_model(markers, targets, fmt))


def marker_model(markers, targets, fmt):
    """One segment with the four markers as nodes, each node pulled towards its target by a
    simple driver of soft rows on its global position ("Study"), and the same towards the targets
    turned uniformly about the global z axis at OMEGA by Fourier drivers of type Cos ("Turning")."""
    vec = lambda v: "{" + ", ".join("%.17g" % x for x in v) + "}"
    lines = [
        "// Written by tools/make_kinematic_fit_reference.py: one segment with four marker nodes, each",
        "// pulled towards a target point by three soft rows. No rigid placement meets all targets.",
        "// \"Study\": fixed targets (simple drivers); \"Turning\": the targets turned about z at %g rad/s" % OMEGA,
        "// (Fourier drivers, type Cos).",
        "Main = {",
        "  KivFixedRefFrame Ground = { };",
        "  KivSeg Body = {",
        "    r0 = {0.2, -0.1, 0.35};",
        "    Mass = 1.0; Jii = {0.01, 0.01, 0.01};",
    ]
    for k, s in enumerate(markers):
        lines.append("    KivRefNode M%d = { sRel = %s; };" % (k, vec(s)))
    lines.append("  };")
    freq = OMEGA / (2 * np.pi)
    for k, p in enumerate(targets):
        lines.append("  KivKinLinear L%d = { KivRefFrame &F0 = Main.Ground; KivRefFrame &F1 = Main.Body.M%d; };" % (k, k))
        lines.append("  KivKinEqSimpleDriver D%d = {" % k)
        lines.append("    KivKinMeasure &M = Main.L%d; DriverPos = %s; DriverVel = {0.0, 0.0, 0.0};" % (k, vec(p)))
        lines.append("    CType = {Soft, Soft, Soft}; Reaction = { Type = {Off, Off, Off}; };")
        lines.append("  };")
        rho, phi = np.hypot(p[0], p[1]), np.arctan2(p[1], p[0])
        a = [[0.0, rho], [0.0, rho], [p[2], 0.0]]
        b = [[0.0, phi], [0.0, phi - np.pi / 2], [0.0, 0.0]]
        lines.append("  KivKinEqFourierDriver T%d = {" % k)
        lines.append("    KivKinMeasure &M = Main.L%d; Type = Cos; Freq = %s;" % (k, "%.17g" % freq))
        lines.append("    A = {%s};" % ", ".join(vec(r) for r in a))
        lines.append("    B = {%s};" % ", ".join(vec(r) for r in b))
        lines.append("    CType = {Soft, Soft, Soft}; Reaction = { Type = {Off, Off, Off}; };")
        lines.append("  };")
    for name, prefix in (("Study", "D"), ("Turning", "T")):
        lines.append("  KivMechStudyBase %s = {" % name)
        lines.append("    KivSeg &Body = Main.Body;")
        for k in range(len(targets)):
            lines.append("    KivKinEqSimpleDriver &%s%d = Main.%s%d;" % (prefix, k, prefix, k) if prefix == "D" else
                         "    KivKinEqFourierDriver &%s%d = Main.%s%d;" % (prefix, k, prefix, k))
        lines.append("  };")
    lines.append("};")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
