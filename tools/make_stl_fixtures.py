#!/usr/bin/python3
"""Writes and reads the STL and KIVSURF fixtures of Kivano's surface-file and mesh-surface
tests, independently of Kivano's own readers and writers (numpy and struct only). Run with
Debian's python3-numpy (/usr/bin/python3).

  make_stl_fixtures.py small DIR        the small fixtures, committed in RUzod/tests/data/stl
                                        (with the capped cylinder and the closest-point
                                        references of both meshes)
  make_stl_fixtures.py icosphere DIR    the icosphere (20,480 facets) as binary STL and its area
                                        (written by the tests into a temporary folder)
  make_stl_fixtures.py contact DIR      the meshes of the surface-contact tests (binary STL):
                                        grid_box.stl, 0.1 x 0.1 x 0.02 below z = 0 whose top face
                                        is a 200 x 200 grid; coarse_box.stl, 0.05 x 0.05 x 0.02
                                        above z = 0, two triangles per face; contact_sphere.stl,
                                        an icosphere of radius 0.05 (20,480 facets) about the
                                        origin with a vertex at its bottom
  make_stl_fixtures.py contact-quad R DELTA C
                                        the force of the pressure C s^2 of a sphere of radius R
                                        pressed DELTA deep into a plane, s the vertical depth:
                                        the integral of C s(r)^2 2 pi r dr by scipy's quad
  make_stl_fixtures.py wrapping DIR     the obstacles of the wrapping-line checks, as binary STL:
                                        cylinder_64.stl, cylinder_128.stl and cylinder_256.stl
                                        (radius 1, capped, z from 0 to 10, that many facets
                                        round it, corners on the circle) and icosphere.stl
                                        (the unit sphere in 20,480 facets)
  make_stl_fixtures.py read-stl FILE    the facets of an STL file (text or binary, by its first
                                        bytes and size): "binary|text COUNT", then one line per
                                        facet: normal and three corners, 12 numbers
  make_stl_fixtures.py read-kivsurf FILE
                                        the head and binary block of a KIVSURF file: the first
                                        line, the format, the declared and present block sizes,
                                        then the arrays
  make_stl_fixtures.py stamp FILE       the source stamp a KIVSURF file converted from FILE
                                        records: "source SIZE DIGEST", the digest the 64-bit
                                        FNV-1a hash of the bytes in 16 hex digits

Reference values:
  icosphere_area.txt     the sum of the triangle areas over the float32 corners of the file
  <mesh>_closest.txt     1,000 seeded points within 0.3 R of the mesh (inside and outside) and
                         their brute-force distance from the nearest triangle: px py pz d
"""

import os
import struct
import sys

import numpy as np


def write_text_stl(path, triangles, name="tetra", upper=False, leading="", four_vertices=False):
    lines = []
    def kw(word):
        return word.upper() if upper else word
    lines.append(kw("solid") + " " + name)
    for tri in triangles:
        n = np.cross(tri[1] - tri[0], tri[2] - tri[0])
        n = n / np.linalg.norm(n)
        lines.append("  %s %s %.9e %.9e %.9e" % (kw("facet"), kw("normal"), n[0], n[1], n[2]))
        lines.append("    %s %s" % (kw("outer"), kw("loop")))
        corners = list(tri) + ([tri[0]] if four_vertices else [])
        for c in corners:
            lines.append("      %s %.17g %.17g %.17g" % (kw("vertex"), c[0], c[1], c[2]))
        lines.append("    " + kw("endloop"))
        lines.append("  " + kw("endfacet"))
    lines.append(kw("endsolid") + " " + name)
    with open(path, "w", newline="\n") as f:
        f.write(leading + "\n".join(lines) + "\n")


