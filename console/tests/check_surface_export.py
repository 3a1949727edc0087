#!/usr/bin/python3
"""Runs the "Export surface" class operation of a surface drawing through kivanocon and checks the
STL files it writes with numpy-stl, admesh and numpy.

    check_surface_export.py <kivanocon> <repository> <work folder>

The model holds the unit cube of tools/make_surface_drawing_fixtures.py (numpy-stl) in a turned and
moved fixed frame, scaled by ScaleXYZ, mapped by a linear transform M (v + o) (a symmetric M, so
that its product does not depend on the side it is taken from) and offset by RelPos and RelRotMat.
Checked:
  - "-f out.stl -s 0.001 -r global" writes text STL that numpy-stl reads with 12 facets, whose
    vertices (read from the text, 16 digits) equal 0.001 (R (RelRotMat T(ScaleXYZ v) + RelPos) + r)
    to 1e-9 relative, R and r the frame's axes and origin as the console prints them; admesh reads
    12 facets and the same box, with no facet reversed and a positive volume;
  - "-r local" writes RelRotMat T(ScaleXYZ v) + RelPos; "-r Local" exports global coordinates;
  - a negative scale mirrors the surface and reverses every facet's corners (admesh: still no
    facet reversed, a positive volume);
  - an unwritable path fails with "Failed to save values to file. The file could not be opened for
    writing.";
  - without arguments, at the end of the console's input, the operation logs "...saving canceled"
    and writes nothing.
"""
import math
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
from stl import mesh as stlmesh

SENTINEL = "Main.Sentinel"
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


class Console:
    """One kivanocon session in a folder, fed one command at a time."""

    def __init__(self, kivanocon, folder):
        self.process = subprocess.Popen([kivanocon], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)

    def run(self, command):
        self.process.stdin.write(command + "\nprint " + SENTINEL + "\n")
        self.process.stdin.flush()
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                break
            lines.append(line)
            if SENTINEL + " =" in line:
                break
        return "".join(lines)

    def close(self):
        self.process.stdin.write("exit\n")
        self.process.stdin.flush()
        self.process.communicate(timeout=60)


MODEL = """Main = {
  KivFixedRefFrame F = { Origin = {0.1, -0.2, 0.3}; Axes = RotMat(0.4, x)*RotMat(0.7, z);
    KivDrawSurf S = { FileName = "cube_binary.stl"; ScaleXYZ = {2, 1, 0.5};
      RelPos = {0, 0, 1}; RelRotMat = RotMat(0.3, y);
      KivFunTransform3DLin T = { ScaleMat = {{1, 0.2, 0}, {0.2, 1, 0}, {0, 0, 1.5}}; Offset = {0.05, 0, 0}; };
    };
  };
  KivInt Sentinel = {1};
};
"""

SCALE_MAT = np.array([[1, 0.2, 0], [0.2, 1, 0], [0, 0, 1.5]])
OFFSET = np.array([0.05, 0, 0])
SCALE_XYZ = np.array([2, 1, 0.5])


def printed_numbers(output, name):
    """The numbers of `name = ...;` in the output."""
    for line in output.splitlines():
        at = line.find(name + " =")
        if at >= 0:
            text = line[at + len(name) + 2:]
            return [float(x) for x in re.findall(r"[-+]?\d+\.?\d*(?:[eE][-+]?\d+)?", text)]
    return None


def text_corners(path):
    """The corners of a text STL file as written, facet by facet (n x 3 x 3)."""
    values = []
    for line in pathlib.Path(path).read_text().splitlines():
        words = line.split()
        if words and words[0] == "vertex":
            values.append([float(x) for x in words[1:4]])
    return np.array(values).reshape(-1, 3, 3)


def admesh(path):
    result = subprocess.run(["admesh", str(path)], capture_output=True, text=True)
    out = result.stdout + result.stderr
    facets = re.search(r"Number of facets\s*:\s*(\d+)", out)
    box = [float(x) for x in re.findall(r"(?:Min|Max) [XYZ] =\s*([-\d.eE+]+)", out)]
    reversed_ = re.search(r"Facets reversed\s*:\s*(\d+)", out)
    volume = re.search(r"Volume\s*:\s*([-\d.eE+]+)", out)
    return (int(facets.group(1)) if facets else None, box, int(reversed_.group(1)) if reversed_ else None,
            float(volume.group(1)) if volume else None, out)


def expected_corners(source, rel_rot, rel_pos, axes, origin, local, factor):
    corners = source.reshape(-1, 3) * SCALE_XYZ
    corners = (corners + OFFSET) @ SCALE_MAT.T
    corners = corners @ rel_rot.T + rel_pos
    if not local:
        corners = corners @ axes.T + origin
    return (factor * corners).reshape(-1, 3, 3)


