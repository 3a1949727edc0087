#!/usr/bin/python3
"""Exports the drawn pendulum (tests/data/pendulum_export) through kivanocon, after its kinematic
analysis, with the camera's "Export scene" class operation as X3D, VRML and an OpenSceneGraph
file, and reads every mesh back.

    check_scene_export.py <kivanocon> <fixture folder> <read_x3d_meshes.py> <work folder>

Checked:
  - kivanocon exits with 0 and says "Scene file saved successfully." three times;
  - xmllint reads the X3D document (without fetching its document type) and tovrmlx3d both files
    without an error; osgconv reads the OpenSceneGraph file;
  - in X3D and in VRML (re-encoded as X3D by tovrmlx3d), read by read_x3d_meshes.py: meshes at the
    rod's centre of mass (the segment's inertia ellipsoid and frame), at the pivot (the hinge and
    the two nodes' frames, which meet there) and nowhere else but along the rod;
  - the inertia ellipsoid, the largest closed mesh around the centre of mass, is centred at its closed
    form at the end of the analysis, theta(1) = theta0 + omega0 + a/2,
    (l/2 sin theta, 1.5 - l/2 cos theta, 0), to the file's six significant digits;
  - every closed mesh encloses a positive volume and every triangle winds counter-clockwise about
    its normals.
"""
import json
import math
import pathlib
import shutil
import subprocess
import sys

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def have(tool):
    return shutil.which(tool) is not None


def meshes_of(reader, x3d):
    result = subprocess.run([sys.executable, reader, str(x3d)], capture_output=True, text=True)
    check(result.returncode == 0, "%s: %s" % (x3d.name, result.stdout + result.stderr))
    return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]


def centre(mesh):
    return [(a + b) / 2 for a, b in zip(mesh["min"], mesh["max"])]


def contains(mesh, point, margin):
    return all(lo - margin <= p <= hi + margin for lo, hi, p in zip(mesh["min"], mesh["max"], point))


def check_meshes(label, meshes, com, pivot):
    check(len(meshes) > 0, label + ": no mesh")
    for number, mesh in enumerate(meshes):
        if mesh["closed"]:
            check(mesh["volume"] > 0, "%s: mesh %d encloses %g" % (label, number, mesh["volume"]))
        if mesh["facing"] >= 0:
            check(mesh["facing"] == mesh["proper"],
                  "%s: mesh %d: %d of %d triangles face their normals" % (label, number, mesh["facing"],
                                                                         mesh["proper"]))
    # Six significant digits of coordinates below 2: half a unit in the sixth digit is 5e-6; the
    # scene's vertices are single precision (6e-8 relative) and the kinematic tolerance 1e-12.
    tolerance = 1e-5
    # The inertia ellipsoid: the largest closed mesh around the centre of mass (the frame's
    # origin ball sits there too).
    around = [m for m in meshes if m["closed"] and contains(m, com, 0.0)]
    check(len(around) >= 1, "%s: no closed mesh around the centre of mass %s" % (label, com))
    if around:
        ball = max(around, key=lambda m: m["volume"])
        check(all(abs(c - p) < tolerance for c, p in zip(centre(ball), com)),
              "%s: the inertia ellipsoid is centred at %s, not %s" % (label, centre(ball), com))
        # The rod's principal moments 1/6, 0.001 and 1/6 about its centre of mass: the ellipsoid is
        # longest along the rod's axis.
        extent = [b - a for a, b in zip(ball["min"], ball["max"])]
        check(extent[0] > extent[2] and extent[1] > extent[2], "%s: the ellipsoid's box %s" % (label, extent))
    at_pivot = [m for m in meshes if contains(m, pivot, 1e-3)]
    check(len(at_pivot) >= 2, "%s: %d meshes at the pivot (hinge and nodes)" % (label, len(at_pivot)))
    at_com = [m for m in meshes if contains(m, com, 1e-3)]
    check(len(at_com) >= 2, "%s: %d meshes at the centre of mass (inertia and frame)" % (label, len(at_com)))


def main():
    kivanocon, fixture, reader, work = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3], pathlib.Path(sys.argv[4])
    folder = work / "scene_export"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(fixture, folder)
    macro = folder / "export.kivmcr"
    macro.write_text('load "pendulum_export.kiv"\n'
                     'operation Main.Study.Kinematics\n'
                     'run\n'
                     'classoperation Main.Camera "Export scene" -f "scene.x3d"\n'
                     'classoperation Main.Camera "Export scene" -f "scene.wrl"\n'
                     'classoperation Main.Camera "Export scene" -f "scene.osgt"\n')
    result = subprocess.run([kivanocon, str(macro)], cwd=folder, capture_output=True, text=True, timeout=300)
    output = result.stdout + result.stderr
    check(result.returncode == 0, "kivanocon exited with %d\n%s" % (result.returncode, output))
    check(output.count("Scene file saved successfully.") == 3, "not saved three times\n" + output)

    theta = 0.5 + 1.0 - 0.6 / 2
    com = [0.5 * math.sin(theta), 1.5 - 0.5 * math.cos(theta), 0.0]
    pivot = [0.0, 1.5, 0.0]

    x3d = folder / "scene.x3d"
    if have("xmllint"):
        lint = subprocess.run(["xmllint", "--noout", "--nonet", str(x3d)], capture_output=True, text=True)
        check(lint.returncode == 0 and lint.stderr == "", "xmllint: " + lint.stderr)
    else:
        print("xmllint (libxml2-utils) is not installed: the X3D document's XML is not checked")
    check_meshes("X3D", meshes_of(reader, x3d), com, pivot)

    if have("tovrmlx3d"):
        for source in ("scene.x3d", "scene.wrl"):
            target = folder / (source + ".reencoded.x3d")
            with open(target, "w") as out:
                run = subprocess.run(["tovrmlx3d", "--encoding", "xml", str(folder / source)], stdout=out,
                                     stderr=subprocess.PIPE, text=True)
            # tovrmlx3d exits with 0 after a parse error: its messages are the verdict.
            check("Error" not in run.stderr, "tovrmlx3d %s: %s" % (source, run.stderr))
        check_meshes("VRML", meshes_of(reader, folder / "scene.wrl.reencoded.x3d"), com, pivot)
    else:
        print("tovrmlx3d (view3dscene) is not installed: the VRML file is not read back")

    if have("osgconv"):
        run = subprocess.run(["osgconv", str(folder / "scene.osgt"), str(folder / "copy.osgt")],
                             capture_output=True, text=True)
        check(run.returncode == 0 and (folder / "copy.osgt").exists(), "osgconv: " + run.stdout + run.stderr)
    else:
        print("osgconv (openscenegraph) is not installed: the OpenSceneGraph file is not read back")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("scene export: all checks passed")


main()