def write_binary_stl(path, triangles, header=b"binary test surface", count=None):
    """Each facet as its unit normal and three corners in float32 and a zero attribute word."""
    t = np.asarray(triangles, dtype=float).reshape(-1, 3, 3)
    n = np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])
    n = n / np.sqrt(np.einsum("ij,ij->i", n, n))[:, None]
    facets = np.zeros(len(t), dtype=[("numbers", "<f4", (12,)), ("attribute", "<u2")])
    facets["numbers"][:, :3] = n
    facets["numbers"][:, 3:] = t.reshape(-1, 9)
    with open(path, "wb") as f:
        f.write(header[:80].ljust(80, b"\0"))
        f.write(struct.pack("<I", len(t) if count is None else count))
        f.write(facets.tobytes())


def tetrahedron():
    p = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=float)
    # Corners counter-clockwise seen from outside.
    faces = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
    return [np.array([p[a], p[b], p[c]]) for a, b, c in faces]


def split_tetrahedron():
    """A closed tetrahedron whose apex (0.5, 0.5, 1) lies on the cell borders x = 0.5 and
    y = 0.5 of a 20-cell grid over the box [0, 1]^3; its three copies are moved by 1e-5 to either
    side of both borders, well within the merge tolerance 1e-4 * sqrt(3)."""
    base = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], dtype=float)
    d = 1e-5
    apex = [np.array([0.5 - d, 0.5 - d, 1.0]), np.array([0.5 + d, 0.5 + d, 1.0]),
            np.array([0.5 + d, 0.5 - d, 1.0])]
    return [np.array([base[0], base[2], base[1]]),
            np.array([base[0], base[1], apex[0]]),
            np.array([base[1], base[2], apex[1]]),
            np.array([base[2], base[0], apex[2]])]


def icosphere(subdivisions=5, radius=1.0):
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
    v = np.array(verts) * radius
    return [np.array([v[a], v[b], v[c]]) for a, b, c in faces]


def capped_cylinder(radius=1.0, height=2.0, segments=48, rings=4):
    ang = 2 * np.pi * np.arange(segments) / segments
    ring = np.stack([radius * np.cos(ang), radius * np.sin(ang)], axis=1)
    def p(i, z):
        return np.array([ring[i % segments, 0], ring[i % segments, 1], z])
    tris = []
    zs = np.linspace(0, height, rings + 1)
    for r in range(rings):
        for i in range(segments):
            a, b = p(i, zs[r]), p(i + 1, zs[r])
            c, d = p(i + 1, zs[r + 1]), p(i, zs[r + 1])
            tris += [np.array([a, b, c]), np.array([a, c, d])]
    bottom, top = np.array([0, 0, 0.0]), np.array([0, 0, height])
    for i in range(segments):
        tris.append(np.array([bottom, p(i + 1, 0), p(i, 0)]))
        tris.append(np.array([top, p(i, height), p(i + 1, height)]))
    return tris


def as_float32(triangles):
    return np.array(triangles, dtype=np.float32).astype(np.float64)


def point_triangle_distance(p, a, b, c):
    """Distances of point p from every triangle (a, b, c: arrays of shape (n, 3)), by the
    Voronoi regions of the triangle (Ericson, Real-Time Collision Detection, 5.1.5)."""
    ab, ac, ap = b - a, c - a, p - a
    d1, d2 = np.einsum("ij,ij->i", ab, ap), np.einsum("ij,ij->i", ac, ap)
    bp = p - b
    d3, d4 = np.einsum("ij,ij->i", ab, bp), np.einsum("ij,ij->i", ac, bp)
    cp = p - c
    d5, d6 = np.einsum("ij,ij->i", ab, cp), np.einsum("ij,ij->i", ac, cp)
    va = d3 * d6 - d5 * d4
    vb = d5 * d2 - d1 * d6
    vc = d1 * d4 - d3 * d2
    with np.errstate(divide="ignore", invalid="ignore"):
        denom = va + vb + vc
        v = vb / denom
        w = vc / denom
        q = a + ab * v[:, None] + ac * w[:, None]
        # Edge regions.
        vab = d1 / (d1 - d3)
        qab = a + ab * vab[:, None]
        wac = d2 / (d2 - d6)
        qac = a + ac * wac[:, None]
        wbc = (d4 - d3) / ((d4 - d3) + (d5 - d6))
        qbc = b + (c - b) * wbc[:, None]
    region_b = (d3 >= 0) & (d4 <= d3)
    region_c = (d6 >= 0) & (d5 <= d6)
    region_ab = (vc <= 0) & (d1 >= 0) & (d3 <= 0)
    region_ac = (vb <= 0) & (d2 >= 0) & (d6 <= 0)
    region_bc = (va <= 0) & ((d4 - d3) >= 0) & ((d5 - d6) >= 0)
    region_a = (d1 <= 0) & (d2 <= 0)
    q = np.where(region_bc[:, None], qbc, q)
    q = np.where(region_ac[:, None], qac, q)
    q = np.where(region_ab[:, None], qab, q)
    q = np.where(region_c[:, None], c, q)
    q = np.where(region_b[:, None], b, q)
    q = np.where(region_a[:, None], a, q)
    return np.linalg.norm(p - q, axis=1)


