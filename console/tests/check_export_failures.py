#!/usr/bin/python3
"""The files that Kivano writes, under hostile conditions: one table of cases, each run unattended
through kivanocon (a macro file that loads the model and runs one class operation).

    check_export_failures.py <kivanocon> <failing_write.so> <work folder>

A case names a place for the file the operation writes, the model's definitions, the macro's
operation line ({target} stands for the file) and what must follow:
  - kivanocon's exit status (1 for every failure, 0 for the plain cases that show the operation
    works where nothing is hostile);
  - a text that the output must hold (a regular expression): the failure with its reason, or the
    object's name;
  - no crash ("Unhandled C++ exception", a signal, a crash dump's note) whatever happens;
  - the earlier file of the name exactly as it was after a failure, and no other new file beside
    it (no partial file, no temporary file left over); after a success, a new file.
The places:
  plain        an ordinary folder with an earlier file of the name;
  dev_full     a symbolic link to /dev/full, a device on which every write fails;
  read_only    a folder that takes no new files (chmod 0555; a read-only bind mount when the test
               runs as root, since root writes through modes), with an earlier file;
  injected     a folder in which writes fail as on a full disk after 2 KiB (failing_write.so,
               preloaded), with an earlier file: the same path as a full file system, without root;
  small_fs     a 40 KiB tmpfs that the earlier file fills (root only: skipped with a message when
               the file system cannot be mounted).
More rows (other operations, other models) go into CASES; a place into PLACES.
"""
import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys

failures = []
skipped = []


def check(ok, text):
    if not ok:
        failures.append(text)


# A pendulum with its default drawings shown, a surface drawing of a cube in the rod's frame and a
# camera. NAN_SCALE and NAN_POS put a coordinate that is not a number into the surface's placement.
MODEL = """Main = {
  KivFixedRefFrame Ground = {
    KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; viewRefFrame.Visible = On; };
  };
  KivSeg Rod = {
    Axes0 = RotMat(0.5, z);
    Mass = 2.0;
    r0 = {0.5*sin(0.5), 1.5 - 0.5*cos(0.5), 0.0};
    Jii = {1/6, 0.001, 1/6};
    viewInertia.Visible = On;
    viewRefFrame.Visible = On;
    KivRefNode Top = { sRel = {0.0, 0.5, 0.0}; viewRefFrame.Visible = On; };
    KivDrawSurf Cube = {
      FileName = "cube.stl";
#ifdef NAN_SCALE
      ScaleXYZ = {sqrt(-1.0), 1, 1};
#endif
#ifdef NAN_POS
      RelPos = {0, sqrt(-1.0), 0};
#endif
    };
  };
  KivRevoluteJoint Hinge = {
    Axis = z;
    KivRefFrame &Pivot = Main.Ground.Pivot;
    KivRefFrame &Top = Main.Rod.Top;
    viewJoint.Visible = On;
  };
  KivCameraLookAt Camera = {
    EyePoint = {0, 1, 5};
    LookAtPoint = {0, 1, 0};
    UpPoint = {0, 2, 0};
  };
};
"""


def cube_stl():
    """A cube of edge 0.1 about the origin as text STL, every facet wound outwards."""
    corners = [(x, y, z) for x in (-0.05, 0.05) for y in (-0.05, 0.05) for z in (-0.05, 0.05)]
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    lines = ["solid cube"]
    for a, b, c, d in faces:
        for tri in ((a, b, c), (a, c, d)):
            lines.append("facet normal 0 0 0\n outer loop")
            for i in tri:
                lines.append("  vertex %g %g %g" % corners[i])
            lines.append(" endloop\nendfacet")
    lines.append("endsolid cube\n")
    return "\n".join(lines)


STL = 'classoperation Main.Rod.Cube "Export surface" -f "{target}" -s 1 -r global'
SCENE = 'classoperation Main.Camera "Export scene" -f "{target}"'
EXPORTS = [("stl", "out.stl", STL), ("x3d", "out.x3d", SCENE), ("vrml", "out.wrl", SCENE),
           ("osgt", "out.osgt", SCENE)]
FULL = r"No space left on device"
CLOSED = r"Permission denied|Read-only file system"
NOT_REGULAR = r"not a regular file"
# The object by its complete name, or by its name with its place in the model file.
NOT_FINITE = r"(Main\.Rod\.Cube|'Cube')[^\n]*not a finite number"

# name, place, definitions, operation, file name, exit status, output that must be there
CASES = []
for kind, name, operation in EXPORTS:
    CASES += [
        (kind + " in a plain folder", "plain", [], operation, name, 0, r"saved successfully"),
        (kind + " to a link to /dev/full", "dev_full", [], operation, name, 1, NOT_REGULAR),
        (kind + " into a read-only folder", "read_only", [], operation, name, 1, CLOSED),
        (kind + " on a disk that fills", "injected", [], operation, name, 1, FULL),
        (kind + " on a full small file system", "small_fs", [], operation, name, 1, FULL),
        (kind + " of a surface scaled by NaN", "plain", ["NAN_SCALE"], operation, name, 1, NOT_FINITE),
        (kind + " of a surface placed at NaN", "plain", ["NAN_POS"], operation, name, 1, NOT_FINITE),
    ]

