#!/usr/bin/python3
"""Writes the reference solutions of the min-max strict recruitment at different loads,
KivModelLib/tests/data/minmax_scale_reference.txt.

Run once by hand with Debian's python3-cvxopt and python3-numpy
(/usr/bin/python3 tools/make_minmax_scale_reference.py); the output is committed, so the tests
need neither Python nor cvxopt.

Each record is one recruitment step of n muscles (activities x >= 0, weight 1) on d joint
equations A x = b: A(j, i) = r·F, a moment arm r uniform in [-0.05, 0.05] m times a strength F
uniform in [200, 2000] N, drawn column by column with the 64-bit linear congruential generator of
make_solver_reference.py; the direction of b is drawn after A. The load is scaled so that the
largest activity of the lexicographic min-max (the first stage's level) is the record's target:
0.002 (low) or 0.9 (high), so that the same step is checked where an absolute stopping test would
be far too loose and where it would do.

The lexicographic min-max of the activities is solved by cvxopt's linear programs: each stage
minimises the largest activity t of the muscles not yet fixed, with the fixed ones held at their
levels; a muscle is fixed at the stage's level when minimising its own activity under that
stage's optimum cannot bring it below the level. cvxopt's interior point stops some 1e-9 from the
optimum; the result is then polished: with the stage structure found (which muscles share which
level, which rest at 0), the levels follow exactly from A x = b, a linear system of one unknown
per level, solved in double precision. The polished solution is kept only when it is feasible,
agrees with cvxopt's and its levels are well apart, so that the structure is not in doubt.

Records, numbers with 17 significant digits:
  @scale <name> <seed> <n> <d> <target>
  A <d·n values, row by row>
  b <d values>
  x <n values>          the activities of the lexicographic optimum
  levels <values>       the level of each stage, largest first
"""

import os

import numpy as np
from cvxopt import matrix, solvers
from scipy.optimize import linprog

from make_solver_reference import Generator

OUT = os.path.join(os.path.dirname(__file__), "..", "KivModelLib", "tests", "data", "minmax_scale_reference.txt")

# (name, seed, n, d, target level)
CASES = [
    ("n10-low", 1001, 10, 3, 0.002),
    ("n10-high", 1001, 10, 3, 0.9),
    ("n100-low", 1002, 100, 3, 0.002),
    ("n100-high", 1002, 100, 3, 0.9),
]

solvers.options["show_progress"] = False


def build(seed, n, d):
    g = Generator(seed)
    A = np.zeros((d, n))
    for i in range(n):
        strength = g.uniform(200.0, 2000.0)
        for j in range(d):
            A[j, i] = g.uniform(-0.05, 0.05) * strength
    direction = np.array([g.uniform(-1.0, 1.0) for _ in range(d)])
    return A, direction


def stage_rows(n, free, fixed):
    """x_i - t <= 0 for the free muscles, x_i <= level for the fixed ones, over (x, t)."""
    rows, rhs = [], []
    for i in range(n):
        row = np.zeros(n + 1)
        row[i] = 1.0
        if i in fixed:
            rhs.append(fixed[i])
        else:
            row[n] = -1.0
            rhs.append(0.0)
        rows.append(row)
    return np.array(rows), np.array(rhs)


def cvxopt_level(A, b, free, fixed):
    """The stage's level by cvxopt's interior point, with every activity at least 0."""
    n = A.shape[1]
    rows, rhs = stage_rows(n, free, fixed)
    G = np.vstack([rows, -np.eye(n + 1)])
    h = np.concatenate([rhs, np.zeros(n + 1)])
    c = np.zeros(n + 1)
    c[n] = 1.0
    Aeq = np.hstack([A, np.zeros((A.shape[0], 1))])
    solvers.options["abstol"] = solvers.options["reltol"] = solvers.options["feastol"] = 1e-10
    sol = solvers.lp(matrix(c), matrix(G), matrix(h), matrix(Aeq), matrix(b))
    # These programs are degenerate at their optimum: cvxopt may end on a singular KKT matrix
    # ("unknown") once the gap and the residuals are small anyway.
    assert sol["status"] == "optimal" or (sol["status"] == "unknown" and sol["relative gap"] < 1e-6 and
                                           sol["primal infeasibility"] < 1e-8), sol["status"]
    return float(sol["x"][n])