def closest_reference(path, tris, scale, seed):
    rng = np.random.default_rng(seed)
    a, b, c = tris[:, 0], tris[:, 1], tris[:, 2]
    lines = []
    for _ in range(1000):
        k = rng.integers(len(tris))
        u, v = rng.random(2)
        if u + v > 1:
            u, v = 1 - u, 1 - v
        on = a[k] + u * (b[k] - a[k]) + v * (c[k] - a[k])
        direction = rng.normal(size=3)
        direction /= np.linalg.norm(direction)
        p = on + direction * rng.uniform(0, 0.3 * scale)
        d = point_triangle_distance(p, a, b, c).min()
        lines.append("%.17g %.17g %.17g %.17g" % (p[0], p[1], p[2], d))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def small(folder):
    os.makedirs(folder, exist_ok=True)
    tet = tetrahedron()
    write_text_stl(os.path.join(folder, "tetra_text.stl"), tet)
    write_binary_stl(os.path.join(folder, "tetra_binary.stl"), tet)
    write_text_stl(os.path.join(folder, "tetra_capitals.stl"), tet, name="TETRA", upper=True)
    write_text_stl(os.path.join(folder, "tetra_leading_blank.stl"), tet, leading="\n\n")
    write_text_stl(os.path.join(folder, "four_vertices.stl"), tet, four_vertices=True)
    write_text_stl(os.path.join(folder, "single_triangle.stl"), tet[:1], name="one")
    write_text_stl(os.path.join(folder, "split_tetra.stl"), split_tetrahedron(), name="split")
    with open(os.path.join(folder, "no_facets.stl"), "w") as f:
        f.write("solid empty\nendsolid empty\n")
    write_binary_stl(os.path.join(folder, "binary_solid_header.stl"), tet, header=b"solid exported as binary")
    write_binary_stl(os.path.join(folder, "binary_count_exceeds.stl"), tet, count=5)
    write_binary_stl(os.path.join(folder, "binary_count_zero.stl"), [], count=0)
    write_binary_stl(os.path.join(folder, "binary_count_huge.stl"), [], count=4294967295)
    cylinder = capped_cylinder()
    write_binary_stl(os.path.join(folder, "cylinder.stl"), cylinder, header=b"capped cylinder")
    # The brute-force references take minutes: they are written here, once.
    closest_reference(os.path.join(folder, "icosphere_closest.txt"), as_float32(icosphere()), 1.0, 11)
    closest_reference(os.path.join(folder, "cylinder_closest.txt"), as_float32(cylinder), 1.0, 12)


def icosphere_files(folder):
    os.makedirs(folder, exist_ok=True)
    tris = icosphere()
    write_binary_stl(os.path.join(folder, "icosphere.stl"), tris, header=b"icosphere")
    t32 = as_float32(tris)
    areas = 0.5 * np.linalg.norm(np.cross(t32[:, 1] - t32[:, 0], t32[:, 2] - t32[:, 0]), axis=1)
    with open(os.path.join(folder, "icosphere_area.txt"), "w") as f:
        f.write("%.17g\n" % areas.sum())


