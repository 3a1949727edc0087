#!/usr/bin/python3
"""Records the muscle-driven arm's inverse dynamics through kivanocon under Xvfb and checks the
pictures with PIL and numpy.

    check_arm_recorded.py <kivanocon> <examples folder> <fixture folder> <work folder>
    check_arm_recorded.py <kivanocon> <examples folder> <fixture folder> <work folder> --write-references

The fixture (console/tests/data/arm_recorded) holds a copy of examples/arm/muscles.kiv with the
example's drawings (the arm's axes and inertia ellipsoid, the hinge, the two muscles), recruited
by the quadratic criterion at the 5 time points 0, 0.2, ..., 0.8, with lines added: a third
via-point muscle from the ground's Origin3 (0.25, 1, 0) over the arm's node Via3 (0.04, 0.15, 0)
to Insertion3 (0, 0, 0) (in the arm's axes about its centre of mass), whose two-element model
(tendon length Lt0 0.1) gives it tendons and whose shown "viewMuscle" is coloured by activity
(ColorScale 1) from RGBColorScale (0.1, 0.8, 0.6) at activity 0 to RGB (0.1, 0.3, 0.9) at
activity 1; a load of 80 N down at the hand; the elbow reaction's "viewForce" shown; a polyline
through three frames along the arm, a vector up from Origin2 and a dimension line with DirAxis x
(magenta, kept clear of the probes; the polyline runs from the first insertion to the hand); ten green markers at (-0.03, 0.635 + 0.028 k). An orthographic
look-at camera (eye (0.2, 0.87, 5) looking along -z, FocalHeight 0.5) on a light yellow background
records 640 x 640 pictures frame_NNNN.png at the 5 steps. Checked:
  - the copy holds every line of the example in the example's order (it only adds lines);
  - the run writes frame_0000.png to frame_0004.png and nothing more, and leaves Counter 5;
  - the hinge angle of the output file (arm_recorded_out.txt, and arm_recorded_muscle3.txt for the
    third muscle) follows the driver, theta(t) = 0.3 + 0.5 t + 0.6 t^2, and
    the third muscle's length Lmt equals the length of the path through its three points, so the
    points the probes use are the ones the run drew;
  - every picture is a 640 x 640 RGB PNG that matches its reference (reference/frame_NNNN.png,
    looked at by eye when it was written): at most 0.5 % of the pixels differ by more than 16 in
    a channel;
  - each probe pixel is classified by the nearest of the scene's colours in hue (a pixel of
    saturation below 0.2 counts as grey: the force arrows' dark bodies and every white
    highlight). The colours: the background, the tendon colour (0.70703125, 0.40234375,
    0.40234375) (the reaction's arrow tips share its hue, far from the tendon probes), the
    magenta of the annotations, the markers' green, and the belly colour of the step,
    RGB + (1 - activity) (RGBColorScale - RGB) with the activity from the output file, against
    the belly colours of activities 0 and 1 as rivals. The probes:
      - the tendon colour at the three pixels 0.015, 0.025 and 0.035 along the path from the
        projected origin (the tendon reaches Lt/2 - 0.1 min(Lt/2, Lm) > 0.04 along, and is
        0.0025 wide: 3.2 pixels at 1280 pixels a unit, so the pixel at its centre line is
        covered);
      - the belly colour of the step over the 3 x 3 pixels at the projected middle of the path
        (the belly's widest place, 2 sqrt(F0 / (MaxStress pi)) = 0.023 wide: 29 pixels), and at
        its middle pixel the hue of that colour within 2 degrees (the steps' activities lie 4 to
        8 degrees apart). Where one of the example's two muscles crosses the middle (their
        straight paths, bellies at most 2 sqrt(F0 / (MaxStress pi)) wide with the default
        MaxStress 250000), the probe moves along the path to the point nearest the middle, within
        15 % of the path's length, that lies clear of both bellies by 0.003;
      - grey (an arrow's body) over the 3 x 3 pixels 0.015 from the projected elbow along the
        reaction force Fout (x and y, global) of the output file and 0.015 against it (the
        reaction is drawn at both of its frames, one arrow each way; an arrow is at least
        0.2 x 0.25 of the view's width 0.5 long: 0.025), and the background 0.015 from the elbow
        across the force on both sides;
      - the markers' green, with at most the grey of their highlight, over the 3 x 3 pixels at
        each of the ten projected points, and the background half-way between two markers.
The example's drawings are sized for the close view in the copy (the arm's axes 0.1 long, its
ellipsoid at half scale, the hinge 0.006 across), so that the elbow's probes see the reaction's
arrows and the background around them.
The orthographic camera shows FocalHeight 0.5 over 640 rows: 1280 pixels a unit about the
picture's middle (320, 320), which shows (0.2, 0.87).

With --write-references the pictures of the run are copied into the fixture's reference folder
(look at them before committing them); the probes are still checked.
"""
import colorsys
import math
import pathlib
import sys

