#!/usr/bin/python3
"""Writes the fixtures and the reference values of the STL-based transform tests into
KivModelLib/tests/data/stl_transform/, independently of Kivano (numpy and struct only).

Run once by hand with Debian's python3-numpy (/usr/bin/python3 tools/make_stl_transform_reference.py);
the output is committed, so the tests need no Python.

  source.stl     the unit sphere as an icosphere of 320 facets (162 vertices), binary STL
  scaled.stl     the same facets with every corner scaled by 1.1
  bent.stl       the same facets with every corner p moved to (1.1 x, 0.9 y + 0.2 x z, 1.2 z + 0.1 x^2)
  reference.txt  the vertex-to-vertex fit of source onto bent with NumPoints 40, the thin-plate
                 kernel r^2 ln r and a polynomial of degree 1, evaluated at 200 seeded points:
                   stride h
                   q x y z    a point
                   f x y z    its image
Every vertex is taken in the order of its first appearance among the facets' corners, and the
landmarks are the vertices 0, h, 2h, ... (h = 162 // 40) of source, with the vertices of the same
index of bent as their targets, both in single precision as the binary files hold them. The fit
solves [K P; P^T 0] [w; a] = [y; 0] with K_ij = phi(|x_i - x_j|) and P = [1 x y z].
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_stl_fixtures  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "KivModelLib", "tests", "data",
                   "stl_transform")
LANDMARKS = 40


def write_binary_stl(path, triangles):
    make_stl_fixtures.write_binary_stl(path, triangles, header=b"stl transform fixture")


def first_appearance(triangles):
    """The distinct corners in the order they first appear, single precision as the file holds them."""
    corners = triangles.astype(np.float32).reshape(-1, 3)
    seen, order = set(), []
    for c in corners:
        key = c.tobytes()
        if key not in seen:
            seen.add(key)
            order.append(c.astype(np.float64))
    return np.array(order)


def thin_plate(r):
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(r > 0, r * r * np.log(np.where(r > 0, r, 1.0)), 0.0)


def fit(x, y):
    n = len(x)
    k = thin_plate(np.linalg.norm(x[:, None, :] - x[None, :, :], axis=2))
    p = np.hstack([np.ones((n, 1)), x])
    a = np.zeros((n + 4, n + 4))
    a[:n, :n], a[:n, n:], a[n:, :n] = k, p, p.T
    b = np.zeros((n + 4, 3))
    b[:n] = y
    return np.linalg.solve(a, b)


def evaluate(x, s, q):
    n = len(x)
    k = thin_plate(np.linalg.norm(q[:, None, :] - x[None, :, :], axis=2))
    return k @ s[:n] + np.hstack([np.ones((len(q), 1)), q]) @ s[n:]


def main():
    os.makedirs(OUT, exist_ok=True)
    source = np.array(make_stl_fixtures.icosphere(subdivisions=2))
    scaled = 1.1 * source
    x, y, z = source[..., 0], source[..., 1], source[..., 2]
    bent = np.stack([1.1 * x, 0.9 * y + 0.2 * x * z, 1.2 * z + 0.1 * x * x], axis=-1)
    write_binary_stl(os.path.join(OUT, "source.stl"), source)
    write_binary_stl(os.path.join(OUT, "scaled.stl"), scaled)
    write_binary_stl(os.path.join(OUT, "bent.stl"), bent)

    src, dst = first_appearance(source), first_appearance(bent)
    assert len(src) == len(dst) == 162
    stride = len(src) // LANDMARKS
    picks = np.arange(LANDMARKS) * stride
    s = fit(src[picks], dst[picks])
    rng = np.random.default_rng(4512)
    q = rng.uniform(-1.2, 1.2, (200, 3))
    f = evaluate(src[picks], s, q)
    lines = ["h %d" % stride]
    for a, b in zip(q, f):
        lines.append("q %.17g %.17g %.17g" % tuple(a))
        lines.append("f %.17g %.17g %.17g" % tuple(b))
    with open(os.path.join(OUT, "reference.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
