#!/usr/bin/python3
"""Writes and reads the STL fixtures of Kivano's surface drawings with numpy-stl (Debian's
python3-stl), independently of Kivano's own STL readers and writers, and computes the mesh
normals the drawings must show with numpy. Run with /usr/bin/python3.

  make_surface_drawing_fixtures.py fixtures DIR
        cube_binary.stl    the unit cube [0, 1]^3, 12 outward facets, binary
        cube_ascii.stl     the same as text
        icosphere.stl      the unit icosphere of 1,280 facets (three subdivisions), binary
        capitals.stl       the cube as text in capitals (SOLID, FACET NORMAL, VERTEX, ...)
        truncated.stl      the binary cube cut after 10 of its 12 records
        empty.stl          a binary file with the count 0 and no records
  make_surface_drawing_fixtures.py read FILE
        "COUNT", then one line per facet: its nine corner coordinates as numpy-stl reads them
  make_surface_drawing_fixtures.py normals FILE MODE [ANGLE]
        one line per triangle corner, in file order: the normal a surface drawing shows there.
        MODE flat: the facet's unit normal; smooth: the vertex's normal, the sum over the facets
        about the vertex of their unit normals times their angles at it, made unit; crease: the
        same sum over the facets about the vertex reached from the corner's facet across edges
        whose facets' normals differ by less than ANGLE (radians).
        Corners that are equal in all three coordinates are one vertex.
"""

import sys

import numpy as np
from stl import mesh as stlmesh
from stl import Mode


def cube_triangles():
    # Two triangles per face, counter-clockwise seen from outside.
    p = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0],
                  [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]], dtype=float)
    faces = [(0, 3, 2), (0, 2, 1),   # z = 0
             (4, 5, 6), (4, 6, 7),   # z = 1
             (0, 1, 5), (0, 5, 4),   # y = 0
             (3, 7, 6), (3, 6, 2),   # y = 1
             (0, 4, 7), (0, 7, 3),   # x = 0
             (1, 2, 6), (1, 6, 5)]   # x = 1
    return np.array([[p[a], p[b], p[c]] for a, b, c in faces])


def icosphere_triangles(subdivisions=3):
    t = (1.0 + 5 ** 0.5) / 2.0
    v = [[-1, t, 0], [1, t, 0], [-1, -t, 0], [1, -t, 0], [0, -1, t], [0, 1, t],
         [0, -1, -t], [0, 1, -t], [t, 0, -1], [t, 0, 1], [-t, 0, -1], [-t, 0, 1]]
    verts = [np.array(x, dtype=float) / np.linalg.norm(x) for x in v]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        cache = {}

        def middle(a, b):
            key = (min(a, b), max(a, b))
            if key not in cache:
                m = verts[a] + verts[b]
                verts.append(m / np.linalg.norm(m))
                cache[key] = len(verts) - 1
            return cache[key]

        new_faces = []
        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            new_faces += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = new_faces
    return np.array([[verts[a], verts[b], verts[c]] for a, b, c in faces])


def as_mesh(triangles):
    m = stlmesh.Mesh(np.zeros(len(triangles), dtype=stlmesh.Mesh.dtype))
    m.vectors[:] = triangles.astype(np.float32)
    m.update_normals()
    n = m.normals / np.maximum(np.linalg.norm(m.normals, axis=1), 1e-30)[:, None]
    m.normals[:] = n
    return m


def fixtures(folder):
    cube = as_mesh(cube_triangles())
    cube.save(folder + "/cube_binary.stl", mode=Mode.BINARY)
    cube.save(folder + "/cube_ascii.stl", mode=Mode.ASCII)
    as_mesh(icosphere_triangles()).save(folder + "/icosphere.stl", mode=Mode.BINARY)
    with open(folder + "/cube_ascii.stl", "rb") as f:
        text = f.read().decode("ascii")
    with open(folder + "/capitals.stl", "wb") as f:
        f.write(text.upper().encode("ascii"))
    with open(folder + "/cube_binary.stl", "rb") as f:
        data = f.read()
    with open(folder + "/truncated.stl", "wb") as f:
        f.write(data[:84 + 50 * 10])
    empty = stlmesh.Mesh(np.zeros(0, dtype=stlmesh.Mesh.dtype))
    empty.save(folder + "/empty.stl", mode=Mode.BINARY)


def read(path):
    m = stlmesh.Mesh.from_file(path)
    print(len(m.vectors))
    for tri in m.vectors.astype(np.float64):
        print(" ".join("%.9g" % x for x in tri.reshape(-1)))


def unit(v):
    n = np.linalg.norm(v)
    return v / n if n > 0 else v


def normals(path, mode, angle):
    m = stlmesh.Mesh.from_file(path)
    corners = m.vectors.astype(np.float64).reshape(-1, 3)
    keys = {}
    index = np.empty(len(corners), dtype=int)
    for i, c in enumerate(corners):
        index[i] = keys.setdefault(tuple(c), len(keys))
    tris = index.reshape(-1, 3)
    V = np.zeros((len(keys), 3))
    for key, i in keys.items():
        V[i] = key
    fn = np.array([unit(np.cross(V[b] - V[a], V[c] - V[a])) for a, b, c in tris])

    def corner_angle(t, v):
        a = list(tris[t])
        k = a.index(v)
        e1 = unit(V[a[(k + 1) % 3]] - V[v])
        e2 = unit(V[a[(k + 2) % 3]] - V[v])
        return np.arccos(np.clip(np.dot(e1, e2), -1.0, 1.0))

    around = {}
    for t, tri in enumerate(tris):
        for v in tri:
            around.setdefault(v, []).append(t)
    edges = {}
    for t, tri in enumerate(tris):
        for k in range(3):
            edges.setdefault(frozenset((tri[k], tri[(k + 1) % 3])), []).append(t)

    def neighbours(t):
        tri = tris[t]
        for k in range(3):
            for n in edges[frozenset((tri[k], tri[(k + 1) % 3]))]:
                if n != t:
                    yield n

    def dihedral(t, n):
        return np.arccos(np.clip(np.dot(fn[t], fn[n]), -1.0, 1.0))

    out = []
    for t, tri in enumerate(tris):
        for v in tri:
            if mode == "flat":
                n = fn[t]
            else:
                if mode == "smooth":
                    group = around[v]
                else:
                    group, todo = {t}, [t]
                    while todo:
                        x = todo.pop()
                        for y in neighbours(x):
                            if v in tris[y] and dihedral(x, y) < angle and y not in group:
                                group.add(y)
                                todo.append(y)
                n = unit(sum(fn[x] * corner_angle(x, v) for x in group))
            out.append("%.12g %.12g %.12g" % tuple(n))
    print("\n".join(out))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "fixtures":
        fixtures(sys.argv[2])
    elif command == "read":
        read(sys.argv[2])
    elif command == "normals":
        normals(sys.argv[2], sys.argv[3], float(sys.argv[4]) if len(sys.argv) > 4 else 0.0)
    else:
        sys.exit("unknown command " + command)