import numpy as np

from kivano_text_output import read_text_output
from recorded_check_support import (WRITE_REFERENCES, Projection, check, check_copy, check_reference, classes_near,
                                    finish, frame_names, read_picture, record_fixture)

STEPS = 5
TIMES = 0.2 * np.arange(STEPS)
WIDTH, HEIGHT = 640, 640
PROJECTION = Projection(WIDTH, HEIGHT, 1280.0, (0.2, 0.87))
THETA0, OMEGA0, ALPHA = 0.3, 0.5, 1.2
ELBOW = (0.0, 1.0)
ORIGIN3 = (0.25, 1.0)
# Arm nodes in the arm's axes about its centre of mass, 0.3 below the elbow along the arm.
VIA3 = (0.04, 0.15)
INSERTION3 = (0.0, 0.0)
MARKERS = [(-0.03, 0.635 + 0.028 * k) for k in range(10)]
MUSCLE_RGB = np.array([0.1, 0.3, 0.9])
MUSCLE_SCALE_RGB = np.array([0.1, 0.8, 0.6])
COLOURS = {
    "background": (0.95, 0.9, 0.55),
    "tendon": (0.70703125, 0.40234375, 0.40234375),
    "annotation": (0.8, 0.2, 0.6),
    "marker": (0.2, 0.7, 0.1),
    "belly at activity 0": tuple(MUSCLE_SCALE_RGB),
    "belly at activity 1": tuple(MUSCLE_RGB),
}
# The example's two muscles: origin, insertion in the arm's axes about its centre of mass, and
# strength; their bellies are at most 2 sqrt(F0 / (MaxStress pi)) wide.
EXAMPLE_MUSCLES = [((0.1, 1.0), (0.0, 0.1), 400.0), ((0.15, 1.0), (0.0, -0.1), 200.0)]
MAX_STRESS = 250000.0
BELLY_CLEARANCE = 0.003
# Along the tendon from the origin, and from the elbow along and across the reaction.
TENDON_PROBES = (0.015, 0.025, 0.035)
# Lighting scales the belly colour and adds white, which keeps its hue; a byte of a channel that
# spans some 150 levels moves the hue by 0.4 degrees, and the blend and lighting round a few times.
BELLY_HUE_TOLERANCE = 2.0
ARROW_PROBE = 0.015

def theta(t):
    return THETA0 + OMEGA0 * t + 0.5 * ALPHA * t * t


def on_arm(angle, local):
    """A point given in the arm's axes about its centre of mass, in global x and y."""
    c, s = math.cos(angle), math.sin(angle)
    centre = (0.3 * s, 1.0 - 0.3 * c)
    return np.array([centre[0] + c * local[0] - s * local[1], centre[1] + s * local[0] + c * local[1]])


def muscle_path(angle):
    return [np.array(ORIGIN3), on_arm(angle, VIA3), on_arm(angle, INSERTION3)]


def along_path(path, arc):
    """The point at arc length `arc` along the polyline."""
    for a, b in zip(path, path[1:]):
        length = float(np.linalg.norm(b - a))
        if arc <= length:
            return a + (b - a) * (arc / length)
        arc -= length
    return path[-1]


def path_length(path):
    return sum(float(np.linalg.norm(b - a)) for a, b in zip(path, path[1:]))


def distance_to_segment(point, a, b):
    along = np.clip(np.dot(point - a, b - a) / np.dot(b - a, b - a), 0.0, 1.0)
    return float(np.linalg.norm(point - (a + along * (b - a))))


def belly_probe(angle, path):
    """The point of the path nearest its middle, within 15 % of its length, that lies clear of the
    example's muscles' bellies; None when there is none."""
    length = path_length(path)
    for offset in sorted(np.linspace(-0.15, 0.15, 31), key=abs):
        point = along_path(path, (0.5 + offset) * length)
        if all(distance_to_segment(point, np.array(origin), on_arm(angle, insertion))
               > math.sqrt(f0 / (MAX_STRESS * math.pi)) + BELLY_CLEARANCE
               for origin, insertion, f0 in EXAMPLE_MUSCLES):
            return point
    return None


def near(pixels, point, radius, colours):
    return classes_near(pixels, PROJECTION, point, radius, colours)


