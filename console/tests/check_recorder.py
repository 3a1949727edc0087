#!/usr/bin/python3
"""Records a turning segment through kivanocon under Xvfb and checks the pictures with PIL and
numpy.

    check_recorder.py <kivanocon> <fixture folder> <work folder>

The fixture (console/tests/data/recorder) holds a fixed frame and a segment that a driver turns
about z, both with their axes drawn, and an orthographic look-at camera (eye (0, 0, 5), FocalHeight
3) whose 320 x 240 recorder writes frame_NNNN.png at every step of a kinematic analysis of 5
steps. Checked:
  - the run writes frame_0000.png to frame_0004.png and nothing more, and leaves Counter 5;
  - every picture is a 320 x 240 RGB PNG whose corners hold the background: the settings'
    (0.9, 0.9, 0.94) x 255, or with SCENE the camera's scene's (0.2, 0.4, 0.6) x 255;
  - picture i shows the segment's triad (the frame drawing's yellow, lit: red and green well above
    blue) at the projected x axis for that step's angle 0.2 + 0.3 i, and not where the other
    steps' x axes lie. The orthographic camera shows FocalHeight 3 over 240 rows: 80 pixels a
    unit about the picture's middle; the probe sits 0.85 along the unit axis (on the arrow, short
    of its head) and looks at the 5 x 5 pixels around it; the steps' probes lie 20 pixels apart
    and away from the fixed frame's grey triad.
  - without a display (DISPLAY unset) the recorder reports once that it has no context, writes
    nothing, leaves Counter 0, and the analysis and the macro's later commands still run (the
    reported error makes the exit status 1).
"""
import math
import pathlib
import re
import shutil
import sys

import numpy as np

from recorded_check_support import check, counter_of, finish, frame_names, frames_in, read_picture, run


def background_bytes(colour):
    # The clear colour in bytes as OpenGL rounds it (to nearest; a half may go either way).
    return np.array([c * 255.0 for c in colour])


def angle_of_step(step):
    return 0.2 + 0.3 * step


def yellow_near(pixels, angle):
    # Window coordinates with the top row first: the picture's middle is (160, 120).
    x = 160.0 + 80.0 * 0.85 * math.cos(angle)
    y = 120.0 - 80.0 * 0.85 * math.sin(angle)
    xi, yi = int(math.floor(x)), int(math.floor(y))
    patch = pixels[yi - 2:yi + 3, xi - 2:xi + 3].reshape(-1, 3)
    return int(np.sum((patch[:, 0] - patch[:, 2] > 60) & (patch[:, 1] - patch[:, 2] > 40)))


def check_series(kivanocon, fixtures, work, name, load, background):
    folder = work / name
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(fixtures, folder)
    macro = folder / "check.kivmcr"
    macro.write_text(load + "\noperation Main.Study.Kinematics\nrun\nprint Main.Camera.Recorder.Counter\n")
    code, output = run(kivanocon, folder, macro.name)
    check(code == 0, f"{name}: kivanocon exited with {code}:\n{output[-2000:]}")
    check(counter_of(output) == 5, f"{name}: Counter {counter_of(output)}, not 5")
    expected = frame_names(5)
    check(frames_in(folder) == expected, f"{name}: files {frames_in(folder)}")
    want = background_bytes(background)
    for file in expected:
        path = folder / file
        if not path.exists():
            continue
        pixels = read_picture(path, (320, 240), f"{name}/{file}", png_rgb=True, dtype=float)
        for y, x in ((0, 0), (0, -1), (-1, 0), (-1, -1)):
            got = pixels[y, x]
            check(np.all(np.abs(got - want) <= 0.51), f"{name}/{file}: corner ({x}, {y}) is {got}, not {want}")
        step = expected.index(file)
        for other in range(5):
            found = yellow_near(pixels, angle_of_step(other))
            if other == step:
                check(found > 0, f"{name}/{file}: no triad at the x axis of angle {angle_of_step(other):.1f}")
            else:
                check(found == 0, f"{name}/{file}: triad colour at step {other}'s x axis")


def check_without_display(kivanocon, fixtures, work):
    folder = work / "nodisplay"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(fixtures, folder)
    code, output = run(kivanocon, folder, "recorder.kivmcr", display=False)
    # The reported error counts as a failed command in the exit status; the run itself goes on.
    check(code == 1, f"without a display: kivanocon exited with {code}, not 1:\n{output[-2000:]}")
    text = "Framebuffer Object graphics context could not be created."
    check(output.count(text) == 1, f"without a display: the context message {output.count(text)} times, not once")
    check(counter_of(output) == 0, f"without a display: Counter {counter_of(output)}, not 0")
    check(frames_in(folder) == [], f"without a display: files {frames_in(folder)}")
    check("4) ...Kinematic analysis completed" in output, "without a display: the analysis did not run to its end")
    # The last step's angle 0.2 + 0.3 * 4 = 1.4, to the kinematic solver's tolerance.
    found = re.search(r"Main\.Hinge\.Pos = \{([-0-9.eE+]+)\};", output)
    check(found is not None and abs(float(found.group(1)) - 1.4) < 1e-6,
          "without a display: the commands after the analysis did not run")


def main():
    kivanocon, fixtures, work = str(pathlib.Path(sys.argv[1]).resolve()), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]) / "recorder"
    work.mkdir(parents=True, exist_ok=True)
    check_series(kivanocon, fixtures, work, "settings", 'load "recorder.kiv"', (0.9, 0.9, 0.94))
    check_series(kivanocon, fixtures, work, "scene", 'load "recorder.kiv" -def SCENE=1', (0.2, 0.4, 0.6))
    check_without_display(kivanocon, fixtures, work)
    finish("recorder: all checks passed")


if __name__ == "__main__":
    main()
