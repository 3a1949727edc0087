#!/usr/bin/python3
"""Writes the reference values of the interpolation function tests,
KivStd/tests/data/interpol_function_reference.txt.

Run once by hand with Debian's python3-numpy and python3-scipy
(/usr/bin/python3 tools/make_interpol_function_reference.py); the output is committed.

The values are computed independently of Kivano: numpy.interp for the piecewise-linear type, de
Casteljau's algorithm for the Bezier curve, scipy.interpolate.BSpline on the clamped integer knots
(k zeros, 1 .. n-k, n-k+1 repeated k times) for B-splines of order k, and scipy.optimize.brentq for
the curve parameter u whose time coordinate equals t.

Lines:
  T <n values>                        the parameter values of the data points
  D <n values>                        one line per component of the data
  <type> <order> <t> <c values>       the function's value at t (order 0 for the other types)
"""

import os

import numpy as np
from scipy.interpolate import BSpline
from scipy.optimize import brentq

OUT = os.path.join(os.path.dirname(__file__), "..", "KivStd", "tests", "data", "interpol_function_reference.txt")

T = np.array([0.0, 0.4, 1.1, 1.5, 2.6, 3.0, 3.9, 5.0])
D = np.array([[0.0, 1.0, -0.5, 2.0, 2.5, 1.0, 0.0, 3.0],
              [1.0, 0.5, 0.25, 0.0, -1.0, -0.5, 2.0, 1.5]])
PARAMETERS = np.linspace(T[0], T[-1], 50)


def decasteljau(points, u):
    p = np.array(points, dtype=float)
    while len(p) > 1:
        p = (1 - u) * p[:-1] + u * p[1:]
    return p[0]


def invert(time_of, t, umax):
    if t <= 0.0 + T[0]:
        return 0.0
    if t >= T[-1]:
        return umax
    return brentq(lambda u: time_of(u) - t, 0.0, umax, xtol=1e-15, rtol=1e-15)


def fmt(values):
    return " ".join("%.17g" % v for v in values)


def main():
    lines = ["T " + fmt(T)] + ["D " + fmt(row) for row in D]
    points = np.vstack((T, D)).T  # one row per control point: (t, d0, d1)
    for t in PARAMETERS:
        lines.append("PiecewiseLinear 0 %.17g %s" % (t, fmt([np.interp(t, T, row) for row in D])))
    for t in PARAMETERS:
        u = invert(lambda s: decasteljau(points, s)[0], t, 1.0)
        lines.append("Bezier 0 %.17g %s" % (t, fmt(decasteljau(points, u)[1:])))
    n = len(T)
    for k in range(2, 6):
        umax = n - k + 1
        knots = np.concatenate((np.zeros(k), np.arange(1, n - k + 1), np.full(k, umax)))
        splines = [BSpline(knots, c, k - 1) for c in (T, D[0], D[1])]
        for t in PARAMETERS:
            u = invert(lambda s: float(splines[0](s)), t, umax)
            lines.append("Bspline %d %.17g %s" % (k, t, fmt([float(s(u)) for s in splines[1:]])))
    with open(OUT, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
