#!/usr/bin/python3
"""Runs the functions example with kivanocon and recomputes every printed number with numpy and
scipy; exits 1 when a number differs by more than 1e-9 (relative above 1).

    /usr/bin/python3 examples/functions/check.py build/console/kivanocon
"""

import json
import math
import os
import re
import subprocess
import sys

import numpy as np
from scipy import signal
from scipy.interpolate import BSpline
from scipy.optimize import brentq

HERE = os.path.dirname(os.path.abspath(__file__))


def parse(stdout):
    """The values the example printed, by name without "Main."."""
    values = {}
    for name, text in re.findall(r"^Main\.(\S+) = (.*);$", stdout, re.M):
        values[name] = np.array(json.loads(text.replace("{", "[").replace("}", "]")), dtype=float)
    return values


def printed(kivanocon):
    run = subprocess.run([kivanocon, os.path.join(HERE, "run.kivmcr")], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("kivanocon ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
    return parse(run.stdout)


def invert(time_of, t, umax):
    return brentq(lambda u: time_of(u) - t, 0.0, umax, xtol=1e-15, rtol=1e-15)


def decasteljau(points, u):
    p = np.array(points, dtype=float)
    while len(p) > 1:
        p = (1 - u) * p[:-1] + u * p[1:]
    return p[0]


def step(a, b, start, end, t):
    """The smooth square-wave step from a to b over [start, end)."""
    p = lambda x: math.exp(-1.0 / x) if x > 0 else 0.0
    s, r = p(t - start), p(end - t)
    return a + (b - a) * s / (s + r)


def wave(initial, times, values, durations, t):
    level = initial
    for k, end in enumerate(times):
        start = end - durations[k % len(durations)]
        target = values[k % len(values)]
        if t < start:
            return level
        if t < end:
            return step(level, target, start, end, t)
        level = target
    return level


def turned(points):
    """Scale: doubled after a shift by (1, 0, 0); then Turn: 90 degrees about z after a shift by (0, 0.5, 0)."""
    scaled = 2.0 * (np.asarray(points, dtype=float) + [1.0, 0.0, 0.0])
    turn = np.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])
    return (scaled + [0.0, 0.5, 0.0]) @ turn.T


def expected(args, x, corners):
    points = np.loadtxt(os.path.join(HERE, "points.txt"))
    T, D = points[:, 0], points[:, 1:].T
    n = len(T)
    k = 4
    umax = n - k + 1
    knots = np.concatenate((np.zeros(k), np.arange(1, n - k + 1), np.full(k, umax)))
    splines = [BSpline(knots, c, k - 1) for c in (T, D[0], D[1])]

    def bezier(t):
        return decasteljau(points, invert(lambda u: decasteljau(points, u)[0], t, 1.0))[1:]

    def spline(t):
        u = invert(lambda s: float(splines[0](s)), t, umax)
        return [float(s(u)) for s in splines[1:]]

    # The Butterworth low-pass of order 2 at 10 Hz for 100 Hz samples: cut-off 0.2 of Nyquist.
    b, a = signal.butter(2, 0.2)

    # The detected wave: a rise above 1.0 at 1.0 completes its step there, the fall below it at
    # 2.5 starts its step there and ends 0.4 later.
    return {
        "Args": args,
        "Values.Const": [[1.5, -2.0] for _ in args],
        "Values.Poly": [[1 + 2 * t + 3 * t * t, -t + 0.5 * t * t] for t in args],
        "Values.Exp": [[1 + 2 * 10 ** (0.5 * t) - 0.5 * 10 ** (-t)] for t in args],
        "Values.Linear": [[np.interp(t, T, row) for row in D] for t in args],
        "Values.Bezier3": [bezier(t) for t in args],
        "Values.Spline": [spline(t) for t in args],
        "Values.Wave": [[wave(0.0, [1.0, 2.5], [2.0, -1.0], [0.5], t)] for t in args],
        "Values.Detected": [[wave(0.0, [1.0, 2.9], [4.0, 0.0], [0.4], t)] for t in args],
        "Values.Mean": signal.lfilter([0.5, 0.5], [1.0], x),
        "Values.Smooth": signal.filtfilt(b, a, x, padtype="odd", padlen=3 * (len(a) - 1)),
        "Values.Turned": turned(corners),
    }


def compare(got):
    """Each recomputed value against the printed ones (parse): (name, count of numbers, what
    differs or None when they agree), in the order of the example."""
    want = expected(got.get("Args", np.array([])), got.get("Signal", np.array([])),
                    got.get("Points", np.zeros((0, 3))))
    results = []
    for name, values in want.items():
        values = np.array(values, dtype=float)
        if name not in got:
            results.append((name, values.size, "not printed"))
        elif got[name].shape != values.shape or not np.allclose(got[name], values, rtol=1e-9, atol=1e-9):
            results.append((name, values.size, "printed %s, expected %s" % (got[name].tolist(), values.tolist())))
        else:
            results.append((name, values.size, None))
    return results


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    failed = False
    for name, count, difference in compare(printed(sys.argv[1])):
        if difference is None:
            print("%s: %d numbers agree" % (name, count))
        else:
            print("%s: %s" % (name, difference))
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
