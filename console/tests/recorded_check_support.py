"""What the checks of pictures recorded through kivanocon under Xvfb share: running a macro,
the recorder's counter and files, reading pictures, comparing them with references, and finding
the scene's colours by hue at projected points."""

import colorsys
import math
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

# Reference comparison: a pixel differs when a channel differs by more than 16; at most 0.5 % may.
CHANNEL_TOLERANCE = 16
DIFFERING_SHARE = 0.005
# A pixel of a lower saturation than this counts as grey whatever its hue.
GREY_SATURATION = 0.2
WRITE_REFERENCES = "--write-references"
# Runs a program under an X server of its own, side by side with other tests' servers.
XVFB_TEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "xvfb-test")

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def finish(success):
    """Prints the failures and exits with 1 if there are any; prints `success` otherwise."""
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(success)


def run(kivanocon, folder, macro, display=True):
    """Runs kivanocon on a macro in a folder, under Xvfb or with DISPLAY unset: (exit status, output)."""
    env = dict(os.environ)
    command = [kivanocon, macro]
    if display:
        command = [XVFB_TEST] + command
    else:
        env.pop("DISPLAY", None)
    result = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True, timeout=600)
    return result.returncode, result.stdout + result.stderr


def counter_of(output):
    """The last value of Main.Camera.Recorder.Counter the macro printed, or None."""
    found = re.findall(r"Main\.Camera\.Recorder\.Counter = (-?\d+);", output)
    return int(found[-1]) if found else None


def frame_names(steps):
    return [f"frame_{i:04d}.png" for i in range(steps)]


def frames_in(folder):
    return sorted(p.name for p in folder.glob("frame_*.png"))


def check_recorded_run(kivanocon, folder, macro, steps, label="", no_errors=False):
    """Runs a macro that records `steps` pictures and checks the exit status, the counter and the
    files written; returns the run's output. `label` starts every failure's text."""
    code, output = run(kivanocon, folder, macro)
    check(code == 0 and not (no_errors and "ERROR" in output),
          f"{label}kivanocon exited with {code}:\n{output[-2000:]}")
    counter = counter_of(output)
    check(counter == steps, f"{label}Counter {counter}, not {steps}")
    check(frames_in(folder) == frame_names(steps), f"{label}files {frames_in(folder)}")
    return output


def record_fixture(kivanocon, fixtures, work, steps, no_errors=False):
    """Copies a fixture folder (but its references) to `work` and runs its record.kivmcr there."""
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(fixtures, work, ignore=shutil.ignore_patterns("reference"))
    return check_recorded_run(kivanocon, work, "record.kivmcr", steps, no_errors=no_errors)


def check_copy(example, copy):
    """The copy of an example holds every line of it in its order (it only adds lines)."""
    lines = iter(copy.read_text().splitlines())
    missing = [line for line in example.read_text().splitlines() if not any(line == other for other in lines)]
    check(not missing, f"the copy lacks the example's lines (or has them in another order): {missing[:3]}")


def read_picture(path, size, label=None, png_rgb=False, dtype=int):
    """The pixels of a picture, bytes as `dtype`, rows from the top; checks its size, and with
    `png_rgb` that it is an RGB PNG. Failures start with `label` (the file's name by default)."""
    label = label or path.name
    with Image.open(path) as image:
        if png_rgb:
            check(image.format == "PNG", f"{label}: format {image.format}")
            check(image.mode == "RGB", f"{label}: mode {image.mode} (no alpha channel)")
        check(image.size == size, f"{label}: size {image.size}")
        return np.asarray(image.convert("RGB"), dtype=dtype)


def check_reference(name, pixels, references, write_references):
    """Compares a picture with references/name, written from it first with --write-references."""
    if write_references:
        references.mkdir(exist_ok=True)
        Image.fromarray(pixels.astype(np.uint8)).save(references / name, optimize=True)
    with Image.open(references / name) as image:
        reference = np.asarray(image.convert("RGB"), dtype=int)
    if reference.shape == pixels.shape:
        differing = np.mean(np.any(np.abs(pixels - reference) > CHANNEL_TOLERANCE, axis=2))
        check(differing <= DIFFERING_SHARE, f"{name}: {100 * differing:.2f} % of the pixels differ from the reference")
    else:
        check(False, f"{name}: shape {pixels.shape}, reference {reference.shape}")


class Projection:
    """An orthographic camera looking along -z (or a plane shown like it): `pixels_per_unit`
    about the picture's middle, which shows `centre`."""

    def __init__(self, width, height, pixels_per_unit, centre):
        self.width, self.height = width, height
        self.pixels_per_unit = pixels_per_unit
        self.centre = centre

    def window(self, point):
        """The pixel (column, row from the top) that shows a point (its first two coordinates)."""
        x = self.width / 2 + self.pixels_per_unit * (point[0] - self.centre[0])
        y = self.height / 2 - self.pixels_per_unit * (point[1] - self.centre[1])
        return int(math.floor(x)), int(math.floor(y))


def classify(pixel, colours):
    """The name of the colour nearest in hue to a pixel of bytes, or "grey"."""
    hue, saturation, _ = colorsys.rgb_to_hsv(*(np.asarray(pixel, dtype=float) / 255.0))
    if saturation < GREY_SATURATION:
        return "grey"

    def distance(name):
        d = abs(hue - colorsys.rgb_to_hsv(*colours[name])[0])
        return min(d, 1.0 - d)

    return min(colours, key=distance)


def classes_near(pixels, projection, point, radius, colours):
    """The classes of the (2 radius + 1)^2 pixels about the one that shows a point."""
    x, y = projection.window(point)
    return {classify(pixels[row, column], colours) for row in range(y - radius, y + radius + 1)
            for column in range(x - radius, x + radius + 1)}
