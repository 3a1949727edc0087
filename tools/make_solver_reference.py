#!/usr/bin/python3
"""Writes the reference solutions of Kivano's optimisation-solver tests,
RUzod/tests/data/solver_reference.txt.

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_solver_reference.py);
the output is committed, so the tests need neither Python nor SciPy.

The problems themselves are not stored: the tests build them from the seed with the same
generator as this script (RUzod/tests/ReferenceProblems.h), a 64-bit linear congruential
generator whose 53 upper bits give a uniform number in [0, 1).

Problem kinds:
  qp    minimise ½xᵀPx + qᵀx subject to Gx <= h, Ax = b with P = MᵀM/n + I (strictly convex)
  qpdiag  the same with P = diag(2wᵢ²), q = 0 (the polynomial criterion with exponent 2)
  lp    minimise cᵀx subject to Gx <= h (random rows and the box |x| <= 2), Ax = b
  slp   the dense simplex's form: x >= 0, rows of kind 1 (<=), 2 (>=), 3 (=), minimise cᵀx

QPs are solved by SLSQP and then polished: the active set it finds is solved exactly as an
equality-constrained QP, and the result is accepted only when it is feasible and every active
multiplier is non-negative. LPs are solved by HiGHS (scipy.optimize.linprog).

Records, one per line, numbers with 17 significant digits:
  @<kind> <name> <seed> <n> <m> <p> <density>
  x ...          the solution
  f <value>      the optimal objective
"""

import os

import numpy as np
from scipy.optimize import linprog, minimize

OUT = os.path.join(os.path.dirname(__file__), "..", "RUzod", "tests", "data", "solver_reference.txt")
MASK = (1 << 64) - 1


class Generator:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.state >> 11) * (1.0 / 9007199254740992.0)

    def uniform(self, a, b):
        return a + (b - a) * self.next()


def matvec(rows, x):
    return [sum(r[j] * x[j] for j in range(len(x))) for r in rows]


def build_qp(seed, n, m, p, density, diagonal):
    g = Generator(seed)
    if diagonal:
        w = [g.uniform(0.5, 2.0) for _ in range(n)]
        P = [[(2.0 * w[i] * w[i] if i == j else 0.0) for j in range(n)] for i in range(n)]
        q = [0.0] * n
    else:
        M = [[g.uniform(-1.0, 1.0) for _ in range(n)] for _ in range(n)]
        P = [[0.0] * n for _ in range(n)]
        for i in range(n):
            for j in range(n):
                total = 0.0
                for k in range(n):
                    total += M[k][i] * M[k][j]
                P[i][j] = total / n + (1.0 if i == j else 0.0)
        q = [g.uniform(-1.0, 1.0) for _ in range(n)]
    G, h, A, b, x0 = constraints(g, n, m, p, density)
    return np.array(P), np.array(q), G, h, A, b


def constraints(g, n, m, p, density):
    G = [[0.0] * n for _ in range(m)]
    for j in range(n):
        for i in range(m):
            if g.next() < density:
                G[i][j] = g.uniform(-1.0, 1.0)
    x0 = [g.uniform(-1.0, 1.0) for _ in range(n)]
    s0 = [g.uniform(0.1, 1.0) for _ in range(m)]
    Gx = matvec(G, x0)
    h = [Gx[i] + s0[i] for i in range(m)]
    A = [[g.uniform(-1.0, 1.0) for _ in range(n)] for _ in range(p)]
    b = matvec(A, x0)
    return np.array(G).reshape(m, n), np.array(h), np.array(A).reshape(p, n), np.array(b), x0


def build_lp(seed, n, m, p, density):
    g = Generator(seed)
    c = [g.uniform(-1.0, 1.0) for _ in range(n)]
    G, h, A, b, x0 = constraints(g, n, m, p, density)
    box = np.vstack([np.eye(n), -np.eye(n)])
    G = np.vstack([G, box])
    h = np.concatenate([h, 2.0 * np.ones(2 * n)])
    return np.array(c), G, h, A, b


