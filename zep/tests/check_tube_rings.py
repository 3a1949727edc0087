#!/usr/bin/python3
"""Tubes through random polylines (numpy, seeded): every vertex of a ring at a straight vertex
lies half the width from its point, and its normal is a unit vector, within the builder's own
tolerance (it leaves frame vectors whose length is within 1e-4 of 1 as they are).

  check_tube_rings.py <zep_tube_dump>
"""

import subprocess
import sys

import numpy as np

TOLERANCE = 1.1e-4  # relative: the builder's normalisation tolerance, and rounding


def main():
    dump = sys.argv[1]
    generator = np.random.default_rng(20261214)
    polylines = []
    lines = []
    for _ in range(100):
        count = int(generator.integers(2, 12))
        width = float(generator.uniform(0.01, 0.2))
        points = generator.uniform(-1.0, 1.0, size=(count, 3))
        if generator.random() < 0.3:  # some straight runs: points on one line
            direction = generator.normal(size=3)
            points = np.outer(np.sort(generator.uniform(0, 2, size=count)), direction)
        polylines.append((width, points))
        lines.append(f"{count} {width!r}")
        lines.extend(" ".join(repr(float(c)) for c in p) for p in points)
    result = subprocess.run([dump], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    values = iter(result.stdout.split("\n"))
    straight_rings = 0
    failures = []
    for number, (width, points) in enumerate(polylines):
        count = int(next(values))
        kinds = [int(next(values)) for _ in range(count)]
        vertices = np.array([[float(x) for x in next(values).split()] for _ in range(12 * count + 2)])
        for k, kind in enumerate(kinds):
            if kind != 1:
                continue
            straight_rings += 1
            ring = vertices[12 * k:12 * k + 12]
            distances = np.linalg.norm(ring[:, :3] - points[k], axis=1)
            lengths = np.linalg.norm(ring[:, 3:], axis=1)
            if not np.allclose(distances, width / 2, rtol=TOLERANCE, atol=0):
                failures.append(f"polyline {number}, ring {k}: distances {distances} for half width {width / 2}")
            if not np.allclose(lengths, 1.0, rtol=0, atol=TOLERANCE):
                failures.append(f"polyline {number}, ring {k}: normal lengths {lengths}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{straight_rings} straight rings of {len(polylines)} tubes are round with unit normals")
    return 0 if straight_rings > 100 else 1


if __name__ == "__main__":
    sys.exit(main())
