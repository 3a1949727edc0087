#!/usr/bin/python3
"""Writes the reference data of the linear filter and 3-D transform function tests,
KivStd/tests/data/linfilter_reference.txt.

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_linfilter_reference.py);
the output is committed, so the tests need neither Python nor SciPy.

Records as the other reference files (read by RUzod/tests/ReferenceRecords.h), numbers written
with 17 significant digits:
  @lfilter               a general filter on a 3 x 100 signal
  a ... / b ...          the coefficients of a general filter
  x0 ... x2 ...          the three rows of a 3 x 100 signal
  y0 ... y2 ...          scipy.signal.lfilter(b, a, row) from a zero state
  @butter <type> <N> <W1> <W2>   a Butterworth design (W2 is 0 for LowPass and HighPass)
  b ... / a ...          scipy.signal.butter
  x ... / y ...          a signal and filtfilt(b, a, x, padtype='odd', padlen=3 * (len(a) - 1))
  @transforms            two linear transforms and points through both
  m1 ... / o1 ...        ScaleMat (row-major) and Offset of the first linear transform
  m2 ... / o2 ...        the same for the second
  p ...                  four points (x, y, z), one after the other
  q ...                  M2 (M1 (p + o1) + o2): the second transform of the first, per point
"""

import os

import numpy as np
from scipy import signal

OUT = os.path.join(os.path.dirname(__file__), "..", "KivStd", "tests", "data", "linfilter_reference.txt")


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in np.ravel(values))


def main():
    rng = np.random.default_rng(20261213)
    out = []
    a = np.array([1.0, -1.2, 0.5])
    b = np.array([0.2, 0.3, -0.1])
    out.append("@lfilter")
    out += [line("a", a), line("b", b)]
    x = rng.standard_normal((3, 100)) + np.linspace(0.0, 2.0, 100)
    for i in range(3):
        out.append(line("x%d" % i, x[i]))
    for i in range(3):
        out.append(line("y%d" % i, signal.lfilter(b, a, x[i])))

    m1 = rng.standard_normal((3, 3))
    o1 = rng.standard_normal(3)
    m2 = rng.standard_normal((3, 3))
    o2 = rng.standard_normal(3)
    p = rng.standard_normal((4, 3))
    q = ((p + o1) @ m1.T + o2) @ m2.T
    for kind, btype in [("LowPass", "lowpass"), ("HighPass", "highpass"), ("BandPass", "bandpass"),
                        ("BandStop", "bandstop")]:
        for order in range(1, 9):
            if btype in ("lowpass", "highpass"):
                w1, w2 = float(rng.uniform(0.05, 0.9)), 0.0
                wn = w1
            else:
                w1 = float(rng.uniform(0.05, 0.6))
                w2 = float(rng.uniform(w1 + 0.05, 0.95))
                wn = [w1, w2]
            b, a = signal.butter(order, wn, btype=btype)
            t = np.arange(20 + 4 * len(a))
            xs = np.sin(2 * np.pi * 0.021 * t) + 0.4 * np.sin(2 * np.pi * 0.27 * t) + 0.3 * rng.standard_normal(len(t)) + 1.5
            ys = signal.filtfilt(b, a, xs, padtype="odd", padlen=3 * (len(a) - 1))
            out.append("@butter %s %d %.17g %.17g" % (kind, order, w1, w2))
            out += [line("b", b), line("a", a), line("x", xs), line("y", ys)]
    out.append("@transforms")
    out += [line("m1", m1), line("o1", o1), line("m2", m2), line("o2", o2), line("p", p), line("q", q)]
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
