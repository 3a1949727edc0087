#!/usr/bin/python3
"""Writes the reference solutions of Kivano's muscle-recruitment criterion tests,
RUzod/tests/data/recruitment_reference.txt.

Run once by hand with Debian's python3-scipy (/usr/bin/python3 tools/make_recruitment_reference.py);
the output is committed, so the tests need neither Python nor SciPy.

Each record is a hand-built recruitment problem of one time step, stored whole: muscles
(activities between a lower bound and, in some records, an upper bound), then reactions that are
free (kind 2), non-negative (kind 1) or non-positive (kind -1), the equilibrium A·x = b, and in
some records force constraints: extra equality rows, inequality rows and linearised cones
(|(u1, u2)| <= u0 with u = axes·f + offset, one half-plane cos a·u1 + sin a·u2 <= u0 per angle a).
Every problem is feasible by construction (a random point inside all bounds and rows); each
reaction acts mainly on a degree of freedom of its own, and there are fewer reactions than
equations, so that the muscles must carry the rest and each criterion has one solution.

The criteria (w: the weights, q, l: quadratic and linear coefficients):
  aux        minimise t + Σ(½qᵢxᵢ² + lᵢxᵢ) with -t <= wᵢxᵢ <= t
  linear     minimise Σ wᵢxᵢ
  quadratic  minimise Σ ½wᵢxᵢ²
  quadaux    minimise Σ ½wᵢxᵢ² + lᵢxᵢ
  poly<p>    minimise Σ wᵢ|xᵢ|^p for p = 2..5
LPs are solved by HiGHS (scipy.optimize.linprog). The others are solved by SLSQP and then
polished: the active set SLSQP finds is solved exactly by Newton's method on the optimality
conditions, and the result is accepted only when it is feasible and every active multiplier is
non-negative.

Records, numbers with 17 significant digits:
  @record <name> <seed>
  kinds, A (row by row), b, w, q, l, lowerIdx, lowerVal, upperIdx, upperVal
  eq<k>Idx, eq<k>Coef, eq<k>Rhs; ineq<k>Idx, ineq<k>Coef, ineq<k>Rhs;
  cone<k>Idx, cone<k>Angles, cone<k>Axes (row by row), cone<k>Offset
  x_<criterion> the solution, f_<criterion> its objective
"""

import math
import os

import numpy as np
from scipy.optimize import linprog, minimize

OUT = os.path.join(os.path.dirname(__file__), "..", "RUzod", "tests", "data", "recruitment_reference.txt")


def rotation(rng):
    q, r = np.linalg.qr(rng.normal(size=(3, 3)))
    q = q @ np.diag(np.sign(np.diag(r)))
    if np.linalg.det(q) < 0:
        q[:, 2] = -q[:, 2]
    return q


def make_record(name, seed, muscles, equations, free, nonneg, nonpos, upper, lower, extras):
    rng = np.random.default_rng(seed)
    kinds = [3] * muscles + [2] * free + [1] * nonneg + [-1] * nonpos
    n = len(kinds)
    A = rng.uniform(-5.0, 5.0, size=(equations, n))
    # Moment arms of the muscles: about a third of them off in each equation.
    A[:, :muscles] *= rng.uniform(size=(equations, muscles)) < 0.7
    # Each reaction acts mainly on a degree of freedom of its own.
    for j in range(n - muscles):
        A[:, muscles + j] *= 0.2
        A[j, muscles + j] = rng.choice([-1.0, 1.0]) * rng.uniform(3.0, 5.0)
    x0 = np.zeros(n)
    x0[:muscles] = rng.uniform(lower + 0.05, 0.4, size=muscles)
    x0[muscles:muscles + free] = rng.uniform(-1.0, 1.0, size=free)
    x0[muscles + free:muscles + free + nonneg] = rng.uniform(0.2, 1.0, size=nonneg)
    x0[muscles + free + nonneg:] = rng.uniform(-1.0, -0.2, size=nonpos)
    w = np.zeros(n)
    w[:muscles] = rng.uniform(0.5, 2.0, size=muscles)
    q = np.zeros(n)
    q[:muscles] = rng.uniform(0.2, 1.0, size=muscles)
    l = np.zeros(n)
    l[:muscles] = rng.uniform(0.05, 0.5, size=muscles)
    rec = {"name": name, "seed": seed, "kinds": kinds, "n": n, "w": w, "q": q, "l": l,
           "lowerIdx": [], "lowerVal": [], "upperIdx": [], "upperVal": [], "eq": [], "ineq": [], "cones": []}
    for i, k in enumerate(kinds):
        if k == 3:
            rec["lowerIdx"].append(i), rec["lowerVal"].append(lower)
            if upper:
                rec["upperIdx"].append(i), rec["upperVal"].append(upper)
        elif k == 1:
            rec["lowerIdx"].append(i), rec["lowerVal"].append(0.0)
        elif k == -1:
            rec["upperIdx"].append(i), rec["upperVal"].append(0.0)
    if extras:
        reactions = list(range(muscles, muscles + free))
        # A cone on the first three free reactions, its point well inside.
        axes = rotation(rng)
        offset = rng.uniform(-0.3, 0.3, size=3)
        u = np.array([2.0, rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5)])
        f = np.linalg.solve(axes, u - offset)
        x0[reactions[:3]] = f
        angles = [2.0 * math.pi * k / 8 for k in range(8)]
        rec["cones"].append((reactions[:3], angles, axes, offset))
        # An equality row tying two muscles and a reaction; an inequality on three muscles.
        idx = [0, 1, reactions[3]]
        coef = rng.uniform(-1.0, 1.0, size=3)
        rec["eq"].append((idx, coef, float(coef @ x0[idx])))
        idx = [2, 3, 4]
        coef = rng.uniform(0.5, 1.0, size=3)
        rec["ineq"].append((idx, coef, float(coef @ x0[idx]) + 0.02))
    rec["A"] = A
    rec["b"] = A @ x0
    return rec


