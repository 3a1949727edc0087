#!/usr/bin/python3
"""Writes the reference data of the tests of Kivano's mathematical built-in functions,
KivStd/tests/data/mathfun_reference.txt.

Run once by hand with Debian's python3-numpy and python3-scipy
(/usr/bin/python3 tools/make_mathfun_reference.py); the output is committed, so the tests need
neither Python nor NumPy. Every expected value comes from NumPy (or SciPy), computed
independently of Kivano's code, on random inputs of a fixed seed.

Records, one value list per line, numbers written with 17 significant digits:
  @unary <function> <F|I>             x ... / y ...      y = f(x) element by element; F: real,
                                                         I: integer arguments
  @binary <function> <F|I><F|I>       a ... / b ... / y ...
  @reduce <function> <rows> <n> [p]   x ... / y ...      one result per row of n elements
  @secint <rows> <n>                  y ... / t ... / r ...   numpy.trapz of each row over t
  @cross                              a ... / b ... / r ...   3-vectors, one after another
  @rotaxis <x|y|z>                    angle ... / m ...  nine row-major elements per angle
  @rotpoints                          p1 ... / p2 ... / p3 ... / m ...
  @linspace <a> <b> <n>               y ...
  @farr <a> <s> <n>                   y ...
  @iarr <a> <s> <e>                   y ...
  @smooth <smootherstep|smoothramp> <e1> <e2>   x ... / y ...
  @tile <m> <n> <r> <c>               x ... / y ...      numpy.tile of the r×c matrix x by (m, n)
  @stack <n> <sizes...>               x ... / y ...      n copies of x concatenated along axis 0
  @eye <r> <c>                        y ...              numpy.eye(r, c)
  @concat <first sizes...> / <other sizes...>   a1 ... / a2 ... / y ...   numpy.concatenate of
                                                         the arrays along axis 0
"""

import os

import numpy as np
from scipy.spatial.transform import Rotation

OUT = os.path.join(os.path.dirname(__file__), "..", "KivStd", "tests", "data", "mathfun_reference.txt")

INT_MIN = -2147483648
INT_MAX = 2147483647


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in np.ravel(values))


def unary(rng, out):
    domains = {
        "sin": (-10, 10), "cos": (-10, 10), "tan": (-1.5, 1.5), "asin": (-1, 1), "acos": (-1, 1),
        "atan": (-50, 50), "sinh": (-5, 5), "cosh": (-5, 5), "tanh": (-5, 5), "exp": (-20, 20),
        "log": (1e-3, 1e3), "log10": (1e-3, 1e3), "sqrt": (0, 1e4), "abs": (-1e3, 1e3),
        "ceil": (-1e3, 1e3), "floor": (-1e3, 1e3), "round": (-1e3, 1e3),
    }
    numpy_of = {
        "sin": np.sin, "cos": np.cos, "tan": np.tan, "asin": np.arcsin, "acos": np.arccos,
        "atan": np.arctan, "sinh": np.sinh, "cosh": np.cosh, "tanh": np.tanh, "exp": np.exp,
        "log": np.log, "log10": np.log10, "sqrt": np.sqrt, "abs": np.abs, "ceil": np.ceil,
        "floor": np.floor,
        # Halves away from zero (numpy.round rounds them to even).
        "round": lambda x: np.where(x < 0, np.ceil(x - 0.5), np.floor(x + 0.5)),
    }
    for name, (lo, hi) in domains.items():
        x = rng.uniform(lo, hi, 40)
        if name in ("ceil", "floor", "round"):
            x[:6] = [2.5, -2.5, 0.5, -0.5, -1.5, 3.0]
        out += ["@unary %s F" % name, line("x", x), line("y", numpy_of[name](x))]
        xi = rng.integers(int(np.ceil(lo)), int(np.floor(hi)) + 1, 20)
        if name in ("log", "log10"):
            xi = rng.integers(1, 1000, 20)
        out += ["@unary %s I" % name, line("x", xi), line("y", numpy_of[name](xi.astype(np.float64)))]


