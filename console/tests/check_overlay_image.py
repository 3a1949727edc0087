#!/usr/bin/python3
"""Records an overlay image through kivanocon under Xvfb and checks the pictures with PIL and
numpy.

    check_overlay_image.py <kivanocon> <fixture folder> <work folder>

The fixture (console/tests/data/overlay_image) holds a model without any drawing in the model
but one KivDrawOverlayImage, and a camera with two recorders: "large" (1000 x 600) and "small"
(500 x 300, the same view resized). Before each run this script writes with PIL halves.png, a
400 x 200 PNG whose left half is red and right half blue, and broken.png, which is no picture.
Each run records 2 steps. Checked, per case and recorder, at pixels counted from the picture's
bottom-left corner (the viewport's own coordinates):
  - the image, and the background where it is not, at probes well inside each area (10 pixels
    from an edge in the large picture, 5 in the small one): an image pixel there samples only
    texels of its half's colour, so it has that colour to the byte's rounding;
  - origin bottom left, width 0.5, automatic aspect: 500 x 250 pixels in the large picture,
    250 x 125 in the small one;
  - origin centre at (0.5, 0.5): the image centred in both pictures;
  - pixel position and size (origin top right at (400, 250), 200 x 50): the same pixels in both;
  - an unreadable file: a white rectangle of aspect ratio 1 (500 x 500, and 250 x 250).
"""
import pathlib
import shutil
import sys

import numpy as np
from PIL import Image

from recorded_check_support import check, finish, read_picture, run

RED = (255, 0, 0)
BLUE = (0, 0, 255)
WHITE = (255, 255, 255)
# The settings' clear colour (0.9, 0.9, 0.94) in bytes.
BACKGROUND = (229.5, 229.5, 239.7)
SIZES = {"large": (1000, 600), "small": (500, 300)}


def write_images(folder):
    image = Image.new("RGB", (400, 200), BLUE)
    image.paste(RED, (0, 0, 200, 200))
    image.save(folder / "halves.png")
    (folder / "broken.png").write_bytes(b"this is no picture\n")


def probes(case, recorder):
    """(x, y from the bottom, expected colour) of a case in a recorder's picture."""
    w, h = SIZES[recorder]
    k = w / 1000.0  # the small picture is the large one halved
    e = 10 * k      # the probes' distance from an edge
    if case == "default":
        return [(e, e, RED), (500 * k - e, 250 * k - e, BLUE), (500 * k + e, 250 * k + e, BACKGROUND),
                (500 * k + e, e, BACKGROUND), (e, 250 * k + e, BACKGROUND)]
    if case == "centre":
        left, right, bottom, top = w / 2 - 250 * k, w / 2 + 250 * k, h / 2 - 125 * k, h / 2 + 125 * k
        return [(left + e, bottom + e, RED), (right - e, top - e, BLUE), (left - e, h / 2, BACKGROUND),
                (right + e, h / 2, BACKGROUND), (w / 2, bottom - e, BACKGROUND), (w / 2, top + e, BACKGROUND)]
    if case == "pixels":
        return [(210, 210, RED), (390, 240, BLUE), (410, 240, BACKGROUND), (300, 260, BACKGROUND),
                (190, 225, BACKGROUND), (300, 190, BACKGROUND)]
    if case == "broken":
        return [(e, e, WHITE), (500 * k - e, 500 * k - e if 500 * k < h else h - e, WHITE),
                (500 * k + e, e, BACKGROUND)] + ([(e, 500 * k + e, BACKGROUND)] if 500 * k + e < h else [])
    raise ValueError(case)


def check_case(kivanocon, fixtures, work, case, load):
    folder = work / case
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(fixtures, folder)
    write_images(folder)
    macro = folder / "check.kivmcr"
    macro.write_text(load + "\noperation Main.Study.Kinematics\nrun\n"
                     "print Main.Camera.Large.Counter\nprint Main.Camera.Small.Counter\n")
    code, output = run(kivanocon, folder, macro.name)
    check(code == 0, f"{case}: kivanocon exited with {code}:\n{output[-2000:]}")
    for recorder, (w, h) in SIZES.items():
        for step in range(2):
            path = folder / f"{recorder}_{step:04d}.png"
            if not path.exists():
                check(False, f"{case}: {path.name} was not written:\n{output[-2000:]}")
                continue
            pixels = read_picture(path, (w, h), f"{case}/{path.name}", dtype=float)
            for x, y, want in probes(case, recorder):
                xi, yi = int(x), int(y)
                got = pixels[h - 1 - yi, xi]
                # Bytes of a colour the pipeline carries in floating point: one unit of rounding.
                check(np.all(np.abs(got - np.array(want)) <= 1.0),
                      f"{case}/{path.name}: pixel ({xi}, {yi}) from the bottom left is {got}, not {want}")


def main():
    kivanocon = str(pathlib.Path(sys.argv[1]).resolve())
    fixtures = pathlib.Path(sys.argv[2])
    work = pathlib.Path(sys.argv[3]) / "overlay_image"
    work.mkdir(parents=True, exist_ok=True)
    check_case(kivanocon, fixtures, work, "default", 'load "overlay.kiv"')
    check_case(kivanocon, fixtures, work, "centre", 'load "overlay.kiv" -def CENTRE=1')
    check_case(kivanocon, fixtures, work, "pixels", 'load "overlay.kiv" -def PIXELS=1')
    check_case(kivanocon, fixtures, work, "broken", 'load "overlay.kiv" -def BROKEN=1')
    finish("overlay image: all checks passed")


if __name__ == "__main__":
    main()