def constraint_rows(rec):
    """(G, h, E, e): every inequality (bounds, rows, cone half-planes) and the equalities."""
    n = rec["n"]
    G, h = [], []
    for i, v in zip(rec["upperIdx"], rec["upperVal"]):
        row = np.zeros(n)
        row[i] = 1.0
        G.append(row), h.append(v)
    for i, v in zip(rec["lowerIdx"], rec["lowerVal"]):
        row = np.zeros(n)
        row[i] = -1.0
        G.append(row), h.append(-v)
    for idx, coef, rhs in rec["ineq"]:
        row = np.zeros(n)
        row[idx] += coef
        G.append(row), h.append(rhs)
    for idx, angles, axes, offset in rec["cones"]:
        for a in angles:
            row = np.zeros(n)
            row[idx] += math.cos(a) * axes[1] - axes[0] + math.sin(a) * axes[2]
            G.append(row), h.append(offset[0] - math.cos(a) * offset[1] - math.sin(a) * offset[2])
    E, e = [rec["A"]], list(rec["b"])
    for idx, coef, rhs in rec["eq"]:
        row = np.zeros((1, n))
        row[0, idx] += coef
        E.append(row), e.append(rhs)
    return np.array(G).reshape(-1, n), np.array(h), np.vstack(E), np.array(e)


def polish(x, grad, hess, G, h, E, e):
    """Newton on the optimality conditions of the active set of x; None if it does not verify."""
    n = len(x)
    for threshold in (1e-6, 1e-5, 1e-7, 1e-4, 1e-8):
        active = [i for i in range(len(h)) if h[i] - G[i] @ x < threshold]
        C = np.vstack([E, G[active]]) if active else E
        d = np.concatenate([e, h[active]])
        y = x.copy()
        lam = np.zeros(C.shape[0])
        for _ in range(50):
            r = np.concatenate([grad(y) + C.T @ lam, C @ y - d])
            K = np.block([[hess(y), C.T], [C, np.zeros((C.shape[0], C.shape[0]))]])
            try:
                step = np.linalg.solve(K, -r)
            except np.linalg.LinAlgError:
                break
            y += step[:n]
            lam += step[n:]
            if np.max(np.abs(step)) < 1e-15:
                break
        mu = lam[E.shape[0]:]
        if np.all(mu >= -1e-10) and np.all(G @ y <= h + 1e-10) and np.max(np.abs(E @ y - e)) < 1e-10:
            return y
    return None


def solve_smooth(f, grad, hess, G, h, E, e, x0):
    cons = [{"type": "ineq", "fun": lambda x: h - G @ x, "jac": lambda x: -G},
            {"type": "eq", "fun": lambda x: E @ x - e, "jac": lambda x: E}]
    result = minimize(f, x0, jac=grad, constraints=cons, method="SLSQP", options={"ftol": 1e-15, "maxiter": 5000})
    y = polish(result.x, grad, hess, G, h, E, e)
    if y is None:
        raise RuntimeError("no verified active set")
    return y


