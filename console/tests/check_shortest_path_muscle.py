#!/usr/bin/python3
"""Runs the wrapping elbow (console/tests/data/t/elbow_wrap.kiv) through kivanocon's muscle
inverse dynamics with StringMesh 40 and 160 and checks every recorded step against closed forms.

    check_shortest_path_muscle.py <kivanocon> <test data folder> <work folder>

The forearm (mass m, length l) turns about z at the elbow as
theta = theta0 + omega0 t + alpha t^2 / 2 under gravity g along -y, so the hinge moment is
M = (m l^2/3) alpha + m g (l/2) sin(theta). The muscle runs from the upper arm (radius 0.05 from
the axis, polar angle pi/2 + 0.16) counterclockwise round the cylinder of radius R = 0.02 to the
forearm (radius 0.04, polar angle theta - pi/2). It wraps at every step:
  Lmt = sqrt(0.05^2 - R^2) + sqrt(0.04^2 - R^2) + R (delta - acos(R/0.05) - acos(R/0.04)),
delta = pi + 0.16 - theta, so LmtDot = -R theta', the moment arm is R and the recruited force
M / R. The mesh points lie on the cylinder, so the computed length falls a little short of the
closed form and the last straight piece deviates a little from the tangent: the length, its rate
and the force agree with the closed forms within bounds of the mesh. Exactly (to the solvers'
tolerances) the force times the arm the line's Jacobian gives, -LmtDot / theta', is M, and the
upper arm's holding driver takes the moment M about z, the muscle's pull on the upper arm (its
origin and the cylinder's frame) balancing its pull on the forearm.
"""
import math
import pathlib
import shutil
import subprocess
import sys

import numpy as np

from kivano_text_output import read_text_output

M, L, G, R = 2.0, 0.3, 9.81, 0.02
THETA0, OMEGA0, ALPHA = 0.3, 0.3, 0.6
R_ORIGIN, R_INSERTION, ORIGIN_ANGLE = 0.05, 0.04, 0.16
STRENGTH = 1000.0
STEPS = 11


def wrapped_length(theta):
    delta = math.pi + ORIGIN_ANGLE - theta
    arc = delta - math.acos(R / R_ORIGIN) - math.acos(R / R_INSERTION)
    assert arc > 0, "the fixture's string must wrap at every step"
    return math.sqrt(R_ORIGIN ** 2 - R * R) + math.sqrt(R_INSERTION ** 2 - R * R) + R * arc


# StringMesh, the bound of the length's relative shortfall, and that of the rate and force.
MESHES = [(40, 2e-4, 2e-3), (160, 2e-5, 2e-4)]


def main():
    kivanocon, data, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    folder = work / "shortest_path_muscle"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy(data / "elbow_wrap.kiv", folder)
    failures = []

    def near(what, got, want, rel):
        got, want = np.asarray(got, dtype=float), np.asarray(want, dtype=float)
        worst = float(np.max(np.abs(got - want) / np.abs(want)))
        if not worst <= rel:
            failures.append("%s: off by %.3g relative (tolerance %.1g)\n  got  %s\n  want %s" % (what, worst, rel, got, want))

    for mesh, shortfall_bound, rate_bound in MESHES:
        case = "StringMesh %d" % mesh
        output = folder / "elbow_wrap.txt"
        output.unlink(missing_ok=True)
        (folder / "run.kivmcr").write_text('load "elbow_wrap.kiv" -def MESH=%d\noperation Main.Study.InverseDynamics\nrun\n' % mesh)
        result = subprocess.run([kivanocon, str(folder / "run.kivmcr")], capture_output=True, text=True, cwd=folder)
        log = result.stdout + result.stderr
        if result.returncode != 0 or "ERROR" in log.upper() or "WARNING" in log.upper() or not output.exists():
            failures.append("%s: kivanocon failed (exit %d):\n%s" % (case, result.returncode, log))
            continue
        text = read_text_output(output)
        t = text["Main.Study.t"]
        if len(t) != STEPS:
            failures.append("%s: %d rows in the text output, %d expected" % (case, len(t), STEPS))
            continue

        theta = THETA0 + OMEGA0 * t + 0.5 * ALPHA * t * t
        omega = OMEGA0 + ALPHA * t
        moment = M * L * L / 3 * ALPHA + M * G * L / 2 * np.sin(theta)
        near(case + ": hinge angle", text["Main.Elbow.Pos"], theta, 1e-9)
        exact = np.array([wrapped_length(th) for th in theta])
        shortfall = (exact - text["Main.Muscle.Lmt"]) / exact
        if not (np.all(shortfall >= 0) and np.all(shortfall < shortfall_bound)):
            failures.append("%s: Lmt against the closed form: relative shortfall %s" % (case, shortfall))
        lmt_dot = text["Main.Muscle.LmtDot"]
        near(case + ": LmtDot", lmt_dot, -R * omega, rate_bound)
        force = text["Main.Muscle.Fm"]
        near(case + ": Fm against M / R", force, moment / R, rate_bound)
        near(case + ": Fm times the Jacobian's arm against M", force * -lmt_dot / omega, moment, 1e-9)
        near(case + ": Activity", text["Main.Muscle.Activity"], force / STRENGTH, 1e-12)
        # The first angle of the upper arm's rotational measure turns about z.
        near(case + ": holding moment", text["Main.HoldRot.Reaction.Fout[0]"], moment, 1e-9)

    if failures:
        sys.exit("\n".join(failures))
    print("the wrapping elbow's muscle checks passed")


if __name__ == "__main__":
    main()
