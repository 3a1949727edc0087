#!/usr/bin/env python3
"""Checks the pictures a model view exported (snapshots, image series) with PIL and numpy, from a
list of expectations, one a line (pixel rows counted from the top):

  image <path> <width> <height> <mode> <format>   the file and what PIL reads of it
  pixel <x> <y> <r> <g> <b> <tolerance>           the colour of the last image's pixel
  background <x> <y>                              the views' background, (230, 230, 240)
  rod <x> <y>                                     the rod's colour within one pixel of the point
  alpha <x> <y> <a>                               the alpha of the last image's pixel
  count <folder> <pattern> <n>                    glob(pattern) in the folder finds n names

Exits 1 with the failed expectations listed."""
import glob
import os
import sys

import numpy as np
from PIL import Image


def rod_coloured(p):
    """Red and green stand above blue in the rod's lit colour; the background has blue highest."""
    r, g, b = (int(v) for v in p[:3])
    return r > b + 20 and g > b + 20


def main():
    failures = []
    pixels = None
    with open(sys.argv[1], encoding="utf-8") as checks:
        lines = [line.split() for line in checks if line.strip()]
    for words in lines:
        kind = words[0]
        if kind == "image":
            path, width, height, mode, fmt = words[1], int(words[2]), int(words[3]), words[4], words[5]
            if not os.path.isfile(path):
                failures.append(f"{path}: no file")
                pixels = None
                continue
            with Image.open(path) as image:
                if image.size != (width, height):
                    failures.append(f"{path}: size {image.size}, expected {(width, height)}")
                if image.mode != mode:
                    failures.append(f"{path}: mode {image.mode}, expected {mode}")
                if image.format != fmt:
                    failures.append(f"{path}: format {image.format}, expected {fmt}")
                pixels = np.asarray(image.convert("RGBA" if image.mode == "RGBA" else "RGB"))
        elif pixels is None and kind in ("pixel", "background", "rod", "alpha"):
            failures.append(f"{' '.join(words)}: no image")
        elif kind == "pixel":
            x, y, tolerance = int(words[1]), int(words[2]), int(words[6])
            expected = np.array([int(v) for v in words[3:6]])
            got = pixels[y, x, :3].astype(int)
            if np.max(np.abs(got - expected)) > tolerance:
                failures.append(f"pixel {x},{y}: {got.tolist()}, expected {expected.tolist()}")
        elif kind == "background":
            x, y = int(words[1]), int(words[2])
            if pixels[y, x, :3].tolist() != [230, 230, 240]:
                failures.append(f"background {x},{y}: {pixels[y, x, :3].tolist()}")
        elif kind == "rod":
            x, y = int(words[1]), int(words[2])
            window = pixels[max(0, y - 1):y + 2, max(0, x - 1):x + 2].reshape(-1, pixels.shape[2])
            if not any(rod_coloured(p) for p in window):
                failures.append(f"rod {x},{y}: {window[:, :3].tolist()}")
        elif kind == "alpha":
            x, y, a = int(words[1]), int(words[2]), int(words[3])
            if pixels.shape[2] < 4 or int(pixels[y, x, 3]) != a:
                failures.append(f"alpha {x},{y}: {pixels[y, x].tolist()}, expected alpha {a}")
        elif kind == "count":
            folder, pattern, n = words[1], words[2], int(words[3])
            found = len(glob.glob(os.path.join(glob.escape(folder), pattern)))
            if found != n:
                failures.append(f"count {pattern}: {found}, expected {n}")
        else:
            failures.append(f"unknown expectation {kind}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