def references(rec):
    G, h, E, e = constraint_rows(rec)
    n = rec["n"]
    w, q, l = rec["w"], rec["q"], rec["l"]
    start = np.zeros(n)
    out = {}

    lp = linprog(w, A_ub=G, b_ub=h, A_eq=E, b_eq=e, bounds=(None, None), method="highs")
    assert lp.status == 0, lp.message
    out["linear"] = (lp.x, float(w @ lp.x))

    for label, qq, ll in (("quadratic", w, np.zeros(n)), ("quadaux", w, l)):
        x = solve_smooth(lambda x: 0.5 * x @ (qq * x) + ll @ x, lambda x: qq * x + ll, lambda x: np.diag(qq),
                         G, h, E, e, start)
        out[label] = (x, float(0.5 * x @ (qq * x) + ll @ x))

    # Min-max with auxiliary terms over (x, t).
    Gt = np.vstack([np.hstack([G, np.zeros((len(h), 1))]),
                    np.hstack([np.diag(w), -np.ones((n, 1))]),
                    np.hstack([-np.diag(w), -np.ones((n, 1))])])
    ht = np.concatenate([h, np.zeros(2 * n)])
    Et = np.hstack([E, np.zeros((E.shape[0], 1))])
    qt = np.concatenate([q, [0.0]])
    lt = np.concatenate([l, [1.0]])
    y = solve_smooth(lambda y: 0.5 * y @ (qt * y) + lt @ y, lambda y: qt * y + lt, lambda y: np.diag(qt),
                     Gt, ht, Et, e, np.concatenate([start, [1.0]]))
    out["aux"] = (y[:n], float(0.5 * y @ (qt * y) + lt @ y))

    for p in (2, 3, 4, 5):
        def f(x, p=p):
            return float(np.sum(w * np.abs(x) ** p))

        def grad(x, p=p):
            return p * w * np.abs(x) ** (p - 1) * np.sign(x)

        def hess(x, p=p):
            return np.diag(p * (p - 1) * w * np.abs(x) ** (p - 2))

        # Reactions carry no weight: the Newton matrix needs the equalities to fix them, which
        # the records provide.
        x = solve_smooth(f, grad, hess, G, h, E, e, out["quadratic"][0])
        out["poly%d" % p] = (x, f(x))
    return out


def line(tag, values):
    return tag + " " + " ".join("%.17g" % v for v in values)


def write(rec, refs):
    lines = ["@record %s %d" % (rec["name"], rec["seed"])]
    lines.append(line("kinds", rec["kinds"]))
    lines.append(line("A", rec["A"].ravel()))
    for tag in ("b", "w", "q", "l", "lowerIdx", "lowerVal", "upperIdx", "upperVal"):
        lines.append(line(tag, rec[tag]))
    for k, (idx, coef, rhs) in enumerate(rec["eq"]):
        lines += [line("eq%dIdx" % k, idx), line("eq%dCoef" % k, coef), line("eq%dRhs" % k, [rhs])]
    for k, (idx, coef, rhs) in enumerate(rec["ineq"]):
        lines += [line("ineq%dIdx" % k, idx), line("ineq%dCoef" % k, coef), line("ineq%dRhs" % k, [rhs])]
    for k, (idx, angles, axes, offset) in enumerate(rec["cones"]):
        lines += [line("cone%dIdx" % k, idx), line("cone%dAngles" % k, angles),
                  line("cone%dAxes" % k, axes.ravel()), line("cone%dOffset" % k, offset)]
    for label, (x, f) in refs.items():
        lines += [line("x_" + label, x), line("f_" + label, [f])]
    return lines


def main():
    out = []
    for args in [
        # name, seed, muscles, equations, free, nonneg, nonpos, upper, lower, extras
        ("plain", 4101, 10, 5, 1, 1, 1, 0.0, 0.0, False),
        ("upper-bounds", 4102, 14, 7, 2, 1, 1, 1.0, 0.0, False),
        ("lower-bounds", 4103, 8, 3, 1, 0, 0, 0.0, 0.02, False),
        ("constraints", 4104, 12, 8, 4, 1, 1, 1.0, 0.0, True),
        ("constraints-2", 4105, 16, 8, 4, 1, 0, 0.0, 0.01, True),
    ]:
        rec = make_record(*args)
        out += write(rec, references(rec))
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
