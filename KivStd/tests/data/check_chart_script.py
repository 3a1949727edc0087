"""Runs an exported chart plotting script without a display and checks what it drew.

Usage: check_chart_script.py SCRIPT EXPECTED_JSON

EXPECTED_JSON holds {"lines": [{"x": [...], "y": [...], "z": [...] (3-D only),
"color": [r, g, b] (optional), "label": text (optional)}, ...], "xlim": [lo, hi],
"ylim": [lo, hi], "zlim": [lo, hi] (optional), "wireframes": n (optional),
"wireframe_colors": [[r, g, b], ...] (optional), "arrays": {"t_np_0_0": [[...], ...], ...}
(optional), "xlabel", "ylabel", "zlabel": text (optional), "legend": [text, ...] (optional)}.
The script writes every number to its last bit, so the data, limits and colours must equal the
expected ones exactly (the expectations are written with 17 significant digits, which read back
to the same doubles). Exits 0 when everything matches, 1 with a list of the differences otherwise.
"""
import json
import os
import sys

os.environ["MPLBACKEND"] = "Agg"

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def close(a, b):
    """Equal bit for bit (NaN equal to NaN, 0.0 and -0.0 told apart)."""
    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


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
    if "lines" in expected and len(ax.lines) != len(want_lines):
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
        if "label" in want and line.get_label() != want["label"]:
            problems.append("line %d label %r, expected %r" % (k, line.get_label(), want["label"]))

    if "zlim" in expected:
        limits = [("xlim", ax.get_xlim3d()), ("ylim", ax.get_ylim3d()), ("zlim", ax.get_zlim3d())]
    else:
        limits = [("xlim", ax.get_xlim()), ("ylim", ax.get_ylim())]
    for key, got in limits:
        if key in expected and not close(got, expected[key]):
            problems.append("%s %s, expected %s" % (key, got, expected[key]))

    if "wireframes" in expected:
        from mpl_toolkits.mplot3d.art3d import Line3DCollection

        frames = [c for c in ax.collections if isinstance(c, Line3DCollection)]
        if len(frames) != expected["wireframes"]:
            problems.append("%d wireframes, expected %d" % (len(frames), expected["wireframes"]))
        for k, (frame, want) in enumerate(zip(frames, expected.get("wireframe_colors", []))):
            rgb = matplotlib.colors.to_rgb(frame.get_edgecolor()[0])
            if not close(rgb, want):
                problems.append("wireframe %d colour %s, expected %s" % (k, rgb, want))
    for name, want in expected.get("arrays", {}).items():
        got = namespace.get(name)
        if got is None or not close(got, want):
            problems.append("array %s differs" % name)

    labels = [("xlabel", ax.get_xlabel)]
    labels.append(("ylabel", ax.get_ylabel))
    if hasattr(ax, "get_zlabel"):
        labels.append(("zlabel", ax.get_zlabel))
    for key, get in labels:
        if key in expected and get() != expected[key]:
            problems.append("%s %r, expected %r" % (key, get(), expected[key]))
    if "legend" in expected:
        legend = ax.get_legend()
        texts = [t.get_text() for t in legend.get_texts()] if legend is not None else None
        if texts != expected["legend"]:
            problems.append("legend %r, expected %r" % (texts, expected["legend"]))

    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
