#!/usr/bin/python3
"""Writes the reference of the plane-fit test into zep/tests/data/fitplane_reference.txt,
independently of Kivano (numpy only).

Run once by hand with Debian's python3-numpy (/usr/bin/python3 tools/make_fitplane_reference.py);
the output is committed, so the tests need no Python.

Each case is a line "n weighted", then n lines "x y z w", then a line with the plane (a, b, c, d):
the unit eigenvector of the smallest eigenvalue of M = sum((w_i (p_i - c)) (w_i (p_i - c))^T) / W
(numpy.linalg.eigh), with c the weighted centroid, and d = -(n . c); then the smallest and the
middle eigenvalue, which bound how well the normal is determined. Unweighted cases have w = 1.
Points scatter about random planes from seed 71.
"""

import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "zep", "tests", "data",
                   "fitplane_reference.txt")


def fit(points, weights):
    total = weights.sum()
    centre = (weights[:, None] * points).sum(axis=0) / total
    q = weights[:, None] * (points - centre)
    m = q.T @ q / total
    values, vectors = np.linalg.eigh(m)
    n = vectors[:, 0]
    return np.append(n, -n @ centre), values


def main():
    rng = np.random.default_rng(71)
    with open(OUT, "w") as out:
        out.write("# n weighted / n lines x y z w / a b c d smallest middle\n")
        for case in range(12):
            n = int(rng.integers(5, 40))
            normal = rng.normal(size=3)
            normal /= np.linalg.norm(normal)
            u = np.cross(normal, [1.0, 0.0, 0.0])
            if np.linalg.norm(u) < 0.1:
                u = np.cross(normal, [0.0, 1.0, 0.0])
            u /= np.linalg.norm(u)
            v = np.cross(normal, u)
            origin = rng.uniform(-3, 3, size=3)
            a = rng.uniform(-2, 2, size=n)
            b = rng.uniform(-1, 1, size=n)
            h = rng.normal(scale=0.05, size=n)
            points = origin + np.outer(a, u) + np.outer(b, v) + np.outer(h, normal)
            weighted = case % 2 == 1
            weights = rng.uniform(0.2, 3.0, size=n) if weighted else np.ones(n)
            plane, values = fit(points, weights)
            out.write("%d %d\n" % (n, 1 if weighted else 0))
            for p, w in zip(points, weights):
                out.write("%.17g %.17g %.17g %.17g\n" % (p[0], p[1], p[2], w))
            out.write(" ".join("%.17g" % x for x in list(plane) + [values[0], values[1]]) + "\n")


if __name__ == "__main__":
    main()
