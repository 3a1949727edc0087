#!/usr/bin/python3
"""Loads STL surfaces through kivanocon with surface files dated by `touch -d` and checks which file
each name loads, the conversion and upgrade log lines and the messages. A converted file is reused
only when it was converted from the STL file as it is now, whatever the dates; a broken STL file
stops the load with its name and reason, and no converted file is written from it.

    check_surface_files.py <kivanocon> <work folder>

Each case writes its files in a fresh folder, dates them with touch -d, loads a model whose fixed
frame holds the STL surface S and prints V = S.GetVertices(...) of the fourth merged vertex (the
tetrahedron's top corner).
"""
import pathlib
import re
import shutil
import struct
import subprocess
import sys

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def facet(*corners):
    return ("  facet normal 0 0 0\n    outer loop\n" +
            "".join("      vertex %.17g %.17g %.17g\n" % c for c in corners) + "    endloop\n  endfacet\n")


def tetra(top=1.0):
    """The closed tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,top) with outward facets."""
    o, x, y, z = (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, top)
    return "solid t\n" + facet(o, y, x) + facet(o, x, z) + facet(o, z, y) + facet(x, y, z) + "endsolid t\n"


def touch(path, when):
    subprocess.run(["touch", "-d", when, str(path)], check=True)


def run(kivanocon, case, name):
    (case / "model.kiv").write_text(
        "Main = {\n  KivFloat V = Main.F.S.GetVertices({3});\n"
        "  KivFixedRefFrame F = { KivSurfSTL S = { FileName = \"%s\"; }; };\n};\n" % name)
    (case / "run.kivmcr").write_text('load "model.kiv"\nprint Main.V\n')
    result = subprocess.run([kivanocon, str(case / "run.kivmcr")], capture_output=True, text=True, cwd=case)
    return result.stdout + result.stderr


def top_of(out):
    match = re.search(r"Main\.V = \{\{(.*?)\}\};", out, re.S)
    return None if match is None else [float(v) for v in match.group(1).split(",")]


CONVERTING = "Converting STL file '"
UPGRADING = "Converting KIVSURF file to newer format/extension. File '"
DEPRECATED = ("The version of this kivsurf file is not the newest version. The kivsurf file can be updated to the "
              "newest version by specifying the kivsurf file without a file extension")


def main():
    kivanocon, folder = sys.argv[1], pathlib.Path(sys.argv[2]) / "surface_files"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    # A KIVSURF file of the tetrahedron of height 1 (top 1.00002 for the stale case), made by a
    # first conversion.
    converted = {}
    for top in (1.0, 1.00002):
        case = folder / ("source%g" % top)
        case.mkdir()
        (case / "bone.stl").write_text(tetra(top))
        run(kivanocon, case, "bone.stl")
        converted[top] = case / "bone.kivsurf3"
        check(converted[top].is_file(), "no conversion of the tetrahedron of top %g" % top)
    if failures:
        return

    # (name, the STL's top or None, {file: (source top, date)}, converts, upgrades, warns, error, top loaded)
    cases = [
        ("stl alone", "bone.stl", 1.0, {}, True, False, False, None, 1.0),
        ("older matching kivsurf3", "bone", 1.0, {"bone.kivsurf3": (1.0, "2 minutes ago")}, False, False, False,
         None, 1.0),
        ("older kivsurf3 a vertex 2e-5 off", "bone", 1.0, {"bone.kivsurf3": (1.00002, "2 minutes ago")}, True,
         False, False, None, 1.0),
        ("newer kivsurf3 differing", "bone", 1.0, {"bone.kivsurf3": (1.00002, "now")}, True, False, False, None,
         1.0),
        ("kivsurf alone", "bone", None, {"bone.kivsurf": (1.0, "2 minutes ago")}, False, True, False, None, 1.0),
        ("kivsurf named", "bone.kivsurf", None, {"bone.kivsurf": (1.0, "2 minutes ago")}, False, False, True,
         None, 1.0),
        ("capital extension", "bone.KIVSURF3", None, {"bone.KIVSURF3": (1.0, "2 minutes ago")}, False, False,
         False, None, 1.0),
        ("neither file", "bone", None, {}, False, False, False, "Neither STL nor KIVSURF file is found.", None),
        ("named kivsurf3 missing", "bone.kivsurf3", 1.0, {}, False, False, False, "KIVSURF file is not found.",
         None),
    ]
    for label, name, stl_top, surf_files, converts, upgrades, warns, error, loaded in cases:
        case = folder / label.replace(" ", "_")
        case.mkdir()
        if stl_top is not None:
            (case / "bone.stl").write_text(tetra(stl_top))
            touch(case / "bone.stl", "1 minute ago")
        for file, (top, when) in surf_files.items():
            shutil.copyfile(converted[top], case / file)
            touch(case / file, when)
        out = run(kivanocon, case, name)
        if error is not None:
            check(error in out, "%s: no message %r:\n%s" % (label, error, out))
            check(top_of(out) is None, "%s: loaded anyway:\n%s" % (label, out))
            continue
        check((CONVERTING in out) == converts, "%s: conversion %s expected:\n%s" % (label, converts, out))
        if converts:
            line = "%s%s' to KIVSURF file '%s' " % (CONVERTING, case / "bone.stl", case / "bone.kivsurf3")
            check(line in out, "%s: no line %r:\n%s" % (label, line, out))
        check((UPGRADING in out) == upgrades, "%s: upgrade %s expected:\n%s" % (label, upgrades, out))
        if upgrades:
            check((case / "bone.kivsurf3").is_file(), "%s: no upgraded file" % label)
        check((DEPRECATED in out) == warns, "%s: deprecated-format warning %s expected:\n%s" % (label, warns, out))
        check(out.count(DEPRECATED) <= 1, "%s: the warning more than once" % label)
        top = top_of(out)
        check(top is not None and abs(top[2] - loaded) < 1e-12 and top[0] == 0 and top[1] == 0,
              "%s: top vertex %s, expected (0, 0, %g):\n%s" % (label, top, loaded, out))
    broken_files(kivanocon, folder)


def broken_files(kivanocon, folder):
    """Broken STL files: the load stops with the file's name and the reason, nothing is converted."""
    header = b"broken".ljust(80, b"\0")
    record = struct.pack("<12fH", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)
    cases = [
        ("truncated binary", header + struct.pack("<I", 2) + record + record[:20],
         "the binary STL file declares 2 triangles, which take 84 + 50 x 2 = 184 bytes, but the file holds 154 bytes"),
        ("huge count", header + struct.pack("<I", 2 ** 31) + record * 3,
         "the binary STL file declares 2147483648 triangles"),
        ("word for a number", tetra().replace("vertex 1 0 0", "vertex 1 zero 0", 1).encode(),
         "line 6: 'zero' stands where a number belongs"),
        ("empty file", b"", "the file is empty"),
    ]
    for label, data, reason in cases:
        case = folder / label.replace(" ", "_")
        case.mkdir()
        (case / "bone.stl").write_bytes(data)
        out = run(kivanocon, case, "bone")
        expected = "Error while reading STL file '%s': %s" % (case / "bone.stl", reason)
        check(expected in out, "%s: no message %r:\n%s" % (label, expected, out))
        check(top_of(out) is None, "%s: loaded anyway:\n%s" % (label, out))
        check(not (case / "bone.kivsurf3").exists(), "%s: a KIVSURF file was written" % label)


main()
if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("surface files: all cases pass")