def check_picture(name, pixels, angle, activity, reaction):
    colours = dict(COLOURS)
    colours["belly"] = tuple(MUSCLE_RGB + (1.0 - activity) * (MUSCLE_SCALE_RGB - MUSCLE_RGB))
    path = muscle_path(angle)
    for arc in TENDON_PROBES:
        found = near(pixels, along_path(path, arc), 0, colours)
        check(found == {"tendon"}, f"{name}: {found} {arc} along the muscle from its origin, not the tendon colour")
    centre = belly_probe(angle, path)
    check(centre is not None, f"{name}: the example's muscles cover the middle of the third muscle's path")
    if centre is not None:
        middle = near(pixels, centre, 1, colours)
        check(middle == {"belly"}, f"{name}: {middle} at the middle of the muscle's path, not the belly colour "
                                   f"{colours['belly']} of activity {activity:.4f}")
        column, row = PROJECTION.window(centre)
        hue = colorsys.rgb_to_hsv(*(pixels[row, column] / 255.0))[0]
        wanted = colorsys.rgb_to_hsv(*colours["belly"])[0]
        check(abs(hue - wanted) * 360.0 <= BELLY_HUE_TOLERANCE,
              f"{name}: hue {360 * hue:.1f} at the middle of the muscle's path, not {360 * wanted:.1f}")
    direction = reaction / np.linalg.norm(reaction)
    across = np.array([-direction[1], direction[0]])
    elbow = np.array(ELBOW)
    for sign in (1.0, -1.0):
        body = near(pixels, elbow + sign * ARROW_PROBE * direction, 1, colours)
        check(body == {"grey"}, f"{name}: {body} {sign * ARROW_PROBE} from the elbow along the reaction "
                                f"{reaction}, not an arrow's body")
        aside = near(pixels, elbow + sign * ARROW_PROBE * across, 0, colours)
        check(aside == {"background"}, f"{name}: {aside} {ARROW_PROBE} from the elbow across the reaction")
    for k, point in enumerate(MARKERS):
        marker = near(pixels, point, 1, colours)
        check("marker" in marker and marker <= {"marker", "grey"}, f"{name}: {marker} at marker {k}")
    between = near(pixels, (MARKERS[0][0], MARKERS[0][1] + 0.014), 0, colours)
    check(between == {"background"}, f"{name}: {between} between markers 0 and 1")


def main():
    kivanocon = str(pathlib.Path(sys.argv[1]).resolve())
    examples, fixtures = pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    work = pathlib.Path(sys.argv[4]) / "arm_recorded"
    write_references = WRITE_REFERENCES in sys.argv[5:]
    references = fixtures / "reference"

    check_copy(examples / "arm" / "muscles.kiv", fixtures / "arm_recorded.kiv")
    record_fixture(kivanocon, fixtures, work, STEPS, no_errors=True)
    expected = frame_names(STEPS)

    text = {}
    for file in ("arm_recorded_out.txt", "arm_recorded_muscle3.txt"):
        check((work / file).exists(), f"no {file}")
        if (work / file).exists():
            text.update(read_text_output(work / file))
    needed = ["Main.Study.t", "Main.Hinge.Pos", "Main.Hinge.Constraints.Reaction.Fout[0]",
              "Main.Hinge.Constraints.Reaction.Fout[1]", "Main.Muscle3.Activity", "Main.Muscle3.Lt", "Main.Muscle3.Lmt"]
    complete = all(name in text and len(text[name]) == STEPS for name in needed)
    check(complete, f"the output files lack {[name for name in needed if name not in text]} or hold another "
                    f"count of steps")
    if complete:
        t, angle = text["Main.Study.t"], text["Main.Hinge.Pos"]
        check(len(t) == STEPS and np.allclose(t, TIMES, rtol=0, atol=1e-12), f"time points {t}")
        # The solver's tolerance 1e-12, and the output file's 15 digits.
        check(len(t) == STEPS and np.allclose(angle, theta(t), rtol=0, atol=1e-9),
              f"hinge angles {angle}, not theta(t) {theta(t)}")
        lengths = [path_length(muscle_path(a)) for a in angle]
        check(np.allclose(text["Main.Muscle3.Lmt"], lengths, rtol=0, atol=1e-9),
              f"Muscle3's Lmt {text['Main.Muscle3.Lmt']}, not its path's length {lengths}")
        activity = text["Main.Muscle3.Activity"]
        # The probes tell the belly colour from those of activities 0 and 1 only away from both.
        check(np.all((activity > 0.1) & (activity < 0.9)), f"Muscle3's activities {activity} too near 0 or 1")
        tendon = text["Main.Muscle3.Lt"]
        check(np.all(0.5 * tendon - 0.1 * np.minimum(0.5 * tendon, text["Main.Muscle3.Lmt"] - tendon)
                     > max(TENDON_PROBES)), f"Muscle3's tendon lengths {tendon} end before the probes")

    for step, name in enumerate(expected):
        path = work / name
        if not path.exists() or not complete:
            continue
        pixels = read_picture(path, (WIDTH, HEIGHT), png_rgb=True)
        check_reference(name, pixels, references, write_references)
        reaction = np.array([text["Main.Hinge.Constraints.Reaction.Fout[0]"][step],
                             text["Main.Hinge.Constraints.Reaction.Fout[1]"][step]])
        check_picture(name, pixels, text["Main.Hinge.Pos"][step], text["Main.Muscle3.Activity"][step], reaction)

    finish(f"arm recorded: {STEPS} pictures match their references and show the muscle, the reaction and the markers "
           "where the run puts them")


if __name__ == "__main__":
    main()
