#!/usr/bin/python3
"""Writes the reference data of the landmark-fit tests, KivModelLib/tests/data/landmark_fit_reference.txt.

Run once by hand with Debian's python3-numpy (/usr/bin/python3 tools/make_landmark_fit_reference.py);
the output is committed, so the tests need neither Python nor NumPy.

Records, numbers with 17 significant digits, point lists and matrices row by row:
  @fit <mode>      a fit of 8 noisy landmark pairs; mode 6 rigid, 7 similarity, 12 affine
  p0 ... / p1 ...  source and target landmarks
  m ...            the 4 × 4 homogeneous matrix of the least-squares fit of the landmarks
                   rounded to single precision, as the transform fits them:
                   rigid: the rotation R of the SVD of the centred cross-covariance (with a
                   reflection turned into a rotation), translation t = c1 − R c0;
                   similarity: R as above, the scale s = √(Σ|q − c1|² / Σ|p − c0|²) (the ratio of
                   the landmark spreads), t = c1 − s R c0;
                   affine: the least-squares solution of [p 1] X = q.
"""

import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "KivModelLib", "tests", "data",
                   "landmark_fit_reference.txt")


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in np.ravel(values))


def rotation(p, q):
    c0, c1 = p.mean(axis=0), q.mean(axis=0)
    h = (p - c0).T @ (q - c1)
    u, _, vt = np.linalg.svd(h)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    return vt.T @ np.diag([1.0, 1.0, d]) @ u.T, c0, c1


def fit(mode, p, q):
    m = np.eye(4)
    if mode == 12:
        x, *_ = np.linalg.lstsq(np.hstack([p, np.ones((len(p), 1))]), q, rcond=None)
        m[:3, :] = x.T
        return m
    r, c0, c1 = rotation(p, q)
    s = 1.0
    if mode == 7:
        s = np.sqrt(((q - c1) ** 2).sum() / ((p - c0) ** 2).sum())
    m[:3, :3] = s * r
    m[:3, 3] = c1 - s * r @ c0
    return m


def main():
    rng = np.random.default_rng(4513)
    out = []
    for mode in (6, 7, 12):
        for _ in range(2):
            p0 = rng.uniform(-1.0, 1.0, (8, 3))
            a = rng.normal(size=(3, 3))
            q, _ = np.linalg.qr(a)
            if np.linalg.det(q) < 0:
                q[:, 0] = -q[:, 0]
            scale = 1.0 if mode == 6 else rng.uniform(0.5, 2.0)
            linear = scale * q if mode != 12 else a
            p1 = p0 @ linear.T + rng.uniform(-1.0, 1.0, 3) + rng.normal(scale=0.01, size=(8, 3))
            single0 = p0.astype(np.float32).astype(np.float64)
            single1 = p1.astype(np.float32).astype(np.float64)
            out += ["@fit %d" % mode, line("p0", p0), line("p1", p1), line("m", fit(mode, single0, single1))]
    with open(OUT, "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
