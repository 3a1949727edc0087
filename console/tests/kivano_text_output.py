"""Reading of kivanocon's text output files for the example checks."""

import numpy as np


def read_text_output(path):
    """The columns of the text output file by name."""
    names, rows = [], []
    in_vars = False
    for line in path.read_text().splitlines():
        if line.startswith("Variables (Column# Name)"):
            in_vars = True
            continue
        if in_vars and line.startswith("col"):
            names.append(line.split(None, 1)[1].strip())
            continue
        if names:
            try:
                rows.append([float(x) for x in line.split(",")])
            except ValueError:
                pass
    data = np.array(rows)
    return {name: data[:, i] for i, name in enumerate(names)}
