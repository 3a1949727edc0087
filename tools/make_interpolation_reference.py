#!/usr/bin/python3
"""Writes the reference data of Kivano's interpolation tests,
RUzod/tests/data/interpolation_reference.txt.

Run once by hand with Debian's python3-numpy and python3-scipy
(/usr/bin/python3 tools/make_interpolation_reference.py); the output is committed.

The references are computed independently of Kivano's algorithms: numpy.interp for piecewise-linear
interpolation, de Casteljau's algorithm (on the control points and their differences) for Bezier
curves, scipy.interpolate.BSpline on clamped integer knots for B-splines, and scipy.optimize.brentq
for the parameter u at which the curve's abscissa X(u) equals x.

Records ("@<kind> N nOut [order]"), one value list per line, 17 significant digits:
  T, D                   abscissae and data (nOut × N, row by row)
  u, Xu, X1u, X2u        parameters and X, dX/du, d²X/du² there (curves only)
  Yu, Y1u, Y2u           Y and its u-derivatives, nOut values per parameter (curves only)
  x, y, dy, d2y          abscissae, and Y, dY/dx, d²Y/dx² there, nOut values per abscissa
"""

import os

import numpy as np
from scipy.interpolate import BSpline
from scipy.optimize import brentq

OUT = os.path.join(os.path.dirname(__file__), "..", "RUzod", "tests", "data", "interpolation_reference.txt")


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in np.ravel(values))


def decasteljau(points, u):
    p = np.array(points, dtype=float)
    while len(p) > 1:
        p = (1 - u) * p[:-1] + u * p[1:]
    return p[0]


def bezier(points, u, order):
    """The order-th derivative of the Bezier curve with the given control points (rows)."""
    p = np.array(points, dtype=float)
    factor = 1.0
    for _ in range(order):
        factor *= len(p) - 1
        p = np.diff(p, axis=0)
        if len(p) == 0:
            return np.zeros(np.shape(points)[1:])
    return factor * decasteljau(p, u)


def curve_records(kind, T, D, curve, umax, xs, us, extra=""):
    """curve(u, order) -> array of [X, Y_0 ... Y_nOut-1] derivatives of that order."""
    n_out = D.shape[0]
    out = ["@%s %d %d%s" % (kind, len(T), n_out, extra), line("T", T), line("D", D), line("u", us)]
    derivs = [np.array([curve(u, r) for u in us]) for r in range(3)]
    for r, tag in enumerate(["", "1", "2"]):
        out.append(line("X%su" % tag, derivs[r][:, 0]))
        out.append(line("Y%su" % tag, derivs[r][:, 1:]))
    ys, dys, d2ys = [], [], []
    for x in xs:
        u = brentq(lambda s: curve(s, 0)[0] - x, 0.0, umax, xtol=1e-15, rtol=1e-15)
        c0, c1, c2 = (curve(u, r) for r in range(3))
        ys.append(c0[1:])
        dys.append(c1[1:] / c1[0])
        d2ys.append(c2[1:] / c1[0] ** 2 - c2[0] / c1[0] ** 3 * c1[1:])
    out += [line("x", xs), line("y", ys), line("dy", dys), line("d2y", d2ys)]
    return out


def main():
    rng = np.random.default_rng(73)
    out = []

    # Piecewise linear, with abscissae outside, on and between the points.
    T = np.cumsum(rng.uniform(0.2, 1.5, 7)) - 1.0
    D = rng.uniform(-3, 3, (2, 7))
    xs = np.concatenate(([T[0] - 1.0, T[0]], np.sort(rng.uniform(T[0], T[-1], 12)), T[1:-1], [T[-1], T[-1] + 2.0]))
    ys = np.array([[np.interp(x, T, row) for row in D] for x in xs])
    dys = []
    for x in xs:
        j = np.searchsorted(T, x, side="right") - 1
        inside = T[0] <= x < T[-1]
        dys.append([(row[j + 1] - row[j]) / (T[j + 1] - T[j]) if inside else 0.0 for row in D])
    out += ["@linear %d %d" % (len(T), 2), line("T", T), line("D", D), line("x", xs), line("y", ys), line("dy", dys)]

    # Bezier curves of 3 and 6 control points.
    for n in (3, 6):
        T = np.cumsum(rng.uniform(0.3, 1.2, n))
        D = rng.uniform(-2, 2, (2, n))
        points = np.vstack((T, D)).T
        us = np.concatenate(([0.0, 1.0], rng.uniform(0, 1, 6)))
        xs = np.concatenate(([T[0], T[-1]], rng.uniform(T[0], T[-1], 8)))
        out += curve_records("bezier", T, D, lambda u, r, p=points: bezier(p, u, r), 1.0, xs, us)

    # B-splines of orders 2 to 5 over 8 points on clamped integer knots.
    n = 8
    T = np.cumsum(rng.uniform(0.3, 1.2, n))
    D = rng.uniform(-2, 2, (2, n))
    for k in (2, 3, 4, 5):
        umax = n - k + 1
        knots = np.concatenate((np.zeros(k), np.arange(1, n - k + 1), np.full(k, umax)))
        splines = [BSpline(knots, c, k - 1) for c in (T, D[0], D[1])]

        def curve(u, r, splines=splines, k=k):
            if r >= k:
                return np.zeros(3)
            return np.array([s(u, nu=r) if r > 0 else s(u) for s in splines])

        # Parameters off the knots, where every derivative is continuous.
        us = np.concatenate(([0.0], rng.uniform(0, umax, 6) + 1e-3))
        us = us[np.abs(us - np.round(us)) > 1e-3]
        xs = np.concatenate(([T[0], T[-1]], rng.uniform(T[0], T[-1], 8)))
        out += curve_records("bspline", T, D, curve, umax, xs, us, " %d" % k)

    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
