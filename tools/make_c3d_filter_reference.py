#!/usr/bin/python3
"""Writes the filtered trajectories and analog channels of the C3D fixture trial as the C3D input
object's default processing should give them: a second-order low-pass Butterworth filter of
10 Hz, run forward and backward with odd padding of 6 samples (scipy's filtfilt), at the frame
rate for the points and at the analog rate for the channels.

Usage: make_c3d_filter_reference.py <c3d_reference.txt> <trial> <output>
The output holds one line per point ("point<j>" and its frames' x y z) and per channel
("analog<k>" and its samples), the numbers printed with 17 significant digits.
"""
import sys

import numpy as np
from scipy import signal

FRAME_RATE = 100.0
ANALOG_RATE = 200.0
CUTOFF = 10.0


def records(path, trial):
    points, analog, current = [], [], None
    for line in open(path):
        words = line.split()
        if not words:
            continue
        if words[0] == "@c3d":
            current = words[1]
            continue
        if current != trial:
            continue
        values = [float(w) for w in words[1:]]
        if words[0].startswith("point"):
            points.append(np.array(values).reshape(-1, 5)[:, :3])
        elif words[0].startswith("analog"):
            analog.append(np.array(values))
    return points, analog


def zero_phase(data, rate):
    b, a = signal.butter(2, CUTOFF, fs=rate)
    return signal.filtfilt(b, a, data, axis=0, padtype="odd", padlen=6)


def main():
    points, analog = records(sys.argv[1], sys.argv[2])
    with open(sys.argv[3], "w") as out:
        for j, pos in enumerate(points):
            out.write("point%d %s\n" % (j, " ".join("%.17g" % v for v in zero_phase(pos, FRAME_RATE).ravel())))
        for k, samples in enumerate(analog):
            out.write("analog%d %s\n" % (k, " ".join("%.17g" % v for v in zero_phase(samples, ANALOG_RATE))))


if __name__ == "__main__":
    main()
