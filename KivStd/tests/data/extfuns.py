"""Functions of the Python external-function tests. Run by itself, the module prints what its
functions answer for the arguments the test model passes, one value a line."""

import numpy as np


def scaled(v, k):
    """The vector v times k, computed by numpy (answers a numpy array)."""
    return np.asarray(v, dtype=float) * k


def table(rows, first):
    """A rows x 3 integer matrix counting up from first."""
    return [[first + 3 * r + c for c in range(3)] for r in range(rows)]


def label(name, count, weights):
    """The name, the count and the sum of the weights of a 2 x 2 matrix, as one text."""
    return "%s:%d:%g" % (name, count, sum(sum(row) for row in weights))


def divide(a, b):
    return a / b


def mapping(x):
    return {"x": x}


def first(x):
    return x


if __name__ == "__main__":
    print(" ".join("%.17g" % x for x in scaled([1.5, -2.0, 0.25], 3.0)))
    print(" ".join("%d" % x for row in table(2, 7) for x in row))
    print(label("knee", 4, [[0.5, 1.0], [2.0, -0.25]]))
