#!/usr/bin/python3
"""Reference solutions of small wrapping-string quadratic programs.

Each case is a line or a small sheet of points held by springs (longitudinal springs
(a + 1)·k_long / b along every string, end springs included, and lateral springs
b·k_lat / (a + 2) between neighbouring strings), fixed end points and random rows: contact rows
against tilted planes above the straight strings, sparse rows over two points and dense linear
rows, all in the form G x <= h. The spring energy is written out as a Hessian spring by spring
and the program is solved with cvxopt's QP solver. The cases, with the points and the
multipliers of the optimum, go to RUzod/tests/data/sp_qp_reference.txt.

Usage: tools/make_sp_qp_reference.py [output path]
"""
import sys

import numpy as np
from cvxopt import matrix, solvers


def springs(a, b, k_long, k_lat):
    lat = b * k_lat / (a + 2.0)
    lon = (a + 1.0) * k_long / b
    n_points = a * b
    hess = np.zeros((n_points, n_points))
    diag_only = np.zeros(n_points)
    for j in range(b):
        for i in range(a + 1):
            p = (i - 1) * b + j if i > 0 else None
            q = i * b + j if i < a else None
            for u in (p, q):
                if u is not None:
                    hess[u, u] += lon
            if p is not None and q is not None:
                hess[p, q] -= lon
                hess[q, p] -= lon
    for i in range(a):
        for j in range(b - 1):
            p, q = i * b + j, i * b + j + 1
            hess[p, p] += lat
            hess[q, q] += lat
            hess[p, q] -= lat
            hess[q, p] -= lat
    return np.kron(np.eye(3), hess), lon, diag_only


def make_case(rng, a, b):
    n_points = a * b
    n = 3 * n_points
    hess, lon, _ = springs(a, b, 1.0, 1.0)
    origins = np.array([[0.0, 0.1 * j, 0.0] for j in range(b)])
    insertions = np.array([[1.0, 0.1 * j, 0.0] for j in range(b)])
    c = np.zeros(n)
    for j in range(b):
        last = n_points - b + j
        for k in range(3):
            c[j + k * n_points] -= lon * origins[j, k]
            c[last + k * n_points] -= lon * insertions[j, k]
    # A feasible point: the strings lifted to y + 0.2.
    x0 = np.zeros(n)
    for p in range(n_points):
        i, j = divmod(p, b)
        x0[p] = (i + 1.0) / (a + 1.0)
        x0[p + n_points] = 0.1 * j + 0.2
    contacts, distances, linears = [], [], []
    for p in range(n_points):
        if rng.random() < 0.75:
            normal = np.array([0.0, -1.0, 0.0]) + 0.3 * rng.standard_normal(3)
            normal /= np.linalg.norm(normal)
            point = np.array([x0[p], x0[p + n_points], x0[p + 2 * n_points]])
            contacts.append((p + 1, normal, float(normal @ point)))
    for _ in range(int(rng.integers(0, 3))):
        pa, pb = sorted(rng.choice(n_points, 2, replace=False)) if n_points > 1 else (0, 0)
        idx = [int(pa + k * n_points) for k in range(3)] + [int(pb + k * n_points) for k in range(3)]
        val = rng.standard_normal(6)
        row = np.zeros(n)
        row[idx] = val
        distances.append((idx, val, float(row @ x0 + 0.05), int(pa), int(pb)))
    for _ in range(int(rng.integers(0, 3))):
        row = rng.standard_normal(n) * (rng.random(n) < 0.5)
        row[rng.integers(0, n)] = 1e-17
        linears.append((row, float(row @ x0 + 0.05)))
    g_rows, h = [], []
    for p, normal, rhs in contacts:
        row = np.zeros(n)
        for k in range(3):
            row[p - 1 + k * n_points] = normal[k]
        g_rows.append(row)
        h.append(rhs)
    for idx, val, rhs, _, _ in distances:
        row = np.zeros(n)
        row[idx] = val
        g_rows.append(row)
        h.append(rhs)
    for row, rhs in linears:
        kept = np.where(np.abs(row) > 1e-16, row, 0.0)
        g_rows.append(kept)
        h.append(rhs)
    solvers.options.update({"show_progress": False, "abstol": 1e-13, "reltol": 1e-13, "feastol": 1e-13})
    sol = solvers.qp(matrix(hess), matrix(c), matrix(np.array(g_rows)), matrix(np.array(h)))
    assert sol["status"] == "optimal", sol["status"]
    return {
        "a": a, "b": b, "origins": origins, "insertions": insertions, "contacts": contacts,
        "distances": distances, "linears": linears, "x": np.array(sol["x"]).ravel(),
        "z": np.array(sol["z"]).ravel(),
    }


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "RUzod/tests/data/sp_qp_reference.txt"
    rng = np.random.default_rng(4201)
    shapes = [(4, 1), (6, 1), (9, 1), (3, 2), (4, 3), (5, 2)]
    lines = []
    for a, b in shapes:
        case = make_case(rng, a, b)
        lines.append("case %d %d" % (a, b))
        for j in range(b):
            lines.append("ends %d %s %s" % (j, fmt(case["origins"][j]), fmt(case["insertions"][j])))
        for p, normal, rhs in case["contacts"]:
            lines.append("contact %d %s %s" % (p, fmt(normal), repr(rhs)))
        for idx, val, rhs, pa, pb in case["distances"]:
            lines.append("distance %d %d %s %s %s" % (pa, pb, repr(rhs), " ".join(map(str, idx)), fmt(val)))
        for row, rhs in case["linears"]:
            lines.append("linear %s %s" % (repr(rhs), fmt(row)))
        lines.append("x %s" % fmt(case["x"]))
        lines.append("z %s" % fmt(case["z"]))
        lines.append("end")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