def build_simplex_lp(seed, n, m):
    """Rows of kinds 1, 2, 3 in turn, each satisfied by a random x0 >= 0, and sum(x) <= 10."""
    g = Generator(seed)
    c = [g.uniform(-1.0, 1.0) for _ in range(n)]
    x0 = [g.uniform(0.0, 1.0) for _ in range(n)]
    rows, kinds, rhs = [], [], []
    for i in range(m):
        a = [g.uniform(-1.0, 1.0) for _ in range(n)]
        ax = sum(a[j] * x0[j] for j in range(n))
        kind = 1 + i % 3
        slack = g.uniform(0.1, 1.0)
        rows.append(a)
        kinds.append(kind)
        rhs.append(ax + slack if kind == 1 else (ax - slack if kind == 2 else ax))
    rows.append([1.0] * n)
    kinds.append(1)
    rhs.append(10.0)
    return np.array(c), np.array(rows), kinds, np.array(rhs)


def solve_qp(P, q, G, h, A, b):
    n = len(q)
    cons = [{"type": "ineq", "fun": lambda x: h - G @ x, "jac": lambda x: -G}]
    if len(b):
        cons.append({"type": "eq", "fun": lambda x: A @ x - b, "jac": lambda x: A})
    result = minimize(lambda x: 0.5 * x @ P @ x + q @ x, np.zeros(n), jac=lambda x: P @ x + q,
                      constraints=cons, method="SLSQP", options={"ftol": 1e-14, "maxiter": 2000})
    for threshold in (1e-6, 1e-5, 1e-7, 1e-4, 1e-8):
        active = [i for i in range(len(h)) if h[i] - G[i] @ result.x < threshold]
        rows = np.vstack([A, G[active]]) if len(active) else A
        k = rows.shape[0]
        kkt = np.block([[P, rows.T], [rows, np.zeros((k, k))]])
        rhs = np.concatenate([-q, b, h[active]])
        solution = np.linalg.solve(kkt, rhs)
        x = solution[:n]
        z = solution[n + len(b):]
        if np.all(z >= -1e-10) and np.all(G @ x <= h + 1e-10):
            return x
    raise RuntimeError("no verified active set")


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in values)


def main():
    out = []
    for kind, name, seed, n, m, p, density in [
        ("qp", "equalities", 1001, 50, 80, 5, 0.2),
        ("qp", "inequalities-only", 1002, 50, 80, 0, 0.2),
        ("qpdiag", "diagonal", 1003, 50, 80, 5, 0.2),
        ("qp", "small", 1004, 6, 9, 2, 0.5),
    ]:
        P, q, G, h, A, b = build_qp(seed, n, m, p, density, kind == "qpdiag")
        x = solve_qp(P, q, G, h, A, b)
        out.append("@%s %s %d %d %d %d %.17g" % (kind, name, seed, n, m, p, density))
        out.append(line("x", x))
        out.append(line("f", [0.5 * x @ P @ x + q @ x]))
    for name, seed, n, m, p, density in [("feasible", 2001, 30, 40, 3, 0.3), ("no-equalities", 2002, 20, 30, 0, 0.4)]:
        c, G, h, A, b = build_lp(seed, n, m, p, density)
        result = linprog(c, A_ub=G, b_ub=h, A_eq=A if p else None, b_eq=b if p else None, bounds=(None, None),
                         method="highs")
        assert result.status == 0
        out.append("@lp %s %d %d %d %d %.17g" % (name, seed, n, m + 2 * n, p, density))
        out.append(line("x", result.x))
        out.append(line("f", [result.fun]))
    for seed in range(3001, 3009):
        n, m = 6, 5
        c, rows, kinds, rhs = build_simplex_lp(seed, n, m)
        ub = [i for i, k in enumerate(kinds) if k == 1]
        lb = [i for i, k in enumerate(kinds) if k == 2]
        eq = [i for i, k in enumerate(kinds) if k == 3]
        result = linprog(c, A_ub=np.vstack([rows[ub], -rows[lb]]), b_ub=np.concatenate([rhs[ub], -rhs[lb]]),
                         A_eq=rows[eq], b_eq=rhs[eq], bounds=(0, None), method="highs")
        assert result.status == 0
        out.append("@slp simplex-%d %d %d %d 0 0" % (seed, seed, n, m + 1))
        out.append(line("x", result.x))
        out.append(line("f", [result.fun]))
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
