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
import struct

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "KivModelLib", "tests", "data",
                   "stl_transform")
LANDMARKS = 40


def icosphere(subdivisions):
    t = (1 + 5 ** 0.5) / 2
    verts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
             (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    verts = [np.array(v, dtype=float) / np.linalg.norm(v) for v in verts]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        cache = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in cache:
                m = verts[a] + verts[b]
                verts.append(m / np.linalg.norm(m))
                cache[key] = len(verts) - 1
            return cache[key]

        new = []
        for a, b, c in faces:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            new += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = new
    v = np.array(verts)
    return np.array([[v[a], v[b], v[c]] for a, b, c in faces])


def write_binary_stl(path, triangles):
    with open(path, "wb") as f:
        f.write(b"stl transform fixture".ljust(80, b"\0"))
        f.write(struct.pack("<I", len(triangles)))
        for tri in triangles:
            n = np.cross(tri[1] - tri[0], tri[2] - tri[0])
            n = n / np.linalg.norm(n)
            f.write(struct.pack("<12fH", *n, *tri[0], *tri[1], *tri[2], 0))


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
    source = icosphere(2)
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
