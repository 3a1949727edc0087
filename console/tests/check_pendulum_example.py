#!/usr/bin/python3
"""Runs the pendulum example with each kinematic solver and checks every recorded step against
the closed forms of a uniform rod turned about its top end by a driver.

    check_pendulum_example.py <kivanocon> <examples folder> <work folder>

The rod (mass m, length l) hangs from the pivot (0, 1.5, 0); the driver turns it as
theta = theta0 + omega0 t + a t^2 / 2 under gravity g along -y. Read from the text output file and
from the saved data file: the hinge angle, the rod's centre, velocity and angular velocity, the
driver's torque (m l^2/3) a + m g (l/2) sin(theta), the hinge force m (centre acceleration +
(0, g, 0)) with zero remaining rows, the kinetic energy (m l^2/6) thetadot^2, and that the
mechanical energy changes with the power the driver puts in.
"""
import math
import pathlib
import shutil
import subprocess
import sys

import h5py
import numpy as np

from kivano_text_output import read_text_output

M, L, G = 2.0, 1.0, 9.81
THETA0, OMEGA0, A = 0.5, 1.0, -0.6
PIVOT_Y = 1.5


def read_outputs(folder):
    """The columns of pendulum_out.txt and the saved data file's outputs of a run in `folder`."""
    text = read_text_output(folder / "pendulum_out.txt")
    with h5py.File(folder / "pendulum.kivdata.h5", "r") as f:
        out = f["Output"]
        saved = {
            "t": out["Abscissa/t"][()],
            "Hinge.Pos": out["Hinge/Pos"][()][:, 0],
            "Drive": out["Drive/Reaction/Fout"][()][:, 0],
            "Hinge.Reaction": out["Hinge/Constraints/Reaction/Fout"][()],
            "Ekin": out["Ekin"][()],
            "Epot": out["Epot"][()],
        }
    return text, saved


def run(kivanocon, folder, solver):
    macro = (folder / "run.kivmcr").read_text()
    macro = macro.replace('load "pendulum.kiv"', 'load "pendulum.kiv" -def SOLVER=%s' % solver)
    (folder / "check.kivmcr").write_text(macro)
    for name in ("pendulum_out.txt", "pendulum.kivdata.h5"):
        (folder / name).unlink(missing_ok=True)
    result = subprocess.run([kivanocon, str(folder / "check.kivmcr")], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("kivanocon failed with %s:\n%s" % (solver, result.stdout + result.stderr))
    return read_outputs(folder)


def closed_forms(t):
    """The closed forms at the times t: hinge angle, its rate, the rod's centre, its velocity and
    acceleration, and the driver's torque."""
    theta = THETA0 + OMEGA0 * t + 0.5 * A * t * t
    w = OMEGA0 + A * t
    half = 0.5 * L
    rc = np.stack([half * np.sin(theta), PIVOT_Y - half * np.cos(theta), 0 * t], axis=1)
    vc = np.stack([half * w * np.cos(theta), half * w * np.sin(theta), 0 * t], axis=1)
    ac = np.stack([half * (A * np.cos(theta) - w * w * np.sin(theta)),
                   half * (A * np.sin(theta) + w * w * np.cos(theta)), 0 * t], axis=1)
    torque = M * L * L / 3.0 * A + M * G * half * np.sin(theta)
    return theta, w, rc, vc, ac, torque


def compare(text, saved, label):
    """The differences of a run's outputs (read_outputs) from the closed forms, each named after
    `label` and what differs; none when every step matches."""
    failures = []

    def near(what, got, want, tol):
        got, want = np.asarray(got, dtype=float), np.asarray(want, dtype=float)
        worst = float(np.max(np.abs(got - want))) if got.size else 0.0
        if not worst <= tol:
            failures.append("%s: off by %.3g (tolerance %.1g)" % (what, worst, tol))

    t = text["Main.Study.t"]
    if len(t) != 11:
        return ["%s: %d rows in the text output, 11 expected" % (label, len(t))]
    theta, w, rc, vc, ac, torque = closed_forms(t)
    inertia = M * L * L / 3.0
    col = lambda name, n: np.stack([text["%s[%d]" % (name, i)] for i in range(n)], axis=1)
    near(label + " Hinge.Pos", text["Main.Hinge.Pos"], theta, 1e-9)
    near(label + " Hinge.Vel", text["Main.Hinge.Vel"], w, 1e-9)
    near(label + " Rod.r", col("Main.Rod.r", 3), rc, 1e-9)
    near(label + " Rod.rDot", col("Main.Rod.rDot", 3), vc, 1e-9)
    near(label + " Rod.omega", col("Main.Rod.omega", 3), np.stack([0 * t, 0 * t, w], axis=1), 1e-9)
    near(label + " driver torque", text["Main.Drive.Reaction.Fout"], torque, 1e-8)
    hinge = col("Main.Hinge.Constraints.Reaction.Fout", 5)
    near(label + " hinge rows L0, L1", hinge[:, :2], M * (ac[:, :2] + np.array([0.0, G])), 1e-8)
    near(label + " hinge rows L2, O1, O2", hinge[:, 2:], 0 * hinge[:, 2:], 1e-8)
    near(label + " Ekin", text["Main.Study.Ekin"], 0.5 * inertia * w * w, 1e-9)
    near(label + " Epot", text["Main.Study.Epot"], M * G * rc[:, 1], 1e-9)
    emech, pmech = text["Main.Study.Emech"], text["Main.Study.Pmech"]
    near(label + " Pmech", pmech, w * torque, 1e-8)
    h = t[1] - t[0]
    # dEmech/dt = Pmech: central differences (second order in the step) and, sharper, the
    # change over two steps against Simpson's integral of the power.
    near(label + " central difference of Emech", (emech[2:] - emech[:-2]) / (2 * h), pmech[1:-1], 0.05)
    near(label + " Emech change against the power", emech[2:] - emech[:-2],
         h / 3 * (pmech[:-2] + 4 * pmech[1:-1] + pmech[2:]), 1e-5)
    # The data file holds the same steps.
    near(label + " saved t", saved["t"], t, 0.0)
    near(label + " saved Hinge.Pos", saved["Hinge.Pos"], theta, 1e-9)
    near(label + " saved driver torque", saved["Drive"], torque, 1e-8)
    near(label + " saved hinge reaction", saved["Hinge.Reaction"], hinge, 1e-12)
    near(label + " saved Ekin", saved["Ekin"], text["Main.Study.Ekin"], 1e-12)
    near(label + " saved Epot", saved["Epot"], text["Main.Study.Epot"], 1e-12)
    return failures


def main():
    kivanocon, examples, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    folder = work / "pendulum"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(examples / "pendulum", folder)
    failures = []
    results = {}
    for solver in ("KinSolOff", "KinSolDeterminate"):
        text, saved = run(kivanocon, folder, solver)
        results[solver] = text
        failures += compare(text, saved, solver)
    if len(results["KinSolOff"]["Main.Hinge.Pos"]) == len(results["KinSolDeterminate"]["Main.Hinge.Pos"]):
        for name in ("Main.Hinge.Pos", "Main.Rod.r[0]", "Main.Rod.r[1]", "Main.Drive.Reaction.Fout"):
            worst = float(np.max(np.abs(results["KinSolOff"][name] - results["KinSolDeterminate"][name])))
            if not worst <= 1e-10:
                failures.append("the two solvers agree on %s: off by %.3g (tolerance 1e-10)" % (name, worst))
    if failures:
        sys.exit("\n".join(failures))
    print("pendulum example: every step matches the closed forms")


if __name__ == "__main__":
    main()
