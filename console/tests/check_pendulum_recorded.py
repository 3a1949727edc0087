#!/usr/bin/python3
"""Records the pendulum example's kinematic analysis through kivanocon under Xvfb and checks the
pictures with PIL and numpy.

    check_pendulum_recorded.py <kivanocon> <examples folder> <fixture folder> <work folder>
    check_pendulum_recorded.py <kivanocon> <examples folder> <fixture folder> <work folder> --write-references

The fixture (console/tests/data/pendulum_recorded) holds a copy of examples/pendulum/pendulum.kiv
with the rod's inertia ellipsoid and axes, the hinge's joint glyph and its measure's label (with
its value) shown, and an orthographic look-at camera (eye (0.3, 1.1, 5) looking along -z,
FocalHeight 1.8) whose 480 x 360 recorder writes frame_NNNN.png at each of the 11 steps of the
kinematic analysis (t = 0, 0.1, ..., 1), on its scene's background (0.55, 0.7, 0.9). Checked:
  - the copy holds every line of the example in the example's order (it only adds lines);
  - the run writes frame_0000.png to frame_0010.png and nothing more, and leaves Counter 11;
  - the hinge angle of the output file follows the example's driver, theta(t) = 0.5 + t - 0.3 t^2
    (DriverPos 0.5, DriverVel 1, DriverAcc -0.6);
  - every picture is a 480 x 360 RGB PNG that matches its reference (reference/frame_NNNN.png,
    looked at by eye when it was written): at most 0.5 % of the pixels differ by more than 16 in
    a channel;
  - at each step, each pixel classified by the nearest of the scene's colours in hue (the
    background's blue, the segment's yellow of the ellipsoid and the axes, the label lines'
    green; a pixel of saturation below 0.2 counts as grey: the joint's grey and its white
    highlight, the label's text and border): grey over the 3 x 3 pixels at the projected hinge
    (0, 1.5, 0), the segment's colour over the 3 x 3 pixels at the projected centre of mass
    (0, 1.5, 0) + (l/2)(sin theta, -cos theta, 0), l = 1 (the ellipsoid, and in front of it the
    head of the rod's z axis, drawn in the same colour), and over the 3 x 3 pixels 0.3 further
    down the rod the segment's colour with, at most, the grey of its white highlight (the
    ellipsoid alone: the axes point up the rod, across it and at the camera),
    and the background at the pixel where the centre of mass was two steps before.
The orthographic camera shows FocalHeight 1.8 over 360 rows: 200 pixels a unit about the
picture's middle (240, 180), which shows (0.3, 1.1). The ellipsoid reaches sqrt(5 (Jy + Jz - Jx)
/ (2 m)) = 0.035 (7 pixels) across the rod at the centre of mass, and 0.031 (6 pixels) 0.3 down
the rod (its half-length 0.644); the centre of mass two steps before lies 0.5 sin(2
theta'(t) 0.1) from the rod, 9 pixels or more: the probe pixel stays clear of the ellipsoid's
smoothed edge.

With --write-references the pictures of the run are copied into the fixture's reference folder
(look at them before committing them); the probes are still checked.
"""
import math
import pathlib
import sys

import numpy as np

from kivano_text_output import read_text_output
from recorded_check_support import (WRITE_REFERENCES, Projection, check, check_copy, check_reference, classes_near,
                                    finish, frame_names, read_picture, record_fixture)

STEPS = 11
WIDTH, HEIGHT = 480, 360
PROJECTION = Projection(WIDTH, HEIGHT, 200.0, (0.3, 1.1))
# The scene's colours with a hue; the rest is grey.
COLOURS = {
    "background": (0.55, 0.7, 0.9),
    "segment": (0.751171875, 0.676953125, 0.325390625),
    "label line": (0.3, 0.8, 0.3),
}


def theta(t):
    return 0.5 + t - 0.3 * t * t


def centre_of_mass(t):
    return (0.5 * math.sin(theta(t)), 1.5 - 0.5 * math.cos(theta(t)))


def down_the_rod(t, distance):
    """The point `distance` beyond the centre of mass along the rod, away from the hinge."""
    x, y = centre_of_mass(t)
    return (x + distance * math.sin(theta(t)), y - distance * math.cos(theta(t)))


def near(pixels, point, radius):
    return classes_near(pixels, PROJECTION, point, radius, COLOURS)


def main():
    kivanocon = str(pathlib.Path(sys.argv[1]).resolve())
    examples, fixtures = pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    work = pathlib.Path(sys.argv[4]) / "pendulum_recorded"
    write_references = WRITE_REFERENCES in sys.argv[5:]
    references = fixtures / "reference"

    check_copy(examples / "pendulum" / "pendulum.kiv", fixtures / "pendulum_recorded.kiv")
    record_fixture(kivanocon, fixtures, work, STEPS)
    expected = frame_names(STEPS)

    if (work / "pendulum_out.txt").exists():
        text = read_text_output(work / "pendulum_out.txt")
        t, angle = text["Main.Study.t"], text["Main.Hinge.Pos"]
        check(len(t) == STEPS and np.allclose(t, 0.1 * np.arange(STEPS), rtol=0, atol=1e-12), f"time points {t}")
        # The solver's tolerance 1e-12, and the output file's digits.
        check(len(t) == STEPS and np.allclose(angle, theta(t), rtol=0, atol=1e-9),
              f"hinge angles {angle}, not theta(t) {theta(t)}")
    else:
        check(False, "no pendulum_out.txt")

    for step, name in enumerate(expected):
        path = work / name
        if not path.exists():
            continue
        t = 0.1 * step
        pixels = read_picture(path, (WIDTH, HEIGHT), png_rgb=True)
        check_reference(name, pixels, references, write_references)

        hinge = near(pixels, (0.0, 1.5), 1)
        check(hinge == {"grey"}, f"{name}: {hinge} at the hinge, not the joint's grey")
        centre = near(pixels, centre_of_mass(t), 1)
        check(centre == {"segment"}, f"{name}: {centre} at the centre of mass, not the ellipsoid's colour")
        below = near(pixels, down_the_rod(t, 0.3), 1)
        check("segment" in below and below <= {"segment", "grey"},
              f"{name}: {below} on the rod below the centre of mass, not the ellipsoid's colour")
        if step >= 2:
            before = near(pixels, centre_of_mass(t - 0.2), 0)
            check(before == {"background"}, f"{name}: {before} where the centre of mass was two steps before")

    finish(f"pendulum recorded: {STEPS} pictures match their references and show the rod where it swings")


if __name__ == "__main__":
    main()
