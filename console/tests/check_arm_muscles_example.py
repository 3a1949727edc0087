#!/usr/bin/python3
"""Runs the muscle-driven arm example with each recruitment criterion, with the sparse and the
dense solvers, and checks every recorded step against the closed forms.

    check_arm_muscles_example.py <kivanocon> <examples folder> <work folder>

The arm (mass m, length l) hangs from the elbow (0, 1, 0) and turns as
theta = theta0 + omega0 t + alpha t^2 / 2 under gravity g along -y, so the hinge moment is
M = (m l^2/3) alpha + m g (l/2) sin(theta). Muscle i runs from (a_i, 1, 0) on the ground to the
point d_i down the arm: Lmt_i = sqrt(a_i^2 + d_i^2 - 2 a_i d_i sin(theta)), moment arm
r_i = -dLmt_i/dtheta = a_i d_i cos(theta) / Lmt_i, strength F_i, c_i = r_i F_i. The activities:
  MR_Quadratic     a_i = M c_i / sum(c_j^2)
  MR_MinMaxStrict  a_i = M / sum(c_j)
  MR_Polynomial 3  a_i = M sqrt(c_i) / sum(c_j^1.5)
  MR_Linear        all on the muscle with the larger c, the other 0
with Fm_i = F_i a_i, MaxMuscleActivity the larger activity, and the hinge force the one that,
with gravity and the muscle forces, accelerates the arm's centre of mass.
"""
import math
import pathlib
import shutil
import subprocess
import sys

import numpy as np

from kivano_text_output import read_text_output

M, L, G = 2.0, 0.6, 9.81
THETA0, OMEGA0, ALPHA = 0.3, 0.5, 1.2
ELBOW_Y = 1.0
MUSCLES = [(0.1, 0.2, 400.0), (0.15, 0.4, 200.0)]  # a_i, d_i, F_i
STEPS = 11


def expected_activities(criterion, moment, c):
    """The activities (one row per step) of the criterion's closed form."""
    if criterion == "quadratic":
        return moment[:, None] * c / np.sum(c * c, axis=1)[:, None]
    if criterion == "minmax":
        return np.repeat((moment / np.sum(c, axis=1))[:, None], c.shape[1], axis=1)
    if criterion == "polynomial":
        return moment[:, None] * np.sqrt(c) / np.sum(c ** 1.5, axis=1)[:, None]
    larger = np.argmax(c, axis=1)
    a = np.zeros_like(c)
    a[np.arange(len(c)), larger] = moment / c[np.arange(len(c)), larger]
    return a


def compare(text, criterion, label):
    """The differences of a run's text output (read_text_output) with the criterion from the
    closed forms, each named after `label` and what differs; none when every step matches."""
    failures = []

    def near(what, got, want, rel):
        got, want = np.asarray(got, dtype=float), np.asarray(want, dtype=float)
        scale = max(float(np.max(np.abs(want))), 1e-12)
        worst = float(np.max(np.abs(got - want))) / scale if got.size else 0.0
        if not worst <= rel:
            failures.append("%s: off by %.3g relative (tolerance %.1g)" % (what, worst, rel))

    t = text["Main.Study.t"]
    if len(t) != STEPS:
        return ["%s: %d rows in the text output, %d expected" % (label, len(t), STEPS)]
    theta = THETA0 + OMEGA0 * t + 0.5 * ALPHA * t * t
    w = OMEGA0 + ALPHA * t
    moment = M * L * L / 3.0 * ALPHA + M * G * 0.5 * L * np.sin(theta)
    lengths = np.stack([np.sqrt(a * a + d * d - 2 * a * d * np.sin(theta)) for a, d, _ in MUSCLES], axis=1)
    arms = np.stack([a * d * np.cos(theta) for a, d, _ in MUSCLES], axis=1) / lengths
    strengths = np.array([f for _, _, f in MUSCLES])
    c = arms * strengths
    want = expected_activities(criterion, moment, c)
    got = np.stack([text["Main.Muscle%d.Activity" % (i + 1)] for i in range(2)], axis=1)
    forces = np.stack([text["Main.Muscle%d.Fm" % (i + 1)] for i in range(2)], axis=1)
    near(label + " Hinge.Pos", text["Main.Hinge.Pos"], theta, 1e-9)
    near(label + " Lmt", np.stack([text["Main.Muscle%d.Lmt" % (i + 1)] for i in range(2)], axis=1),
         lengths, 1e-9)
    # The min-max criterion is settled to 1e-7 of the largest activity; the interior points
    # of the others stop at their solver tolerance.
    rel = 1e-7 if criterion == "minmax" else 1e-5
    near(label + " activities", got, want, rel)
    near(label + " muscle forces", forces, want * strengths, rel)
    near(label + " MaxMuscleActivity", text["Main.Study.MaxMuscleActivity"], np.max(want, axis=1), rel)
    near(label + " moment of the muscle forces", np.sum(forces * arms, axis=1), moment, 1e-6)
    # The hinge force: m (centre acceleration + (0, g)) less the muscles' pull on the arm,
    # each muscle pulling its insertion towards its origin.
    half = 0.5 * L
    ac = np.stack([half * (ALPHA * np.cos(theta) - w * w * np.sin(theta)),
                   half * (ALPHA * np.sin(theta) + w * w * np.cos(theta))], axis=1)
    pull = np.zeros_like(ac)
    for i, (a, d, _) in enumerate(MUSCLES):
        direction = np.stack([a - d * np.sin(theta), d * np.cos(theta)], axis=1) / lengths[:, i:i + 1]
        pull += forces[:, i:i + 1] * direction
    hinge = np.stack([text["Main.Hinge.Constraints.Reaction.Fout[%d]" % k] for k in range(5)], axis=1)
    near(label + " hinge force", hinge[:, :2], M * (ac + np.array([0.0, G])) - pull, 1e-6)
    near(label + " hinge rows L2, O1, O2", hinge[:, 2:], 0 * hinge[:, 2:], 1e-6)
    return failures


def main():
    kivanocon, examples, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    folder = work / "arm_muscles"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(examples / "arm", folder)
    failures = []
    for criterion in ("quadratic", "minmax", "polynomial", "linear"):
        for dense in (False, True):
            case = "%s %s" % (criterion, "dense" if dense else "sparse")
            output = folder / ("muscles_%s.txt" % criterion)
            output.unlink(missing_ok=True)
            load = 'load "muscles_%s.kiv"%s' % (criterion, " -def DENSE=1" if dense else "")
            (folder / "check.kivmcr").write_text(load + "\noperation Main.Study.InverseDynamics\nrun\n")
            result = subprocess.run([kivanocon, str(folder / "check.kivmcr")], capture_output=True, text=True)
            log = result.stdout + result.stderr
            if result.returncode != 0 or "ERROR" in log or not output.exists():
                failures.append("%s: kivanocon failed (exit %d):\n%s" % (case, result.returncode, log))
                continue
            failures += compare(read_text_output(output), criterion, case)
    if failures:
        sys.exit("\n".join(failures))
    print("arm muscles example: every step of every criterion matches the closed forms")


if __name__ == "__main__":
    main()
