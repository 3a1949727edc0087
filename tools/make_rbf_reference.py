#!/usr/bin/python3
"""Writes the reference data of the radial-basis transform tests, KivModelLib/tests/data/rbf_reference.txt.

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_rbf_reference.py); the
output is committed, so the tests need neither Python nor SciPy.

Numbers with 17 significant digits, point lists row by row:
  @points                    q ...: the 200 points every fit is evaluated at
  @rbf <type> <degree> <c>   one fit by scipy.interpolate.RBFInterpolator: the Kivano kernel type
                             (RBF_...), the polynomial degree and Param c
  p0 ... / p1 ...            the source and target landmarks
  f ...                      the interpolated values at the points q
The kernels match as follows (a constant factor of a kernel leaves the interpolant unchanged):
  RBF_Biharmonic r            linear (−r)
  RBF_Triharmonic r³          cubic
  RBF_ThinPlate r² ln r       thin_plate_spline
  RBF_Gaussian exp(−c r²)     gaussian with ε = √c
  RBF_MultiQuadratic √(r²+c)  multiquadric (−√(1 + (εr)²)) with ε = 1/√c
  RBF_InverseMultiQuadratic   inverse_multiquadric (1/√(1 + (εr)²)) with ε = 1/√c
"""

import math
import os
import warnings

import numpy as np
from scipy.interpolate import RBFInterpolator

OUT = os.path.join(os.path.dirname(__file__), "..", "KivModelLib", "tests", "data", "rbf_reference.txt")

KERNELS = [
    ("RBF_Biharmonic", "linear", lambda c: 1.0),
    ("RBF_Triharmonic", "cubic", lambda c: 1.0),
    ("RBF_ThinPlate", "thin_plate_spline", lambda c: 1.0),
    ("RBF_Gaussian", "gaussian", lambda c: math.sqrt(c)),
    ("RBF_MultiQuadratic", "multiquadric", lambda c: 1.0 / math.sqrt(c)),
    ("RBF_InverseMultiQuadratic", "inverse_multiquadric", lambda c: 1.0 / math.sqrt(c)),
]


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in np.ravel(values))


def main():
    rng = np.random.default_rng(4511)
    q = rng.uniform(-1.2, 1.2, (200, 3))
    out = ["@points", line("q", q)]
    for name, kernel, epsilon in KERNELS:
        for degree in (0, 1):
            c = 0.5
            p0 = rng.uniform(-1.0, 1.0, (12, 3))
            p1 = p0 + rng.uniform(-0.2, 0.2, (12, 3))
            with warnings.catch_warnings():
                # Degree 0 is below the degree SciPy recommends for some kernels; the fit exists.
                warnings.simplefilter("ignore")
                f = RBFInterpolator(p0, p1, kernel=kernel, epsilon=epsilon(c), degree=degree)(q)
            out += ["@rbf %s %d %.17g" % (name, degree, c), line("p0", p0), line("p1", p1), line("f", f)]
    with open(OUT, "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
