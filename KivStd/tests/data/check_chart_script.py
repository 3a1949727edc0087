"""Runs an exported chart plotting script without a display and checks what it drew.

Usage: check_chart_script.py SCRIPT EXPECTED_JSON

EXPECTED_JSON holds {"lines": [{"x": [...], "y": [...], "z": [...] (3-D only),
"color": [r, g, b] (optional)}, ...], "xlim": [lo, hi], "ylim": [lo, hi], "zlim": [lo, hi]
(optional), "wireframes": n (optional), "arrays": {"t_np_0_0": [[...], ...], ...} (optional)}.
The numbers in the script carry six significant digits, so values are compared to a relative
1e-5. Exits 0 when everything matches, 1 with a list of the differences otherwise.
"""
import json
import os
import sys

os.environ["MPLBACKEND"] = "Agg"

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

RTOL = 1e-5
ATOL = 1e-12


def close(a, b):
    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    return a.shape == b.shape and np.allclose(a, b, rtol=RTOL, atol=ATOL)


def main():
    script_path, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path) as f:
        expected = json.load(f)
    with open(script_path) as f:
        source = f.read()

    shown = []
    plt.show = lambda *args, **kwargs: shown.append(True)
    namespace = {"__name__": "__main__"}
    exec(compile(source, script_path, "exec"), namespace)

    problems = []
    if len(shown) != 1:
        problems.append("plt.show called %d times" % len(shown))
    fig = plt.gcf()
    if len(fig.axes) != 1:
        problems.append("%d axes" % len(fig.axes))
    ax = fig.axes[0]

    want_lines = expected.get("lines", [])
    if len(ax.lines) != len(want_lines):
        problems.append("%d lines, expected %d" % (len(ax.lines), len(want_lines)))
    for k, (line, want) in enumerate(zip(ax.lines, want_lines)):
        if "z" in want:
            xs, ys, zs = line.get_data_3d()
            got = {"x": xs, "y": ys, "z": zs}
        else:
            got = {"x": line.get_xdata(), "y": line.get_ydata()}
        for key in got:
            if not close(got[key], want[key]):
                problems.append("line %d %s differs" % (k, key))
        if "color" in want:
            rgb = matplotlib.colors.to_rgb(line.get_color())
            if not close(rgb, want["color"]):
                problems.append("line %d colour %s, expected %s" % (k, rgb, want["color"]))

    if "zlim" in expected:
        limits = [("xlim", ax.get_xlim3d()), ("ylim", ax.get_ylim3d()), ("zlim", ax.get_zlim3d())]
    else:
        limits = [("xlim", ax.get_xlim()), ("ylim", ax.get_ylim())]
    for key, got in limits:
        if key in expected and not close(got, expected[key]):
            problems.append("%s %s, expected %s" % (key, got, expected[key]))

    if "wireframes" in expected:
        from mpl_toolkits.mplot3d.art3d import Line3DCollection

        count = sum(isinstance(c, Line3DCollection) for c in ax.collections)
        if count != expected["wireframes"]:
            problems.append("%d wireframes, expected %d" % (count, expected["wireframes"]))
    for name, want in expected.get("arrays", {}).items():
        got = namespace.get(name)
        if got is None or not close(got, want):
            problems.append("array %s differs" % name)

    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
