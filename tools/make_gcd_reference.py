#!/usr/bin/python3
"""Writes the expected gait-cycle data file of Kivano's gait-cycle test,
KivStd/tests/data/two_cycles.gcd.

Run by hand (python3 tools/make_gcd_reference.py); the output is committed. The file is computed
independently of Kivano's writer and interpolation: the run of the test (t = i * 0.1 for i = 0 to
20) with the knee angle 10 t (left side only), the hip angle t*t (right side only) and the pelvis
tilt 2 t (both sides); the left cycle 0.25 to 1.25 with the foot off at 0.875, the right cycle
0.75 to 1.75 with the foot off at 1.75; five samples per cycle at accumulated steps, each
interpolated linearly between the recorded steps; the file's integer settings UpdData (1) and
Format (0) and its 2 x 2 constant Scale as constant blocks.
"""

import bisect
import os

TIMES = [i * 0.1 for i in range(21)]
LEFT = (0.25, 1.25)
RIGHT = (0.75, 1.75)
POINTS = 5


def interpolate(x, xs, ys):
    if x <= xs[0]:
        return ys[0]
    if x >= xs[-1]:
        return ys[-1]
    j = bisect.bisect_right(xs, x) - 1
    return ys[j] + (x - xs[j]) * (ys[j + 1] - ys[j]) / (xs[j + 1] - xs[j])


def samples(start, end):
    times, t, step = [], start, (end - start) / (POINTS - 1)
    for _ in range(POINTS):
        times.append(t)
        t += step
    return times


def main():
    lines = ["#!ZUZ-2.0 GCD KIVANO 4.1.1", "!UpdData", "1 ", "!Format", "0 ", "!Scale-2-2",
             " ".join("%.15f" % v for v in (0.5, 1.0, 1.5, 2.0)) + " ",
             "!LeftFootOff", "%.15f" % ((0.875 - 0.25) / (1.25 - 0.25) * 100),
             "!RightFootOff", "%.15f" % ((1.75 - 0.75) / (1.75 - 0.75) * 100)]

    def column(name, f, sides=("Left", "Right")):
        values = [f(t) for t in TIMES]
        for side, (start, end) in (("Left", LEFT), ("Right", RIGHT)):
            if side not in sides:
                continue
            lines.append("!" + side + name.replace(side, "").replace(".", ""))
            lines.extend("%.15f " % interpolate(s, TIMES, values) for s in samples(start, end))

    column("Main.Study.t", lambda t: t)
    column("Main.Study.Gait.Right.HipAngle", lambda t: t * t, ("Right",))
    column("Main.Study.Gait.Left.KneeAngle", lambda t: 10 * t, ("Left",))
    column("Main.Model.PelvisTilt", lambda t: 2 * t)
    path = os.path.join(os.path.dirname(__file__), "..", "KivStd", "tests", "data", "two_cycles.gcd")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
