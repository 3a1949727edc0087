#!/usr/bin/python3
"""Writes the noisy marker data of the kinematic optimisation console test and its reference fit:
console/tests/data/t/kinopt_markers.txt and console/tests/data/t/kinopt_reference.txt.

Run once by hand with Debian's python3-numpy and python3-scipy
(/usr/bin/python3 tools/make_kinopt_reference.py); the output is committed, so the tests need
neither Python nor SciPy.

The model (console/tests/data/t/kinopt_pendulum.kiv): a rod hinged about z at the pivot
P = (0, 1.5, 0), carrying a marker node at distance L from the pivot along its axis, so that at
hinge angle theta the node is at P + L (sin theta, -cos theta, 0). The marker data follow a point
at distance 0.5 from the pivot turning uniformly, theta = THETA0 + OMEGA t, over STEPS evenly
spaced times in [0, 1], with seeded Gaussian noise of standard deviation NOISE added to x and y.

The reference is the global nonlinear least-squares fit over all frames at once: unknowns L and
one hinge angle per frame, residuals the x, y and z differences between the node and the marker
(all weighted alike), solved by scipy.optimize.least_squares to its tightest tolerances.

kinopt_markers.txt: a header line, then one row per frame: time, x, y, z (17 significant digits).
kinopt_reference.txt: "L <value>", "cost <½ Σ residual²>" and "frames <count>".
"""

import os

import numpy as np
from scipy.optimize import least_squares

ROOT = os.path.join(os.path.dirname(__file__), "..")
DATA = os.path.join(ROOT, "console", "tests", "data", "t")
PIVOT = np.array([0.0, 1.5, 0.0])
RADIUS, THETA0, OMEGA = 0.5, 0.4, 2.0
STEPS, NOISE, SEED = 50, 0.01, 20261214


def node(length, theta):
    return PIVOT + length * np.stack([np.sin(theta), -np.cos(theta), np.zeros_like(theta)], axis=-1)


def main():
    times = np.linspace(0.0, 1.0, STEPS)
    markers = node(RADIUS, THETA0 + OMEGA * times)
    rng = np.random.default_rng(SEED)
    markers[:, :2] += rng.normal(0.0, NOISE, size=(STEPS, 2))

    def residuals(x):
        return (node(x[0], x[1:]) - markers).ravel()

    start = np.concatenate([[0.4], np.arctan2(markers[:, 0], PIVOT[1] - markers[:, 1])])
    fit = least_squares(residuals, start, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
    if not fit.success:
        raise SystemExit("least_squares failed: " + fit.message)
    with open(os.path.join(DATA, "kinopt_markers.txt"), "w") as out:
        out.write("time, x, y, z\n")
        for t, m in zip(times, markers):
            out.write("%.17g, %.17g, %.17g, %.17g\n" % (t, m[0], m[1], m[2]))
    with open(os.path.join(DATA, "kinopt_reference.txt"), "w") as out:
        out.write("L %.17g\n" % fit.x[0])
        out.write("cost %.17g\n" % fit.cost)
        out.write("frames %d\n" % STEPS)


if __name__ == "__main__":
    main()