def int_quotient(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def binary(rng, out):
    for name in ("atan2", "div", "mult", "pow"):
        for kinds in ("FF", "FI", "IF", "II"):
            n = 40
            if name == "pow":
                # Real exponents only of positive bases: a negative base gives NaN.
                a = rng.uniform(0.1, 10, n) if kinds[0] == "F" else rng.integers(1 if kinds[1] == "F" else -9, 10, n)
                b = rng.uniform(-3, 3, n) if kinds[1] == "F" else rng.integers(-3, 9, n)
                if kinds == "II":
                    a = np.where(a == 0, 3, a)
            elif name == "mult" and kinds == "II":
                a = rng.integers(INT_MIN, INT_MAX, n, endpoint=True)
                b = rng.integers(INT_MIN, INT_MAX, n, endpoint=True)
            else:
                a = rng.uniform(-100, 100, n) if kinds[0] == "F" else rng.integers(-1000, 1001, n)
                b = rng.uniform(-100, 100, n) if kinds[1] == "F" else rng.integers(-1000, 1001, n)
                if name == "div":
                    b = np.where(b == 0, 7, b)
            af = np.asarray(a, dtype=np.float64)
            bf = np.asarray(b, dtype=np.float64)
            if kinds != "II":
                y = {"atan2": np.arctan2, "div": np.divide, "mult": np.multiply, "pow": np.power}[name](af, bf)
            elif name == "atan2":
                y = np.trunc(np.arctan2(af, bf))
            elif name == "div":
                y = np.array([int_quotient(int(p), int(q)) for p, q in zip(a, b)])
            elif name == "mult":
                y = np.multiply(a.astype(np.int32), b.astype(np.int32), dtype=np.int32)
            else:
                y = np.trunc(np.power(af, bf))
            out += ["@binary %s %s" % (name, kinds), line("a", a), line("b", b), line("y", y)]


def reductions(rng, out):
    for rows, n in ((1, 1), (1, 7), (3, 5), (4, 12)):
        x = rng.uniform(-10, 10, (rows, n))
        xi = rng.integers(-20, 21, (rows, n)).astype(np.int32)
        for name, f in (("sum", np.sum), ("mean", np.mean), ("prod", np.prod), ("max", np.max),
                        ("min", np.min), ("argmax", np.argmax), ("argmin", np.argmin)):
            out += ["@reduce %s %d %d F" % (name, rows, n), line("x", x), line("y", f(x, axis=1))]
            # Integer sums and products wrap around in 32 bits, as numpy's int32 accumulator does.
            yi = f(xi, axis=1, dtype=np.int32) if name in ("sum", "prod") else f(xi, axis=1)
            out += ["@reduce %s %d %d I" % (name, rows, n), line("x", xi), line("y", yi)]
        out += ["@reduce vnorm %d %d F" % (rows, n), line("x", x), line("y", np.linalg.norm(x, axis=1))]
        out += ["@reduce vnorm %d %d I" % (rows, n), line("x", xi),
                line("y", np.linalg.norm(xi.astype(np.float64), axis=1))]
        for p in (1, 2, 3, 2.5, 0.5):
            out += ["@reduce vnorm %d %d F %r" % (rows, n, p), line("x", x),
                    line("y", np.linalg.norm(x, ord=p, axis=1))]
        y = rng.uniform(-5, 5, (rows, n))
        t = np.cumsum(rng.uniform(0.01, 1.0, n)) - 0.5
        out += ["@secint %d %d" % (rows, n), line("y", y), line("t", t), line("r", np.trapz(y, t, axis=1))]


def geometry(rng, out):
    a = rng.uniform(-5, 5, (10, 3))
    b = rng.uniform(-5, 5, (10, 3))
    out += ["@cross", line("a", a), line("b", b), line("r", np.cross(a, b))]
    angles = rng.uniform(-7, 7, 8)
    for axis in "xyz":
        m = np.array([Rotation.from_euler(axis, angle).as_matrix() for angle in angles])
        out += ["@rotaxis %s" % axis, line("angle", angles), line("m", m)]
    p1 = rng.uniform(-5, 5, (10, 3))
    p2 = rng.uniform(-5, 5, (10, 3))
    p3 = rng.uniform(-5, 5, (10, 3))
    frames = []
    for q1, q2, q3 in zip(p1, p2, p3):
        ex = (q2 - q1) / np.linalg.norm(q2 - q1)
        ey = np.cross(np.cross(ex, q3 - q1), ex)
        ey /= np.linalg.norm(ey)
        frames.append(np.column_stack((ex, ey, np.cross(ex, ey))))
    out += ["@rotpoints", line("p1", p1), line("p2", p2), line("p3", p3), line("m", np.array(frames))]


def arrays(rng, out):
    for a, b, n in ((0.0, 1.0, 5), (1.0, 0.0, 3), (-3.7, 12.9, 17), (2.5, 2.5, 3), (0.1, 0.7, 1),
                    (float(rng.uniform(-100, 0)), float(rng.uniform(0, 100)), 101)):
        out += ["@linspace %r %r %d" % (a, b, n), line("y", np.linspace(a, b, n))]
    for a, s, n in ((0.0, 0.5, 4), (0.1, 0.1, 30), (float(rng.uniform(-5, 5)), float(rng.uniform(0.01, 2)), 50)):
        out += ["@farr %r %r %d" % (a, s, n), line("y", np.cumsum(np.concatenate(([a], np.full(n - 1, s)))))]
    for a, s, e in ((0, 2, 9), (10, -3, 0), (5, 1, 5), (5, -1, 5), (-7, 4, 30), (100, -7, -50)):
        out += ["@iarr %d %d %d" % (a, s, e), line("y", np.arange(a, e + (1 if s > 0 else -1), s))]
    for e1, e2 in ((0.0, 1.0), (-2.0, 3.0), (4.0, 1.0)):
        x = np.concatenate(([e1, e2], rng.uniform(min(e1, e2) - 2, max(e1, e2) + 4, 30)))
        t = np.clip((x - e1) / (e2 - e1), 0.0, 1.0)
        out += ["@smooth smootherstep %r %r" % (e1, e2), line("x", x), line("y", 6 * t**5 - 15 * t**4 + 10 * t**3)]
        t = np.maximum((x - e1) / (2 * (e2 - e1)), 0.0)
        ramp = np.where(t < 0.5, 6 * t**5 - 15 * t**4 + 10 * t**3, 2 * t - 0.5)
        out += ["@smooth smoothramp %r %r" % (e1, e2), line("x", x), line("y", ramp)]


def structure(rng, out):
    for m, n, r, c in ((2, 3, 2, 2), (1, 2, 3, 1), (3, 1, 1, 4), (0, 2, 2, 2)):
        a = rng.integers(-9, 10, (r, c))
        out += ["@tile %d %d %d %d" % (m, n, r, c), line("x", a), line("y", np.tile(a, (m, n)))]
    for n, shape in ((3, (2,)), (2, (2, 3)), (4, (1, 2, 2))):
        a = rng.uniform(-5, 5, shape)
        out += ["@stack %d %s" % (n, " ".join(map(str, shape))), line("x", a),
                line("y", np.concatenate([a] * n, axis=0))]
    for r, c in ((3, 3), (2, 5), (5, 2), (4, 0)):
        out += ["@eye %d %d" % (r, c), line("y", np.eye(r, c))]
    for rows, rest in (((1, 4, 2), (3, 2)), ((2, 5), (4,)), ((3, 1, 1, 2), ())):
        parts = [rng.uniform(-5, 5, (k,) + rest) for k in rows]
        out.append("@concat %s / %s" % (" ".join(map(str, rows)), " ".join(map(str, rest))))
        out += [line("a%d" % (i + 1), part) for i, part in enumerate(parts)]
        out.append(line("y", np.concatenate(parts, axis=0)))


def main():
    rng = np.random.default_rng(20261213)
    out = []
    unary(rng, out)
    binary(rng, out)
    reductions(rng, out)
    geometry(rng, out)
    arrays(rng, out)
    structure(rng, out)
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
