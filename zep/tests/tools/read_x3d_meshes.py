#!/usr/bin/python3
"""Reads every mesh (IndexedFaceSet) of an X3D document in the XML encoding (as Kivano writes it,
or as tovrmlx3d re-encodes a VRML file) and prints one JSON object per mesh, in document order:

    {"triangles": n, "proper": p, "facing": f, "closed": c, "volume": v, "min": [..], "max": [..]}

The corners are placed in world coordinates by the enclosing Transforms (translation, rotation
as axis and angle, scale; the writers use no center and no scale orientation).
  proper   the triangles whose corners are three different points (see closed);
  facing   of those, the ones whose corners, counter-clockwise as X3D reads them, face the side of
           the mean of their vertex normals (-1 without normals);
  closed   whether the proper triangles close a surface: points closer than a millionth of the
           mesh's size are one, and every edge is run once in each direction (a consistently
           wound closed surface);
  volume   the signed volume that the triangles enclose (positive when they face outwards);
  min/max  the corners' bounding box.
Exits with status 1 and a message when a face has other than three corners or an index lies
outside the coordinates or normals.

  read_x3d_meshes.py <file.x3d>
"""

import json
import math
import sys
import xml.etree.ElementTree as ElementTree


def numbers(text, kind):
    return [kind(value) for value in text.replace(",", " ").split()]


def faces_of(indices):
    faces, face = [], []
    for index in indices:
        if index == -1:
            faces.append(face)
            face = []
        else:
            face.append(index)
    if face:
        faces.append(face)
    return faces


def cross(u, v):
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]


def dot(u, v):
    return sum(a * b for a, b in zip(u, v))


def minus(u, v):
    return [a - b for a, b in zip(u, v)]


def rotate(axis, angle, v):
    """Rodrigues' rotation of v about the unit axis."""
    length = math.sqrt(dot(axis, axis))
    if length == 0.0:
        return list(v)
    k = [a / length for a in axis]
    c, s = math.cos(angle), math.sin(angle)
    kv = cross(k, v)
    kd = dot(k, v)
    return [v[i] * c + kv[i] * s + k[i] * kd * (1 - c) for i in range(3)]


class Placing:
    """A chain of Transforms: applies the innermost first."""

    def __init__(self, chain=()):
        self.chain = list(chain)

    def inside(self, element):
        scale = numbers(element.get("scale", "1 1 1"), float)
        rotation = numbers(element.get("rotation", "0 0 1 0"), float)
        translation = numbers(element.get("translation", "0 0 0"), float)
        return Placing([(scale, rotation, translation)] + self.chain)

    def point(self, p):
        for scale, rotation, translation in self.chain:
            p = [p[i] * scale[i] for i in range(3)]
            p = rotate(rotation[:3], rotation[3], p)
            p = [p[i] + translation[i] for i in range(3)]
        return p

    def normal(self, n):
        for scale, rotation, _ in self.chain:
            n = [n[i] / scale[i] if scale[i] != 0 else 0.0 for i in range(3)]
            n = rotate(rotation[:3], rotation[3], n)
        return n


def mesh(face_set, placing, where):
    coordinate = face_set.find("Coordinate")
    if coordinate is None:
        raise ValueError(f"{where}: no Coordinate")
    written = numbers(coordinate.get("point", ""), float)
    local = [written[i:i + 3] for i in range(0, len(written) - 2, 3)]
    points = [placing.point(list(p)) for p in local]
    # Points closer than a millionth of the mesh's size are one (a pole that the tessellation
    # repeats with rounding noise, written 1e-08 and -1e-08): they are keyed by their coordinates
    # in steps of that size.
    size = max((max(p[k] for p in local) - min(p[k] for p in local) for k in range(3)), default=0.0) or 1.0
    step = 1e-6 * size
    keys = [tuple(round(c / step) for c in p) for p in local]
    faces = faces_of(numbers(face_set.get("coordIndex", ""), int))
    for number, face in enumerate(faces):
        if len(face) != 3:
            raise ValueError(f"{where}, face {number}: {len(face)} corners {face}")
        if any(index < 0 or index >= len(points) for index in face):
            raise ValueError(f"{where}, face {number}: index outside {len(points)} points {face}")
    normal = face_set.find("Normal")
    vectors, normal_faces = None, None
    if normal is not None:
        vectors = [placing.normal(v) for v in (lambda n: [n[i:i + 3] for i in range(0, len(n) - 2, 3)])(
            numbers(normal.get("vector", ""), float))]
        normal_faces = faces_of(numbers(face_set.get("normalIndex", ""), int)) if face_set.get(
            "normalIndex") else faces
        if len(normal_faces) != len(faces):
            raise ValueError(f"{where}: {len(normal_faces)} normal faces for {len(faces)} faces")
    proper, facing, volume = 0, 0, 0.0
    edges = {}
    for number, face in enumerate(faces):
        corners = [keys[i] for i in face]
        if len(set(corners)) < 3:
            continue
        a, b, c = (points[i] for i in face)
        proper += 1
        volume += dot(a, cross(b, c)) / 6.0
        for u, v in ((0, 1), (1, 2), (2, 0)):
            edge = (corners[u], corners[v])
            edges[edge] = edges.get(edge, 0) + 1
        if vectors is not None:
            normal_face = normal_faces[number]
            if any(index < 0 or index >= len(vectors) for index in normal_face):
                raise ValueError(f"{where}, face {number}: normal index outside {len(vectors)} normals")
            mean = [sum(vectors[i][k] for i in normal_face) for k in range(3)]
            if dot(cross(minus(b, a), minus(c, a)), mean) > 0:
                facing += 1
    closed = proper > 0 and all(count == 1 and edges.get((v, u)) == 1 for (u, v), count in edges.items())
    return {
        "triangles": len(faces),
        "proper": proper,
        "facing": facing if vectors is not None else -1,
        "closed": closed,
        "volume": volume,
        "min": [min(p[k] for p in points) for k in range(3)] if points else [],
        "max": [max(p[k] for p in points) for k in range(3)] if points else [],
    }


def walk(element, placing, found):
    if element.tag == "Transform":
        placing = placing.inside(element)
    if element.tag == "IndexedFaceSet":
        found.append(mesh(element, placing, f"face set {len(found)}"))
    for child in element:
        walk(child, placing, found)


def main():
    found = []
    try:
        walk(ElementTree.parse(sys.argv[1]).getroot(), Placing(), found)
    except (ValueError, ElementTree.ParseError) as error:
        print(f"read_x3d_meshes: {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    for item in found:
        print(json.dumps(item))
    return 0


if __name__ == "__main__":
    sys.exit(main())