def lexicographic(A, b):
    """The stages (level, muscles) of the lexicographic min-max, by HiGHS (scipy's linprog)."""
    n = A.shape[1]
    free, fixed, stages = list(range(n)), {}, []
    A_eq = np.hstack([A, np.zeros((A.shape[0], 1))])
    bounds = [(0.0, None)] * (n + 1)
    while free:
        A_ub, b_ub = stage_rows(n, free, fixed)
        c = np.zeros(n + 1)
        c[n] = 1.0
        stage = linprog(c, A_ub=A_ub, b_ub=b_ub, A_eq=A_eq, b_eq=b, bounds=bounds, method="highs")
        assert stage.status == 0, stage.message
        level = stage.fun
        top = stages[0][0] if stages else level
        if level <= 1e-9 * top:
            stages.append((0.0, list(free)))
            break
        # The other solver agrees on the level, to its own accuracy (absolute gaps of 1e-10).
        other = cvxopt_level(A, b, free, fixed)
        assert abs(other - level) < 1e-7 * top, (level, other)
        blocked = []
        for i in free:
            ci = np.zeros(n + 1)
            ci[i] = 1.0
            own = linprog(ci, A_ub=A_ub, b_ub=b_ub, A_eq=A_eq, b_eq=b,
                          bounds=bounds[:n] + [(0.0, level * (1.0 + 1e-10))], method="highs")
            assert own.status == 0, own.message
            if own.fun >= level * (1.0 - 1e-7):
                blocked.append(i)
        assert blocked, "no muscle is held at the stage's level"
        stages.append((level, blocked))
        for i in blocked:
            fixed[i] = level
        free = [i for i in free if i not in blocked]
    return stages


def polish(A, b, stages):
    """The exact levels of the stage structure: one unknown per positive level in A x = b. Stages
    whose levels agree to 1e-9 are one level: a muscle whose sensitivity vanishes at the first
    optimum may be settled a stage later at the same level."""
    positive = []
    for level, muscles in stages:
        if level <= 0.0:
            continue
        if positive and abs(positive[-1][0] - level) <= 1e-9 * positive[-1][0]:
            positive[-1] = (positive[-1][0], positive[-1][1] + muscles)
        else:
            positive.append((level, muscles))
    columns = np.stack([A[:, muscles].sum(axis=1) for _, muscles in positive], axis=1)
    levels, _, rank, _ = np.linalg.lstsq(columns, b, rcond=None)
    assert rank == len(positive), "the levels are not determined by the equations"
    x = np.zeros(A.shape[1])
    for level, (_, muscles) in zip(levels, positive):
        x[muscles] = level
    residual = np.max(np.abs(A @ x - b)) / np.max(np.abs(b))
    assert residual < 1e-13, residual
    return x, list(levels)


def main():
    lines = []
    for name, seed, n, d, target in CASES:
        A, direction = build(seed, n, d)
        # The level is proportional to the load: find it for the direction, then scale.
        unit = lexicographic(A, direction)[0][0]
        b = direction * (target / unit)
        stages = lexicographic(A, b)
        x, levels = polish(A, b, stages)
        cvx = np.zeros(n)
        for level, muscles in stages:
            cvx[muscles] = level
        assert np.max(np.abs(x - cvx)) < 1e-6 * target, (name, np.max(np.abs(x - cvx)))
        assert all(levels[k] > levels[k + 1] * (1 + 1e-3) for k in range(len(levels) - 1)), levels
        assert np.min(x) >= 0.0
        lines.append("@scale %s %d %d %d %.17g" % (name, seed, n, d, target))
        lines.append("A " + " ".join("%.17g" % v for v in A.reshape(-1)))
        lines.append("b " + " ".join("%.17g" % v for v in b))
        lines.append("x " + " ".join("%.17g" % v for v in x))
        lines.append("levels " + " ".join("%.17g" % v for v in levels))
        print("%s: levels %s, %d muscles at 0" % (name, " ".join("%.6g" % v for v in levels),
                                                   int(np.sum(x == 0.0))))
    with open(OUT, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
