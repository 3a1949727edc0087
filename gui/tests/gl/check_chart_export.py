"""Reads the chart's exported tables back with numpy and compares them with the pendulum's
closed form: the hinge angle theta(t) = 0.5 + t - 0.3 t^2 at t = 0, 0.1, ..., 1.

Arguments: pairs of a file and its separator (";" or ","), or a file and "tab-comma" for the
clipboard's table (tabs between the cells, decimal commas)."""

import sys

import numpy as np

TOLERANCE = 1e-12  # the table's 16 significant digits, well inside


def closed_form(t):
    return 0.5 + t - 0.3 * t * t


def check(table, name):
    if table.shape != (11, 2):
        sys.exit(f"{name}: shape {table.shape}, expected (11, 2)")
    t, theta = table[:, 0], table[:, 1]
    errors = {
        "t": np.max(np.abs(t - np.arange(11) / 10.0)),
        "theta": np.max(np.abs(theta - closed_form(t))),
    }
    for column, error in errors.items():
        if not error <= TOLERANCE:
            sys.exit(f"{name}: {column} differs from the closed form by {error}")


def main(arguments):
    if len(arguments) % 2 != 0 or not arguments:
        sys.exit("usage: check_chart_export.py (file separator)...")
    for name, separator in zip(arguments[0::2], arguments[1::2]):
        if separator == "tab-comma":
            with open(name, encoding="utf-8") as text:
                lines = text.read().splitlines()
            rows = lines[3:]
            if not rows or any("." in row for row in rows) or not all("," in row for row in rows):
                sys.exit(f"{name}: the numbers do not have decimal commas")
            table = np.array([[float(cell.replace(",", ".")) for cell in row.split("\t") if cell.strip()]
                              for row in rows])
        else:
            table = np.loadtxt(name, delimiter=separator, skiprows=3)
        check(table, name)


if __name__ == "__main__":
    main(sys.argv[1:])
