#!/usr/bin/python3
"""Writes the reference data of Kivano's filter tests, RUzod/tests/data/filter_reference.txt.

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_filter_reference.py);
the output is committed, so the tests need neither Python nor SciPy.

Records, one value list per line, numbers written with 17 significant digits:
  @butter <kind> <order> <W1> <W2>     a Butterworth design (W2 is 0 for low- and high-pass)
  b ... / a ... / zi ...               scipy.signal.butter and lfilter_zi of that design
  x ... / y ...                        filtfilt of the test signal x with odd padding of
                                       3·(len(a) − 1) samples
  @lowcut <kind> <order> <W1> <W2>     a high-pass or band-stop design with its poles close to
                                       z = 1, in the fields of @butter, on a longer test signal
  @lfilter <na> <nb>                   a general filter with zero initial state
  a ... / b ... / x ... / y ...        scipy.signal.lfilter
  zi ... / yy ...                      lfilter_zi, and filtfilt of x padded as above
"""

import os

import numpy as np
from scipy import signal

OUT = os.path.join(os.path.dirname(__file__), "..", "RUzod", "tests", "data", "filter_reference.txt")


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in values)


def test_signal(rng, count):
    t = np.arange(count)
    return np.sin(2 * np.pi * 0.021 * t) + 0.4 * np.sin(2 * np.pi * 0.27 * t) + 0.3 * rng.standard_normal(count) + 1.5


def main():
    rng = np.random.default_rng(20240611)
    out = []
    cases = []
    for order in range(1, 11):
        cases.append(("lowpass", order, float(rng.uniform(0.05, 0.9)), 0.0))
        cases.append(("highpass", order, float(rng.uniform(0.05, 0.9)), 0.0))
    for order in range(1, 7):
        lo = float(rng.uniform(0.05, 0.6))
        hi = float(rng.uniform(lo + 0.05, 0.95))
        cases.append(("bandpass", order, lo, hi))
        lo = float(rng.uniform(0.05, 0.6))
        hi = float(rng.uniform(lo + 0.05, 0.95))
        cases.append(("bandstop", order, lo, hi))
    for kind, order, w1, w2 in cases:
        wn = w1 if w2 == 0.0 else [w1, w2]
        b, a = signal.butter(order, wn, btype=kind)
        zi = signal.lfilter_zi(b, a)
        x = test_signal(rng, 20 + 4 * len(a))
        y = signal.filtfilt(b, a, x, padtype="odd", padlen=3 * (len(a) - 1))
        out.append("@butter %s %d %.17g %.17g" % (kind, order, w1, w2))
        out += [line("b", b), line("a", a), line("zi", zi), line("x", x), line("y", y)]
    for na, nb in [(1, 3), (3, 1), (4, 4), (2, 6)]:
        a = np.concatenate(([1.0], 0.3 * rng.uniform(-1, 1, na - 1)))
        a[0] = float(rng.uniform(0.5, 2.0))
        b = rng.uniform(-1, 1, nb)
        x = test_signal(rng, 40)
        y = signal.lfilter(b, a, x)
        n = max(na, nb)
        an = np.concatenate((a, np.zeros(n - na))) / a[0]
        bn = np.concatenate((b, np.zeros(n - nb))) / a[0]
        zi = signal.lfilter_zi(bn, an)
        yy = signal.filtfilt(bn, an, x, padtype="odd", padlen=3 * (na - 1))
        out.append("@lfilter %d %d" % (na, nb))
        out += [line("a", a), line("b", b), line("x", x), line("y", y), line("zi", zi), line("yy", yy)]
    # Low cutoffs: scipy's designs are stable in b/a form and keep their pass-band gain; the test
    # signal is long enough for an unstable pole to show. A generator of its own leaves the records
    # above as they were.
    rng = np.random.default_rng(20261213)
    for order, wn in [(4, 0.002), (6, 0.02), (8, 0.05)]:
        for kind, w1, w2 in [("highpass", wn, 0.0), ("bandstop", wn, 0.5)]:
            b, a = signal.butter(order, wn if w2 == 0.0 else [w1, w2], btype=kind)
            zi = signal.lfilter_zi(b, a)
            x = test_signal(rng, 400)
            y = signal.filtfilt(b, a, x, padtype="odd", padlen=3 * (len(a) - 1))
            out.append("@lowcut %s %d %.17g %.17g" % (kind, order, w1, w2))
            out += [line("b", b), line("a", a), line("zi", zi), line("x", x), line("y", y)]
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