EARLIER = b"the earlier file\n" * 8
CRASHES = ["Unhandled C++ exception", "Segmentation fault", "Aborted", "crash dump", "terminate called"]


class Place:
    """Where the file goes: the target path, the environment of the run, what to undo."""

    def __init__(self, folder):
        self.folder = folder
        self.target = None
        self.environment = dict(os.environ)
        self.undo = []
        self.earlier = None

    def close(self):
        for action in reversed(self.undo):
            action()


def mount(kind, where, options):
    return subprocess.run(["mount", "-t", kind, "-o", options, kind, str(where)], capture_output=True).returncode == 0


@contextlib.contextmanager
def make_place(kind, folder, name, preload):
    place = Place(folder)
    folder.mkdir(parents=True)
    target = folder / name
    try:
        if kind == "plain":
            target.write_bytes(EARLIER)
            place.earlier = EARLIER
        elif kind == "dev_full":
            target.symlink_to("/dev/full")
        elif kind == "read_only":
            target.write_bytes(EARLIER)
            place.earlier = EARLIER
            if os.geteuid() == 0:
                if subprocess.run(["mount", "--bind", str(folder), str(folder)]).returncode != 0:
                    yield None
                    return
                place.undo.append(lambda: subprocess.run(["umount", str(folder)]))
                if subprocess.run(["mount", "-o", "remount,ro,bind", str(folder)]).returncode != 0:
                    yield None
                    return
            else:
                folder.chmod(0o555)
                place.undo.append(lambda: folder.chmod(0o755))
        elif kind == "injected":
            target.write_bytes(EARLIER)
            place.earlier = EARLIER
            place.environment["LD_PRELOAD"] = preload
            place.environment["KIVANO_FAIL_WRITES_IN"] = str(folder.resolve())
            place.environment["KIVANO_FAIL_WRITES_AFTER"] = "2048"
        elif kind == "small_fs":
            if os.geteuid() != 0 or not mount("tmpfs", folder, "size=40k"):
                yield None
                return
            place.undo.append(lambda: subprocess.run(["umount", str(folder)]))
            # The earlier file fills the file system: the new file can be made, not written.
            earlier = (EARLIER * (40 * 1024 // len(EARLIER) + 1))[:40 * 1024]
            target.write_bytes(earlier)
            place.earlier = earlier
        place.target = target
        yield place
    finally:
        place.close()


def run_case(kivanocon, work, preload, index, case):
    label, kind, definitions, operation, name, status, expected = case
    run_folder = work / ("case%02d" % index)
    run_folder.mkdir()
    (run_folder / "model.kiv").write_text(MODEL)
    (run_folder / "cube.stl").write_text(cube_stl())
    with make_place(kind, run_folder / "place", name, preload) as place:
        if place is None:
            skipped.append("%s: skipped, the file system for it cannot be mounted here (needs root)" % label)
            return
        load = 'load "model.kiv"' + "".join(" -def %s=1" % d for d in definitions)
        macro = run_folder / "run.kivmcr"
        macro.write_text(load + "\n" + operation.format(target=place.target) + "\n")
        before = sorted(p.name for p in place.folder.iterdir())
        result = subprocess.run([kivanocon, str(macro)], cwd=run_folder, env=place.environment,
                                capture_output=True, text=True, timeout=300)
        output = result.stdout + result.stderr
        check(result.returncode == status,
              "%s: exit status %d, expected %d\n%s" % (label, result.returncode, status, output))
        check(re.search(expected, output) is not None, "%s: no /%s/ in the output\n%s" % (label, expected, output))
        for crash in CRASHES:
            check(crash not in output, "%s: %s\n%s" % (label, crash, output))
        after = sorted(p.name for p in place.folder.iterdir())
        if status == 0:
            check(place.target.read_bytes() != place.earlier, "%s: the file was not replaced" % label)
            check(after == before, "%s: the folder holds %s, before %s" % (label, after, before))
            return
        check(after == before, "%s: the folder holds %s, before %s" % (label, after, before))
        if place.earlier is not None:
            check(place.target.read_bytes() == place.earlier, "%s: the earlier file changed" % label)
        if kind == "dev_full":
            check(place.target.is_symlink() and os.readlink(place.target) == "/dev/full",
                  "%s: the link changed" % label)


def main():
    kivanocon, preload, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]) / "export_failures"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    for index, case in enumerate(CASES):
        run_case(kivanocon, work, preload, index, case)
    for line in skipped:
        print(line)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("export failures: %d cases passed, %d skipped" % (len(CASES) - len(skipped), len(skipped)))


main()
