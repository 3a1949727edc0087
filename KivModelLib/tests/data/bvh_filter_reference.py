#!/usr/bin/env python3
"""Writes bvh_filter_reference.txt: the three position channels of sine120.bvh filtered forward
and backward with a second-order low-pass Butterworth filter at 10 Hz, sampled at the file's
frame rate, padded by odd reflection of 6 samples at each end. One line per channel."""
import pathlib

import numpy as np
from scipy import signal

here = pathlib.Path(__file__).resolve().parent
source = here / "../../../RUzod/tests/data/bvh/sine120.bvh"
rows = []
in_data = False
for line in source.read_text().splitlines():
    if line.startswith("Frame Time:"):
        frame_time = float(line.split()[-1])
        in_data = True
        continue
    if in_data and line.strip():
        rows.append([float(v) for v in line.split()])
data = np.array(rows)
b, a = signal.butter(2, 10, fs=1.0 / frame_time)
with open(here / "bvh_filter_reference.txt", "w") as out:
    for channel in range(3):
        filtered = signal.filtfilt(b, a, data[:, channel], padtype="odd", padlen=6)
        out.write(" ".join(repr(float(v)) for v in filtered) + "\n")
