#!/usr/bin/python3
"""Writes the reference closest points of Kivano's ellipsoid tests,
RUzod/tests/data/ellipsoid_reference.txt.

Run once by hand with Debian's python3-numpy and python3-scipy
(/usr/bin/python3 tools/make_ellipsoid_reference.py); the output is committed.

The reference is independent of Kivano's algorithm: the nearest point X of p on the ellipsoid
with semi-axes r satisfies X_i = r_i² p_i / (t + r_i²) for the Lagrange multiplier t, the largest
root of F(t) = Σ (r_i p_i / (t + r_i²))² − 1, which scipy.optimize.brentq finds on the bracket
(−min r_i², t_hi]. Points are drawn with all coordinates non-zero, inside and outside.

One line per point, 17 significant digits: a b c px py pz distance Xx Xy Xz
"""

import os

import numpy as np
from scipy.optimize import brentq

OUT = os.path.join(os.path.dirname(__file__), "..", "RUzod", "tests", "data", "ellipsoid_reference.txt")


def closest(r, p):
    r = np.asarray(r, dtype=float)
    p = np.asarray(p, dtype=float)
    r2 = r * r

    def F(t):
        return np.sum((r * p / (t + r2)) ** 2) - 1.0

    lo = -np.min(r2)
    # Just above the pole of F: step up until F is positive (it tends to +inf there).
    eps = 1e-12 * np.min(r2)
    while F(lo + eps) <= 0:
        eps *= 0.5
    hi = np.max(r) * np.linalg.norm(p) + 1.0
    while F(hi) >= 0:
        hi *= 2
    t = brentq(F, lo + eps, hi, xtol=1e-300, rtol=4 * np.finfo(float).eps, maxiter=500)
    X = r2 * p / (t + r2)
    return np.linalg.norm(p - X), X


def main():
    rng = np.random.default_rng(20261214)
    shapes = [(3.0, 2.0, 1.0), (0.5, 1.5, 0.8), (2.0, 2.0, 1.0)]
    counts = [200, 60, 40]
    lines = []
    for r, n in zip(shapes, counts):
        for k in range(n):
            # Alternate points inside the ellipsoid and outside up to twice its size.
            scale = rng.uniform(0.05, 0.95) if k % 2 == 0 else rng.uniform(1.05, 2.5)
            d = rng.normal(size=3)
            d /= np.linalg.norm(d / np.asarray(r))
            p = scale * d
            dist, X = closest(r, p)
            lines.append(" ".join("%.17g" % v for v in (*r, *p, dist, *X)))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
