#!/usr/bin/python3
"""Writes the reference data of the matrix-function tests, KivModelLib/tests/data/matrix_function_reference.txt.

Run once by hand with Debian's python3-numpy (/usr/bin/python3 tools/make_matrix_function_reference.py);
the output is committed, so the tests need neither Python nor NumPy.

Records, one value list per line, numbers written with 17 significant digits; matrices row by row:
  @geev <n>     A ...      a random general matrix
                wr ... / wi ...   numpy.linalg.eig's eigenvalues, real and imaginary parts
                vr ...     its eigenvectors, row j holding the real part of eigenvector j, or for
                           a complex pair j, j+1 the real part (row j) and the imaginary part
                           (row j+1) of eigenvector j
  @syevd <n>    A ...      a random symmetric matrix
                w ...      numpy.linalg.eigh's eigenvalues (ascending)
                v ...      its eigenvectors, row j holding eigenvector j
  @solve <n>    A ... / b ... / x ...   a random general system and numpy.linalg.solve's solution
  @sysv <n>     A ... / b ... / x ...   a random symmetric (indefinite) system and its solution
"""

import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "KivModelLib", "tests", "data",
                   "matrix_function_reference.txt")


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in np.ravel(values))


def main():
    rng = np.random.default_rng(45)
    out = []
    for n in (1, 3, 5, 8):
        a = rng.uniform(-1.0, 1.0, (n, n))
        w, v = np.linalg.eig(a)
        rows = np.zeros((n, n))
        j = 0
        while j < n:
            if w[j].imag == 0.0:
                rows[j] = v[:, j].real
                j += 1
            else:
                rows[j] = v[:, j].real
                rows[j + 1] = v[:, j].imag
                j += 2
        out += ["@geev %d" % n, line("A", a), line("wr", w.real), line("wi", w.imag), line("vr", rows)]

        s = rng.uniform(-1.0, 1.0, (n, n))
        s = s + s.T
        w, v = np.linalg.eigh(s)
        out += ["@syevd %d" % n, line("A", s), line("w", w), line("v", v.T)]

        b = rng.uniform(-1.0, 1.0, n)
        out += ["@solve %d" % n, line("A", a), line("b", b), line("x", np.linalg.solve(a, b))]
        out += ["@sysv %d" % n, line("A", s), line("b", b), line("x", np.linalg.solve(s, b))]
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
