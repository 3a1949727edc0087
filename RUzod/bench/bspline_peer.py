#!/usr/bin/python3
"""The peer of InterpolationBench's B-spline case: scipy.interpolate.BSpline on the same curve.

Usage: bspline_peer.py <points> <order> <evaluations> <repetitions>
The control points are cos(0.1·i) (i < points) on clamped integer knots; the curve is evaluated
at u = umax·j/evaluations, umax = points − order + 1. Prints "time <seconds>" (the fastest
repetition) and "y <index> <value>" for a few evaluations. Run with /usr/bin/python3 (python3-scipy).
"""

import sys
import time

import numpy as np
from scipy.interpolate import BSpline


def main():
    n, k, count, repetitions = (int(v) for v in sys.argv[1:5])
    umax = n - k + 1
    t = np.concatenate((np.zeros(k), np.arange(1, umax), np.full(k, float(umax))))
    c = np.cos(0.1 * np.arange(n))
    spline = BSpline(t, c, k - 1)
    u = umax * np.arange(count) / count
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        y = spline(u)
        best = min(best, time.perf_counter() - start)
    print("time %.9g" % best)
    for j in (1, count // 7, count // 2, count - 1):
        print("y %d %.17g" % (j, y[j]))


if __name__ == "__main__":
    main()