def compare(label, path, expected, reverse):
    if not path.exists():
        check(False, label + ": no file written")
        return
    read = stlmesh.Mesh.from_file(str(path))
    check(len(read.vectors) == 12, "%s: numpy-stl reads %d facets" % (label, len(read.vectors)))
    check(np.allclose(read.vectors, (expected[:, ::-1] if reverse else expected), rtol=1e-6, atol=1e-9),
          label + ": numpy-stl's corners (floats) differ")
    written = text_corners(path)
    want = expected[:, ::-1] if reverse else expected
    scale = np.max(np.abs(want))
    worst = np.max(np.abs(written - want)) / scale if written.shape == want.shape else math.inf
    check(worst < 1e-9, "%s: corners differ from the placement by %g relative" % (label, worst))
    facets, box, reversed_, volume, out = admesh(path)
    check(facets == 12, "%s: admesh reads %s facets\n%s" % (label, facets, out))
    flat = want.reshape(-1, 3)
    box_want = [flat[:, 0].min(), flat[:, 0].max(), flat[:, 1].min(), flat[:, 1].max(), flat[:, 2].min(),
                flat[:, 2].max()]
    check(len(box) == 6 and np.allclose(box, box_want, atol=2e-6 * max(1.0, scale)),
          "%s: admesh's box %s, expected %s" % (label, box, box_want))
    check(reversed_ == 0, "%s: admesh reversed %s facets" % (label, reversed_))
    # admesh prints six decimals: the volume of a millimetre-scaled part reads 0.
    check(volume is not None and (volume > 0 or scale < 0.01), "%s: admesh's volume %s" % (label, volume))


def main():
    kivanocon, repository, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    folder = work / "surface_export"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    subprocess.run(["/usr/bin/python3", str(repository / "tools" / "make_surface_drawing_fixtures.py"), "fixtures",
                    str(folder)], check=True, capture_output=True)
    (folder / "model.kiv").write_text(MODEL)
    source = stlmesh.Mesh.from_file(str(folder / "cube_binary.stl")).vectors.astype(np.float64)

    console = Console(kivanocon, folder)
    loaded = console.run('load "model.kiv"')
    check("Loaded successfully" in loaded, "load:\n" + loaded)
    axes = np.array(printed_numbers(console.run("print Main.F.Axes"), "Main.F.Axes")).reshape(3, 3)
    origin = np.array(printed_numbers(console.run("print Main.F.Origin"), "Main.F.Origin"))
    rel_rot = np.array(printed_numbers(console.run("print Main.F.S.RelRotMat"), "Main.F.S.RelRotMat")).reshape(3, 3)
    rel_pos = np.array([0.0, 0.0, 1.0])
    check(abs(axes[0, 0] - math.cos(0.7)) < 1e-12, "the frame's axes print with full precision: %s" % axes)

    cases = [
        ("global", '-f out.stl -s 0.001 -r global', "out.stl", False, 0.001, False),
        ("local", '-f local.stl -s 1 -r local', "local.stl", True, 1.0, False),
        ("Local", '-f upper.stl -s 1 -r Local', "upper.stl", False, 1.0, False),
        ("negative scale", '-f mirror.stl -s "-2" -r global', "mirror.stl", False, -2.0, True),
    ]
    for label, arguments, name, local, factor, reverse in cases:
        output = console.run('classoperation Main.F.S "Export surface" ' + arguments)
        check("Surface file saved successfully." in output, label + ": not saved\n" + output)
        compare(label, folder / name, expected_corners(source, rel_rot, rel_pos, axes, origin, local, factor),
                reverse)

    unwritable = folder / "missing" / "x.stl"
    output = console.run('classoperation Main.F.S "Export surface" -f "%s" -s 1 -r global' % unwritable)
    check("Failed to save values to file. The file could not be opened for writing." in output,
          "unwritable: no message\n" + output)
    check(not unwritable.exists(), "unwritable: a file appeared")
    console.close()

    # Without arguments the operation asks for the file; the console's input ends there.
    before = set(p.name for p in folder.iterdir())
    result = subprocess.run([kivanocon], cwd=folder, input='load "model.kiv"\nclassoperation Main.F.S "Export surface"\n',
                            capture_output=True, text=True, timeout=300)
    output = result.stdout + result.stderr
    check("...saving canceled" in output, "end of input: not canceled\n" + output)
    after = set(p.name for p in folder.iterdir())
    check(not [n for n in after - before if n.endswith(".stl")], "end of input: wrote %s" % (after - before))

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("surface export: all checks passed")


main()
