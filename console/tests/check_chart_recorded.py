#!/usr/bin/python3
"""Records the pendulum example with a chart through kivanocon under Xvfb and checks the pictures
with PIL and numpy.

    check_chart_recorded.py <kivanocon> <fixture folder> <work folder>
    check_chart_recorded.py <kivanocon> <fixture folder> <work folder> --write-references

The fixture (console/tests/data/chart_recorded) holds the pendulum example with a flat chart of
the hinge angle and the rod position's three components against time (time axis -0.1 to 1, value
axis -1 to 2, the chart box [0, 1] along both) and an orthographic look-at camera (eye
(0.5, -5, 0.5) looking along +y, up +z, FocalHeight 1.6) whose 480 x 360 recorder writes
frame_NNNN.png at each of the 11 steps of the kinematic analysis (t = 0, 0.1, ..., 1), on its
scene's background (0.9, 0.9, 0.9). A data point (t, v) has the chart point ((t + 0.1) / 1.1, 0,
(v + 1) / 3);
the camera shows FocalHeight 1.6 over 360 rows, 225 pixels a unit about the picture's middle
(240, 180), which shows the box's middle (0.5, 0, 0.5). Checked:
  - the run writes frame_0000.png to frame_0010.png and leaves Counter 11;
  - in the picture of step i, each curve's colour lies within one pixel of the projected chart
    points of the recorded states 0, 5, 10 up to i (the hinge angle theta(t) = 0.5 + t - 0.3 t^2
    of the example's driver, and the rod's centre of mass (0.5 sin theta, 1.5 - 0.5 cos theta, 0));
  - the first picture, with one recorded state, shows each curve as a horizontal line at its first
    value across the box (probed at t = 0.1, 0.5 and 0.9);
  - black within one pixel of the box's bottom and left edges (the time and value axis lines);
  - the background within one pixel of points inside the box away from the curves;
  - the last picture matches its reference (reference/frame_0010.png, looked at by eye when it
    was written): at most 0.5 % of the pixels differ by more than 16 in a channel.

With --write-references the last picture is copied into the fixture's reference folder (look at
it before committing it); the probes are still checked.
"""
import math
import pathlib
import sys

import numpy as np

from recorded_check_support import (CHANNEL_TOLERANCE, WRITE_REFERENCES, Projection, check, check_reference, finish,
                                    frame_names, read_picture, record_fixture)

STEPS = 11
WIDTH, HEIGHT = 480, 360
# The chart box [0, 1] x [0, 1] in x and z, seen along +y with z up.
PROJECTION = Projection(WIDTH, HEIGHT, 225.0, (0.5, 0.5))
BACKGROUND = (0.9, 0.9, 0.9)
# The curves: their line colours and their values at time t.
CURVES = {
    "hinge angle": ((0.9, 0.1, 0.1), lambda t: theta(t)),
    "rod x": ((0.1, 0.6, 0.1), lambda t: 0.5 * math.sin(theta(t))),
    "rod y": ((0.1, 0.1, 0.9), lambda t: 1.5 - 0.5 * math.cos(theta(t))),
    "rod z": ((0.9, 0.6, 0.0), lambda t: 0.0),
}
# A pixel shows a colour when every channel lies within this of it (the lines are drawn in their
# colour, unlit; the edge of a line is blended with what lies behind it).
COLOUR_TOLERANCE = 40


def theta(t):
    return 0.5 + t - 0.3 * t * t


def window(t, v):
    """The pixel (column, row from the top) that shows the chart point of (t, v)."""
    return PROJECTION.window(((t + 0.1) / 1.1, (v + 1.0) / 3.0))


def shows(pixels, t, v, colour, radius=1):
    column, row = window(t, v)
    target = np.asarray(colour) * 255.0
    patch = pixels[row - radius:row + radius + 1, column - radius:column + radius + 1]
    return bool(np.any(np.all(np.abs(patch - target) <= COLOUR_TOLERANCE, axis=2)))


def only(pixels, t, v, colour, radius=1):
    column, row = window(t, v)
    target = np.asarray(colour) * 255.0
    patch = pixels[row - radius:row + radius + 1, column - radius:column + radius + 1]
    return bool(np.all(np.abs(patch - target) <= CHANNEL_TOLERANCE))


def main():
    kivanocon = str(pathlib.Path(sys.argv[1]).resolve())
    fixtures = pathlib.Path(sys.argv[2])
    work = pathlib.Path(sys.argv[3]) / "chart_recorded"
    write_references = WRITE_REFERENCES in sys.argv[4:]
    references = fixtures / "reference"

    record_fixture(kivanocon, fixtures, work, STEPS)
    expected = frame_names(STEPS)

    for step, name in enumerate(expected):
        path = work / name
        if not path.exists():
            continue
        pixels = read_picture(path, (WIDTH, HEIGHT), dtype=float)
        for curve, (colour, value) in CURVES.items():
            for state in range(0, step + 1, 5):
                t = 0.1 * state
                check(shows(pixels, t, value(t), colour), f"{name}: no {curve} colour at state {state}")
            if step == 0:
                for t in (0.1, 0.5, 0.9):
                    check(shows(pixels, t, value(0.0), colour),
                          f"{name}: the {curve} line is not level at its first value at t = {t}")
        for t in (0.3, 0.7):
            check(shows(pixels, t, -1.0, (0.0, 0.0, 0.0)), f"{name}: no time axis line at t = {t}")
        for v in (-0.4, 1.7):
            check(shows(pixels, -0.1, v, (0.0, 0.0, 0.0)), f"{name}: no value axis line at v = {v}")
        for t, v in ((0.5, 1.85), (0.9, 1.85), (0.3, -0.7), (0.7, -0.7)):
            check(only(pixels, t, v, BACKGROUND), f"{name}: not the background inside the box at ({t}, {v})")

    last = expected[-1]
    if (work / last).exists():
        check_reference(last, read_picture(work / last, (WIDTH, HEIGHT)), references, write_references)

    finish(f"chart recorded: {STEPS} pictures show the curves at their recorded states and the last matches its reference")


if __name__ == "__main__":
    main()
