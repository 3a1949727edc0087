#!/usr/bin/python3
"""The tubes of straight two-point muscles (numpy): the belly radius R0 = sqrt(F0 / (MaxStress pi)),
the profile P[i] = max(0.0025, sin(i pi / 99) 2 w R0) along the belly from T1 to L - T2, and the
tendon samples at T1 - e, T1, T1 + e and L - T2 -/+ e (T1 = T2 = Lt / 2, e = 0.1 min(T1, |Lm|, T2)),
found in the rings of the tube's vertex arrays at their arc lengths.

  check_muscle_geometry.py <zep_muscle_dump>

A ring is the twelve vertices around one path sample: its centre is their mean, its width twice
their mean distance from it. Vertices are single precision (about 6e-8 relative on lengths of
order 1): positions and widths are compared within 1e-6. Profile samples that lie within 0.001
of the straight line between their kept neighbours are left out of the tube, so a belly ring
between two profile positions lies within 0.001 (plus rounding) of the profile there.
"""

import subprocess
import sys

import numpy as np

ROUNDING = 1e-6
THINNING = 1e-3
MIN_WIDTH = 0.0025


def expected_profile(f0, max_stress, w):
    r0 = np.sqrt(f0 / (max_stress * np.pi))
    i = np.arange(100)
    return np.maximum(MIN_WIDTH, np.sin(i * np.pi / 99) * 2 * w * r0)


def rings(vertices):
    count = (len(vertices) - 2) // 12
    centres = np.array([vertices[12 * k:12 * k + 12].mean(axis=0) for k in range(count)])
    widths = np.array([2 * np.linalg.norm(vertices[12 * k:12 * k + 12] - centres[k], axis=1).mean()
                       for k in range(count)])
    return centres, widths


def check(case, vertices):
    length, lt, f0, max_stress, activity, bulging, lm = case
    w = activity if bulging == 1 else 1.0
    t1 = t2 = lt / 2
    e = 0.1 * min(t1, abs(lm), t2)
    belly = length - t1 - t2
    profile = expected_profile(f0, max_stress, w)
    centres, widths = rings(vertices)
    failures = []
    if np.abs(centres[:, 1:]).max() > ROUNDING:
        failures.append("a ring centre lies off the straight path")
    arcs = centres[:, 0]

    def ring_at(s):
        k = np.argmin(np.abs(arcs - s))
        return k if abs(arcs[k] - s) < ROUNDING else None

    # The tendon pieces: samples at T1 - e, T1 and T1 + e, and L - T2 - e, L - T2 + e.
    if t1 > 1e-7:
        for s, width in [(t1 - e, MIN_WIDTH), (t1, profile[0]), (t1 + e, None), (length - t2 - e, None),
                         (length - t2 + e, MIN_WIDTH)]:
            k = ring_at(s)
            if k is None:
                failures.append(f"no ring at arc length {s}")
            elif width is not None and abs(widths[k] - width) > ROUNDING:
                failures.append(f"ring at {s}: width {widths[k]}, expected {width}")
    else:
        if abs(arcs[0]) > ROUNDING or abs(widths[0] - MIN_WIDTH) > ROUNDING:
            failures.append(f"first ring at {arcs[0]} of width {widths[0]}")
        if abs(arcs[-1] - length) > ROUNDING or abs(arcs[-2] - length) < ROUNDING:
            failures.append("the path's end is not one ring")
    # Tendons are thin; the belly follows the profile.
    exact = 0
    for s, width in zip(arcs, widths):
        if s <= t1 + ROUNDING or s >= length - t2 - ROUNDING:
            if abs(width - MIN_WIDTH) > ROUNDING:
                failures.append(f"tendon ring at {s} has width {width}")
            continue
        index = (s - t1) * 99 / belly
        nearest = int(round(index))
        if abs(index - nearest) * belly / 99 < ROUNDING:
            exact += 1
            if abs(width - profile[nearest]) > ROUNDING:
                failures.append(f"profile ring {nearest} at {s}: width {width}, expected {profile[nearest]}")
        interpolated = np.interp(index, np.arange(100), profile)
        if abs(width - interpolated) > THINNING + ROUNDING:
            failures.append(f"belly ring at {s}: width {width}, profile {interpolated}")
    if exact < 10:
        failures.append(f"only {exact} rings at profile positions")
    if abs(widths.max() - profile.max()) > THINNING + ROUNDING:
        failures.append(f"widest ring {widths.max()}, profile maximum {profile.max()}")
    return failures


def main():
    generator = np.random.default_rng(20261215)
    cases = [
        (1.0, 0.2, 1000.0, 250000.0, 0.7, 1, 0.6),
        (0.8, 0.3, 400.0, 300000.0, 0.5, 0, 0.4),
        (1.5, 0.0, 2000.0, 250000.0, 1.0, 0, 1.0),
    ]
    for _ in range(5):
        length = float(generator.uniform(0.2, 2.0))
        lt = float(generator.uniform(0.0, 0.6)) * length
        cases.append((length, lt, float(generator.uniform(100, 5000)), float(generator.uniform(1e5, 1e6)),
                      float(generator.uniform(0.1, 1.0)), int(generator.integers(0, 2)),
                      float(generator.uniform(0.1, 1.0)) * length))
    text = "".join(" ".join(repr(x) for x in case) + "\n" for case in cases)
    result = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True)
    lines = iter(result.stdout.split("\n"))
    failures = []
    for number, case in enumerate(cases):
        count = int(next(lines))
        vertices = np.array([[float(x) for x in next(lines).split()] for _ in range(count)])
        if count < 26 or (count - 2) % 12 != 0:
            failures.append(f"muscle {number}: {count} vertices")
            continue
        failures += [f"muscle {number} {case}: {f}" for f in check(case, vertices)]
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(cases)} muscle tubes follow their tendon lengths and belly profiles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