def box(lo, hi, top_cells=1):
    """A closed box between the corners lo and hi, outward facets. Its top face is a grid of
    top_cells x top_cells squares; every other face is two triangles, split along the diagonal
    through the bottom corner on the side of the larger coordinate along the face, so that the
    bottom corners of opposite sides carry mirrored shares of the side areas."""
    lo, hi = np.asarray(lo, float), np.asarray(hi, float)
    centre = 0.5 * (lo + hi)
    tris = []
    def oriented(tri, outward):
        n = np.cross(tri[1] - tri[0], tri[2] - tri[0])
        return tri if np.dot(n, outward) > 0 else tri[[0, 2, 1]]
    def quad(p0, p1, p2, p3):
        """Corners in cycle order, split along p0-p2."""
        q = np.array([p0, p1, p2, p3])
        outward = q.mean(axis=0) - centre
        tris.append(oriented(np.array([p0, p1, p2]), outward))
        tris.append(oriented(np.array([p0, p2, p3]), outward))
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    P = lambda x, y, z: np.array([x, y, z])
    # Sides: the cycle starts at the bottom corner of larger coordinate along the face.
    quad(P(x1, y1, z0), P(x1, y1, z1), P(x1, y0, z1), P(x1, y0, z0))
    quad(P(x0, y1, z0), P(x0, y1, z1), P(x0, y0, z1), P(x0, y0, z0))
    quad(P(x1, y1, z0), P(x1, y1, z1), P(x0, y1, z1), P(x0, y1, z0))
    quad(P(x1, y0, z0), P(x1, y0, z1), P(x0, y0, z1), P(x0, y0, z0))
    quad(P(x0, y0, z0), P(x1, y0, z0), P(x1, y1, z0), P(x0, y1, z0))
    # The top grid, cell by cell along y within x: corners in cycle order counter-clockwise seen
    # from above, split along p0-p2 (both triangles face up as they are).
    xs = np.linspace(x0, x1, top_cells + 1)
    ys = np.linspace(y0, y1, top_cells + 1)
    i, j = np.meshgrid(np.arange(top_cells), np.arange(top_cells), indexing="ij")
    i, j = i.ravel(), j.ravel()
    z = np.full(i.shape, z1)
    p0 = np.stack([xs[i], ys[j], z], axis=1)
    p1 = np.stack([xs[i + 1], ys[j], z], axis=1)
    p2 = np.stack([xs[i + 1], ys[j + 1], z], axis=1)
    p3 = np.stack([xs[i], ys[j + 1], z], axis=1)
    grid = np.stack([np.stack([p0, p1, p2], axis=1), np.stack([p0, p2, p3], axis=1)], axis=1)
    return list(tris) + list(grid.reshape(-1, 3, 3))


def sphere_with_bottom_vertex(radius):
    """The icosphere turned so that its first vertex lies at (0, 0, -radius)."""
    tris = np.array(icosphere(radius=1.0))
    v = np.array([-1, (1 + 5 ** 0.5) / 2, 0], dtype=float)
    v /= np.linalg.norm(v)
    target = np.array([0, 0, -1.0])
    axis = np.cross(v, target)
    s, c = np.linalg.norm(axis), np.dot(v, target)
    k = axis / s
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    rot = np.eye(3) + s * K + (1 - c) * K @ K
    turned = tris @ rot.T
    bottom = np.all(np.isclose(turned, target, atol=1e-12), axis=2)
    turned[bottom] = target
    return list(turned * radius)


def contact_files(folder):
    os.makedirs(folder, exist_ok=True)
    write_binary_stl(os.path.join(folder, "grid_box.stl"), box([-0.05, -0.05, -0.02], [0.05, 0.05, 0.0], 200),
                     header=b"gridded box")
    write_binary_stl(os.path.join(folder, "coarse_box.stl"), box([-0.025, -0.025, 0.0], [0.025, 0.025, 0.02]),
                     header=b"coarse box")
    write_binary_stl(os.path.join(folder, "contact_sphere.stl"), sphere_with_bottom_vertex(0.05),
                     header=b"contact sphere")


