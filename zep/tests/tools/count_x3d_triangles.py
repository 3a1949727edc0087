#!/usr/bin/python3
"""Counts the triangles of every IndexedFaceSet of an X3D document in the XML encoding (as
tovrmlx3d re-encodes the scene's exports), in document order, one line per face set:

    <triangles> <facing>

<facing> is the number of triangles whose corners, taken counter-clockwise as X3D reads them,
face the same side as the mean of their vertex normals once the enclosing transforms' scales are
applied (a mirroring scale turns the side over); -1 for a face set without normals.

Exits with status 1 and a message when a face has other than three corners, an index lies
outside the coordinates or normals, or the document holds no face set.

  count_x3d_triangles.py <file.x3d>
"""

import sys
import xml.etree.ElementTree as ElementTree


def numbers(text, kind):
    return [kind(value) for value in text.replace(",", " ").split()]


def faces_of(indices):
    """The faces of an index list: runs ended by -1 (the last one may end without it)."""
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


def triples(values):
    return [values[i:i + 3] for i in range(0, len(values) - 2, 3)]


def cross(u, v):
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]


def dot(u, v):
    return sum(a * b for a, b in zip(u, v))


def minus(u, v):
    return [a - b for a, b in zip(u, v)]


def face_set_counts(face_set, mirrored, where):
    coordinate = face_set.find("Coordinate")
    if coordinate is None:
        raise ValueError(f"{where}: no Coordinate")
    points = triples(numbers(coordinate.get("point", ""), float))
    faces = faces_of(numbers(face_set.get("coordIndex", ""), int))
    for number, face in enumerate(faces):
        if len(face) != 3:
            raise ValueError(f"{where}, face {number}: {len(face)} corners {face}")
        if any(index < 0 or index >= len(points) for index in face):
            raise ValueError(f"{where}, face {number}: index outside {len(points)} points {face}")
    normal = face_set.find("Normal")
    if normal is None:
        return len(faces), -1
    vectors = triples(numbers(normal.get("vector", ""), float))
    normal_faces = faces_of(numbers(face_set.get("normalIndex", ""), int)) if face_set.get("normalIndex") else faces
    if len(normal_faces) != len(faces):
        raise ValueError(f"{where}: {len(normal_faces)} normal faces for {len(faces)} faces")
    facing = 0
    for number, (face, normal_face) in enumerate(zip(faces, normal_faces)):
        if any(index < 0 or index >= len(vectors) for index in normal_face):
            raise ValueError(f"{where}, face {number}: normal index outside {len(vectors)} normals")
        a, b, c = (points[index] for index in face)
        side = dot(cross(minus(b, a), minus(c, a)), [sum(vectors[i][k] for i in normal_face) for k in range(3)])
        if (side > 0) != mirrored:
            facing += 1
    return len(faces), facing


def walk(element, mirrored, found):
    if element.tag == "Transform":
        scale = numbers(element.get("scale", "1 1 1"), float)
        if scale[0] * scale[1] * scale[2] < 0:
            mirrored = not mirrored
    if element.tag == "IndexedFaceSet":
        found.append(face_set_counts(element, mirrored, f"face set {len(found)}"))
    for child in element:
        walk(child, mirrored, found)


def main():
    found = []
    try:
        walk(ElementTree.parse(sys.argv[1]).getroot(), False, found)
        if not found:
            raise ValueError("no IndexedFaceSet")
    except (ValueError, ElementTree.ParseError) as error:
        print(f"count_x3d_triangles: {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    for triangles, facing in found:
        print(triangles, facing)
    return 0


if __name__ == "__main__":
    sys.exit(main())
