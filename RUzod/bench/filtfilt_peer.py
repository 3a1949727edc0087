#!/usr/bin/python3
"""The peer of FilterBench's zero-phase case: scipy.signal.filtfilt on the same signal and design.

Usage: filtfilt_peer.py <samples> <order> <Wn> <repetitions>
Prints "time <seconds>" (the fastest repetition) and "y <index> <value>" for a few samples, so
that the benchmark can print the ratio of the times and the difference of the answers.
Run with Debian's python3-scipy (/usr/bin/python3).
"""

import sys
import time

import numpy as np
from scipy import signal


def main():
    count, order, wn, repetitions = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    i = np.arange(count, dtype=float)
    x = np.sin(0.01 * i) + 0.1 * np.sin(1.3 * i)
    b, a = signal.butter(order, wn)
    padlen = 3 * (len(a) - 1)
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        y = signal.filtfilt(b, a, x, padtype="odd", padlen=padlen)
        best = min(best, time.perf_counter() - start)
    print("time %.9g" % best)
    for k in (0, 1, count // 3, count // 2, count - 2, count - 1):
        print("y %d %.17g" % (k, y[k]))


if __name__ == "__main__":
    main()