def contact_quad(radius, delta, c):
    from scipy.integrate import quad
    a = np.sqrt(2 * radius * delta - delta * delta)
    depth = lambda r: delta - radius + np.sqrt(radius * radius - r * r)
    value, _ = quad(lambda r: c * depth(r) ** 2 * 2 * np.pi * r, 0, a, epsabs=0, epsrel=1e-12)
    print("%.17g" % value)
def wrapping_files(folder):
    os.makedirs(folder, exist_ok=True)
    for segments in (64, 128, 256):
        write_binary_stl(os.path.join(folder, "cylinder_%d.stl" % segments),
                         capped_cylinder(radius=1.0, height=10.0, segments=segments, rings=10),
                         header=b"capped cylinder")
    write_binary_stl(os.path.join(folder, "icosphere.stl"), icosphere(), header=b"icosphere")


def read_stl(path):
    with open(path, "rb") as f:
        data = f.read()
    is_binary = len(data) >= 84 and len(data) == 84 + 50 * struct.unpack_from("<I", data, 80)[0]
    facets = []
    if is_binary:
        n = struct.unpack_from("<I", data, 80)[0]
        for k in range(n):
            facets.append(struct.unpack_from("<12f", data, 84 + 50 * k))
        print("binary %d" % n)
    else:
        normal, corners = None, []
        for line in data.decode().splitlines():
            words = line.split()
            if not words:
                continue
            if words[0] == "facet":
                normal, corners = [float(x) for x in words[2:5]], []
            elif words[0] == "vertex":
                corners += [float(x) for x in words[1:4]]
            elif words[0] == "endfacet":
                facets.append(normal + corners)
        print("text %d" % len(facets))
        print("first " + data.decode().splitlines()[0])
    for f in facets:
        print(" ".join("%.17g" % x for x in f))


def read_kivsurf(path):
    with open(path, "rb") as f:
        data = f.read()
    key = b"BINARY_BLOCK_SIZE "
    at = data.index(key)
    head = data[:at].decode().split("\n")
    end = data.index(b"\n", at)
    declared = int(data[at + len(key):end])
    block = data[end + 1:]
    nv, nt = struct.unpack_from("<ii", block, 0)
    print("first " + head[0])
    print("format %s" % head[1].split()[1])
    print("block %d %d %d" % (declared, len(block), 64 + 48 * nv + 64 * nt))
    print("counts %d %d" % (nv, nt))
    off = 8
    def take(fmt, count, label):
        nonlocal off
        values = struct.unpack_from("<%d%s" % (count, fmt), block, off)
        off += struct.calcsize("<%d%s" % (count, fmt))
        print(label + " " + " ".join(("%.17g" if fmt == "d" else "%d") % x for x in values))
    take("d", 3, "BoundsMin")
    take("d", 3, "BoundsMax")
    take("d", 1, "LengthScale")
    take("d", 3 * nv, "Vertices")
    take("d", 3 * nv, "VertexNormals")
    take("i", 3 * nt, "Triangles")
    take("d", 3 * nt, "TriangleNormals")
    take("d", nt, "TriangleValues")
    take("i", 3 * nt, "Neighbours")
    if off < len(block):
        take("d", nt, "TriangleAreas")


def stamp(path):
    with open(path, "rb") as f:
        data = f.read()
    digest = 0xcbf29ce484222325
    for byte in data:
        digest = ((digest ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    print("source %d %016x" % (len(data), digest))


if __name__ == "__main__":
    command, target = sys.argv[1], sys.argv[2]
    if command == "contact-quad":
        contact_quad(float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]))
        sys.exit(0)
    {"small": small, "contact": contact_files, "icosphere": icosphere_files, "wrapping": wrapping_files,
     "read-stl": read_stl, "read-kivsurf": read_kivsurf, "stamp": stamp}[command](target)
