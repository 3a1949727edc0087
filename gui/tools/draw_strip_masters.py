#!/usr/bin/env python3
"""Draws the masters of the desktop's image strips as XPM text into gui/data/strips/.

Each list's master is its strip at 96 dots per inch: a row of square cells (16 x 13 for the tree
strips) with one small picture each. Toolbar strips have a transparent background; the tree strips
have a magenta one, the colour the trees treat as transparent. The nine scaled variants of each
master are made at build time by ScaleImageStrips. Run again after changing a drawing.

  gui/tools/draw_strip_masters.py [output folder]
"""

import os
import sys

# (list, first resource id, width, height, cell width, tree strip)
LISTS = [
    (1, 10101, 96, 16, 16, False),
    (2, 10201, 80, 16, 16, False),
    (3, 10301, 360, 24, 24, False),
    (4, 10401, 80, 16, 16, False),
    (5, 10501, 504, 24, 24, False),
    (6, 10601, 112, 13, 16, True),
    (7, 10701, 72, 24, 24, False),
    (8, 10801, 224, 13, 16, True),
    (9, 10901, 192, 13, 16, True),
    (10, 11001, 288, 13, 16, True),
    (11, 11011, 1056, 13, 16, True),
    (12, 20001, 144, 16, 16, False),
    # The main toolbar's strip: its fifteen buttons.
    (13, 11201, 240, 16, 16, False),
]

PALETTE = {
    "a": "#1F5FA8",
    "b": "#2E8B57",
    "c": "#C0392B",
    "d": "#D68910",
    "e": "#7D3C98",
    "f": "#117A65",
    "k": "#202020",
    "w": "#FFFFFF",
    "g": "#A0A0A0",
}
INKS = "abcdef"
SHAPES = ("disc", "box", "triangle", "diamond", "bars", "cross", "ring", "arrow")


def inside(shape, x, y, w, h):
    """Whether the cell point (x, y) belongs to the shape drawn in a w x h cell."""
    cx, cy = (w - 1) / 2, (h - 1) / 2
    rx, ry = w / 2 - 1.5, h / 2 - 1.5
    u, v = (x - cx) / rx, (y - cy) / ry
    if shape == "disc":
        return u * u + v * v <= 1.0
    if shape == "ring":
        return 0.45 <= u * u + v * v <= 1.0
    if shape == "box":
        return abs(u) <= 0.8 and abs(v) <= 0.8
    if shape == "triangle":
        return -0.9 <= v <= 0.9 and abs(u) <= (v + 0.9) / 1.8
    if shape == "diamond":
        return abs(u) + abs(v) <= 1.0
    if shape == "bars":
        return abs(v) <= 0.9 and int((u + 1) * 2.5) % 2 == 0 and abs(u) <= 0.9
    if shape == "cross":
        return (abs(u) <= 0.25 and abs(v) <= 0.9) or (abs(v) <= 0.25 and abs(u) <= 0.9)
    if shape == "arrow":
        return (abs(v) <= 0.3 and -0.9 <= u <= 0.2) or (u > 0.2 and abs(v) <= (0.9 - u) * 1.3)
    return False


def draw(list_no, width, height, cell, tree):
    background = "m" if tree else " "
    rows = [[background] * width for _ in range(height)]
    for index in range(width // cell):
        icon, variant = (index // 3, index % 3) if list_no == 11 else (index, 0)
        shape = SHAPES[(icon + list_no) % len(SHAPES)]
        ink = INKS[(icon * 5 + list_no) % len(INKS)]
        if variant == 1:
            ink = "g"
        for y in range(height):
            for x in range(cell):
                if inside(shape, x, y, cell, height):
                    rows[y][index * cell + x] = ink
        if variant == 2:
            for y in range(height - 5, height - 1):
                for x in range(cell - 5, cell - 1):
                    rows[y][index * cell + x] = "k" if y in (height - 5, height - 2) or x in (cell - 5, cell - 2) else "w"
    return rows


def write_xpm(path, name, rows, tree):
    colours = dict(PALETTE)
    colours["m" if tree else " "] = "#FF00FF" if tree else "None"
    used = sorted({ch for row in rows for ch in row})
    lines = ["/* XPM */", "static const char *%s[] = {" % name,
             '"%d %d %d 1",' % (len(rows[0]), len(rows), len(used))]
    lines += ['"%s c %s",' % (ch, colours[ch]) for ch in used]
    lines += ['"%s",' % "".join(row) for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "strips")
    os.makedirs(folder, exist_ok=True)
    for list_no, first_id, width, height, cell, tree in LISTS:
        rows = draw(list_no, width, height, cell, tree)
        write_xpm(os.path.join(folder, "%d.xpm" % first_id), "strip_%d" % first_id, rows, tree)


if __name__ == "__main__":
    main()
