#!/usr/bin/python3
"""Writes the reference colours of the material colour scale test,
KivStd/tests/data/colour_scale_reference.txt.

Run once by hand with Debian's python3-numpy (/usr/bin/python3 tools/make_colour_scale_reference.py);
the output is committed, so the tests need neither Python nor NumPy.

Records as the other reference files (read by RUzod/tests/ReferenceRecords.h), numbers written
with 17 significant digits:
  @colour <x>     the colour of the default scale at the parameter x
  rgb ...         red, green, blue: numpy.interp per component inside the parameters, the first
                  colour below them and the line through the last two colours beyond them
"""

import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "KivStd", "tests", "data", "colour_scale_reference.txt")

PARAMS = np.array([0, 0.167, 0.333, 0.5, 0.667, 0.833, 1])
COLOURS = np.array([[0, 0, 0.6], [0, 0, 1], [0, 1, 1], [0, 1, 0], [1, 1, 0], [1, 0, 0], [0.6, 0, 0]])


def colour(x):
    if x > PARAMS[-1]:
        slope = (COLOURS[-1] - COLOURS[-2]) / (PARAMS[-1] - PARAMS[-2])
        return COLOURS[-1] + slope * (x - PARAMS[-1])
    return np.array([np.interp(x, PARAMS, COLOURS[:, k]) for k in range(3)])


def main():
    with open(OUT, "w") as out:
        for x in (0.5, 0.25, -1.0, 1.2, 0.0, 1.0, 0.9):
            out.write("@colour %r\n" % x)
            out.write("rgb " + " ".join("%.17g" % v for v in colour(x)) + "\n")


if __name__ == "__main__":
    main()
