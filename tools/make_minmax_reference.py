#!/usr/bin/python3
"""Writes the reference solutions of Kivano's min-max strict recruitment tests,
RUzod/tests/data/minmax_reference.txt.

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_minmax_reference.py);
the output is committed, so the tests need neither Python nor SciPy.

The records are not stored: the tests build them from the seed with the same generator as this
script (RUzod/tests/MinMaxRecords.h), the 64-bit linear congruential generator of
make_solver_reference.py. A record has, in this order, nM muscles (weight in [0.5, 2],
x >= 0), nF free reactions, nP reactions x >= 0 and nN reactions x <= 0 (weight 0), and m
equilibrium equations A x = b with A uniform in [-1, 1] (drawn column by column) and b = A x0 for
a point x0 inside the bounds (muscles in [0.1, 1], free reactions in [-1, 1], signed reactions
0.1 to 1 in magnitude). With nB > 1 blocks, variable j and equation i belong to the blocks j % nB
and i % nB, and A(i, j) is kept only within a block: the body falls apart into independent
joints, whose loads the lexicographic min-max settles one stage after the other.

The lexicographic min-max of the weighted muscle activities is solved by a sequence of linear
programs (HiGHS, scipy.optimize.linprog): each stage minimises the largest weighted activity t of
the muscles not yet fixed, with the fixed ones held below their own levels; a muscle is fixed at
the stage's level when minimising its own weighted activity under that stage's optimum cannot
bring it below the level.

Records, one per line, numbers with 17 significant digits:
  @minmax <seed> <nM> <nF> <nP> <nN> <m> <nB> <degenerate>
  stage1 <value>         the smallest possible largest weighted activity
  sorted ...             the weighted activities of the lexicographic optimum, largest first
  levels ...             the level of each stage
degenerate is 1 when two positive stage levels lie within 1e-4 of each other: the stages then
need not be told apart by the multipliers of one stage problem.
"""

import os

import numpy as np
from scipy.optimize import linprog

from make_solver_reference import Generator

OUT = os.path.join(os.path.dirname(__file__), "..", "RUzod", "tests", "data", "minmax_reference.txt")

# (seed, nM, nF, nP, nN, m, nB)
CASES = [
    (101, 4, 0, 0, 0, 2, 1),
    (102, 5, 0, 0, 0, 2, 1),
    (103, 6, 0, 0, 0, 3, 1),
    (104, 8, 0, 0, 0, 3, 1),
    (105, 8, 1, 1, 1, 4, 1),
    (106, 6, 1, 0, 1, 3, 1),
    (107, 10, 0, 1, 1, 4, 1),
    (108, 12, 1, 1, 0, 5, 1),
    (109, 7, 0, 0, 0, 1, 1),
    (110, 9, 1, 1, 1, 5, 1),
    (111, 15, 1, 2, 1, 6, 1),
    (112, 5, 0, 1, 0, 3, 1),
    (201, 6, 0, 0, 0, 2, 2),
    (202, 9, 0, 0, 0, 3, 3),
    (203, 12, 0, 0, 0, 4, 2),
    (204, 12, 0, 2, 1, 6, 3),
    (205, 16, 1, 1, 1, 8, 4),
    (206, 10, 2, 0, 0, 4, 2),
]


def build(seed, nM, nF, nP, nN, m, nB):
    g = Generator(seed)
    n = nM + nF + nP + nN
    w = [g.uniform(0.5, 2.0) for _ in range(nM)] + [0.0] * (n - nM)
    A = np.zeros((m, n))
    for j in range(n):
        for i in range(m):
            a = g.uniform(-1.0, 1.0)
            A[i, j] = a if i % nB == j % nB else 0.0
    x0 = [g.uniform(0.1, 1.0) for _ in range(nM)]
    x0 += [g.uniform(-1.0, 1.0) for _ in range(nF)]
    x0 += [g.uniform(0.1, 1.0) for _ in range(nP)]
    x0 += [-g.uniform(0.1, 1.0) for _ in range(nN)]
    b = A @ np.array(x0)
    bounds = [(0.0, None)] * nM + [(None, None)] * nF + [(0.0, None)] * nP + [(None, 0.0)] * nN
    return np.array(w), A, b, bounds


def lexicographic(w, A, b, bounds, nM):
    """Stage levels and the weighted activities of the lexicographic min-max optimum."""
    n = A.shape[1]
    level = [None] * nM
    levels = []
    A_eq = np.hstack([A, np.zeros((A.shape[0], 1))])
    while any(v is None for v in level):
        free = [i for i in range(nM) if level[i] is None]
        rows, rhs = [], []
        for i in range(nM):
            row = np.zeros(n + 1)
            row[i] = w[i]
            if level[i] is None:
                row[n] = -1.0
                rhs.append(0.0)
            else:
                rhs.append(level[i])
            rows.append(row)
        A_ub, b_ub = np.array(rows), np.array(rhs)
        c = np.zeros(n + 1)
        c[n] = 1.0
        stage = linprog(c, A_ub=A_ub, b_ub=b_ub, A_eq=A_eq, b_eq=b, bounds=bounds + [(0.0, None)],
                        method="highs")
        assert stage.status == 0, stage.message
        t = stage.fun
        levels.append(t)
        critical = []
        for i in free:
            ci = np.zeros(n + 1)
            ci[i] = w[i]
            own = linprog(ci, A_ub=A_ub, b_ub=b_ub, A_eq=A_eq, b_eq=b,
                          bounds=bounds + [(0.0, t + 1e-10 * max(1.0, t))], method="highs")
            assert own.status == 0, own.message
            if own.fun >= t - 1e-7 * max(1.0, t):
                critical.append(i)
        if not critical:
            critical = free
        for i in critical:
            level[i] = t
    return levels, sorted(level, reverse=True)


def fmt(values):
    return " ".join("%.17g" % v for v in values)


def main():
    lines = []
    for seed, nM, nF, nP, nN, m, nB in CASES:
        w, A, b, bounds = build(seed, nM, nF, nP, nN, m, nB)
        levels, activities = lexicographic(w, A, b, bounds, nM)
        positive = sorted(v for v in levels if v >= 1e-4)
        degenerate = any(hi - lo < 1e-4 for lo, hi in zip(positive, positive[1:]))
        lines.append("@minmax %d %d %d %d %d %d %d %d" % (seed, nM, nF, nP, nN, m, nB, int(degenerate)))
        lines.append("stage1 " + fmt([levels[0]]))
        lines.append("sorted " + fmt(activities))
        lines.append("levels " + fmt(levels))
    with open(OUT, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
