#!/usr/bin/python3
"""The files that Kivano writes, under hostile conditions: one table of cases, each run unattended
through kivanocon (a macro file that loads a tiny model and runs a class operation or an analysis
whose camera recorder writes pictures). The recorders draw through OpenGL: run it under an X
server of its own (scripts/xvfb-test).

    check_export_failures.py <kivanocon> <failing_write.so> <work folder>

A case names the model, its definitions, the macro's lines after the load ({target} stands for
the file an export writes), the place the files go to, and what must follow:
  - kivanocon's exit status (1 for every failure, 0 where the operation must work);
  - texts that the output must hold (regular expressions): the failure with its reason, the
    object's or the argument's name, the recorder's counter;
  - no crash ("Unhandled C++ exception", a signal, a crash dump's note), no "...saving canceled"
    (an unattended run asks nothing) and no temporary file left over, whatever happens;
  - what is on the disk afterwards (WRITTEN below).
The models: "pendulum" (MODEL below, with a cube drawn from cube.stl in the rod's frame: NAN_SCALE
and NAN_POS put a coordinate that is not a number into its placement), and the fixtures of
console/tests/data/hostile: "recorded.kiv" (a rod that a driver turns, seen by a camera whose
W x H recorder writes frame_NNNN.png at each of the 11 steps of a kinematic analysis, or always
picture.png with FIXEDNAME) and "surface.kiv" (a tetrahedron drawn from tetra.stl).
The places:
  plain         a folder of its own with an earlier file of the name;
  dev_full      a folder of its own where the name is a symbolic link to /dev/full, a device on
                which every write fails;
  read_only     a folder of its own that takes no new files (chmod 0555; a read-only bind mount
                when the check runs as root, since root writes through modes), with an earlier
                file;
  injected      a folder of its own in which writes fail as on a full disk after 2 KiB
                (failing_write.so, preloaded), with an earlier file: a full file system without
                root;
  small_fs      a folder of its own that is a 40 KiB tmpfs, which the earlier file fills;
  run           the run's folder (the model's folder, kivanocon's working folder) as it is;
  run_small_fs  the run's folder is a 40 KiB tmpfs, the models in it;
  run_size_cut  the run's folder as it is, every file kivanocon writes cut at 2 KiB by a file-size
                limit (the signal that comes with it ignored): the same failing writes without
                root;
  run_dev_full  the run's folder, picture.png in it a link to /dev/full.
The tmpfs needs the right to mount: as root it is mounted directly; otherwise the check runs
itself again in a user and mount namespace of its own (unshare -rm) where it may; where neither
works the rows of a tmpfs are skipped with a note (the injected and size-cut rows cover the same
writes).
More rows go into CASES, a place into make_place, a check of the disk into WRITTEN.
"""
import collections
import contextlib
import os
import pathlib
import re
import resource
import shutil
import signal
import subprocess
import sys

failures = []
skipped = []


def check(ok, text):
    if not ok:
        failures.append(text)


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


Case = collections.namedtuple(
    "Case", "label model definitions operation name place status expected written factor",
    defaults=(None, 0.0))

STL = 'classoperation Main.Rod.Cube "Export surface" -f "{target}" -s 1 -r global'
SCENE = 'classoperation Main.Camera "Export scene" -f "{target}"'
EXPORTS = [("stl", "out.stl", STL), ("x3d", "out.x3d", SCENE), ("vrml", "out.wrl", SCENE),
           ("osgt", "out.osgt", SCENE)]
FULL = r"No space left on device"
CLOSED = r"Permission denied|Read-only file system"
NOT_REGULAR = r"not a regular file"
# The object by its complete name, or by its name with its place in the model file.
NOT_FINITE = r"(Main\.Rod\.Cube|'Cube')[^\n]*not a finite number"

TIME_STEPS = 11
RECORD = "operation Main.Study.Kinematics\nrun\nprint Main.Camera.Recorder.Counter"
COUNTER = re.escape("Main.Camera.Recorder.Counter = %d;" % TIME_STEPS)
IMAGE_FAILURE = "Failed to save image data to file."
SIZE_RANGE = "is out of range :  [1..16384]"
NOT_A_NUMBER = "is not a finite number. The class operation is not run."


def export_surface(scale):
    return 'classoperation Main.F.S "Export surface" -f out.stl -s %s -r global' % scale


def literal(*texts):
    return [re.escape(text) for text in texts]


CASES = []
# The exports of surfaces and scenes: each fails with its reason and leaves the earlier file.
for kind, name, operation in EXPORTS:
    CASES += [
        Case(kind + " in a plain folder", "pendulum", [], operation, name, "plain", 0, [r"saved successfully"],
             "replaced"),
        Case(kind + " to a link to /dev/full", "pendulum", [], operation, name, "dev_full", 1, [NOT_REGULAR],
             "kept"),
        Case(kind + " into a read-only folder", "pendulum", [], operation, name, "read_only", 1, [CLOSED], "kept"),
        Case(kind + " on a disk that fills", "pendulum", [], operation, name, "injected", 1, [FULL], "kept"),
        Case(kind + " on a full small file system", "pendulum", [], operation, name, "small_fs", 1, [FULL], "kept"),
        Case(kind + " of a surface scaled by NaN", "pendulum", ["NAN_SCALE=1"], operation, name, "plain", 1,
             [NOT_FINITE], "kept"),
        Case(kind + " of a surface placed at NaN", "pendulum", ["NAN_POS=1"], operation, name, "plain", 1,
             [NOT_FINITE], "kept"),
    ]
CASES += [
    # One picture per time step of the analysis, none for its initial conditions; pictures up to
    # the renderer's limit, sizes past it refused by name at the configuration.
    Case("recorder 320 x 240", "recorded.kiv", [], RECORD, None, "run", 0, [COUNTER], "turning_frames"),
    Case("recorder 16384 x 2", "recorded.kiv", ["W=16384", "H=2"], RECORD, None, "run", 0, [COUNTER], "frames"),
    Case("recorder 16385 x 100", "recorded.kiv", ["W=16385", "H=100"], RECORD, None, "run", 1,
         literal("Numerical value of 'pxWidth' " + SIZE_RANGE), "nothing"),
    Case("recorder 100 x 16385", "recorded.kiv", ["W=100", "H=16385"], RECORD, None, "run", 1,
         literal("Numerical value of 'pxHeight' " + SIZE_RANGE), "nothing"),
    Case("recorder 100000 x 100000", "recorded.kiv", ["W=100000", "H=100000"], RECORD, None, "run", 1,
         literal("Numerical value of 'pxWidth' " + SIZE_RANGE), "nothing"),
    # Pictures that cannot be written: each reported, none left in part.
    Case("recorder on a full file system", "recorded.kiv", [], RECORD, None, "run_small_fs", 1,
         [COUNTER] + literal(IMAGE_FAILURE), "frames_or_failures"),
    Case("recorder past a file-size limit", "recorded.kiv", [], RECORD, None, "run_size_cut", 1,
         [COUNTER] + literal(IMAGE_FAILURE), "frames_or_failures"),
    Case("recorder through a link to /dev/full", "recorded.kiv", ["FIXEDNAME=1"], RECORD, None, "run_dev_full", 1,
         [COUNTER] + literal(IMAGE_FAILURE), "no_picture_through_link"),
    # Scaling factors of "Export surface": refused by name, not asked for and cancelled; a
    # negative one after its option is its value.
    Case("scale nan", "surface.kiv", [], export_surface("nan"), None, "run", 1,
         literal("Class-operation argument -s : 'nan' " + NOT_A_NUMBER), "nothing"),
    Case("scale inf", "surface.kiv", [], export_surface("inf"), None, "run", 1,
         literal("Class-operation argument -s : 'inf' " + NOT_A_NUMBER), "nothing"),
    Case("scale 1e400", "surface.kiv", [], export_surface("1e400"), None, "run", 1,
         literal("Class-operation argument -s : '1e400' " + NOT_A_NUMBER), "nothing"),
    Case("scale 0", "surface.kiv", [], export_surface("0"), None, "run", 1,
         literal("Class-operation argument -s (scale) : '0' is zero"), "nothing"),
    Case("scale -1 unquoted", "surface.kiv", [], export_surface("-1"), None, "run", 0,
         literal("Scaling surface (scaling factor=-1)", "Surface file saved successfully."), "stl", -1.0),
    Case("scale 2", "surface.kiv", [], export_surface("2"), None, "run", 0,
         literal("Scaling surface (scaling factor=2)", "Surface file saved successfully."), "stl", 2.0),
]

FIXTURES = pathlib.Path(__file__).resolve().parent / "data" / "hostile"
EARLIER = b"the earlier file\n" * 8
CRASHES = ["Unhandled C++ exception", "Segmentation fault", "Aborted", "crash dump", "terminate called"]
SMALL_FS = 40 * 1024
SIZE_CUT = 2048
FRAME_NAME = re.compile(r"frame_[0-9]{4}\.png")
ANY_PICTURE = re.compile(r".*\.png.*")
ANY_STL = re.compile(r".*\.stl.*")
TEMPORARY = re.compile(r".*saving.*")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_END = b"\0\0\0\0IEND\xae\x42\x60\x82"


class Place:
    """Where the files go: the folder, the export's target, the run's environment and limits,
    what was there before, what to undo."""

    def __init__(self, folder, environment):
        self.folder = folder
        self.target = None
        self.environment = environment
        self.size_cut = 0
        self.earlier = None
        self.undo = []

    def close(self):
        for action in reversed(self.undo):
            action()


def mount_tmpfs(where):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % SMALL_FS, "tmpfs", str(where)],
                          capture_output=True).returncode == 0


def unmount(where):
    return lambda: subprocess.run(["umount", str(where)], capture_output=True)


def isolated_environment(home):
    """kivanocon's data, settings, cache and temporary folders in `home`, the rest as here."""
    environment = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"):
        (home / name).mkdir(parents=True, exist_ok=True)
        environment[name] = str(home / name)
    return environment


def copy_models(case, folder):
    if case.model == "pendulum":
        (folder / "model.kiv").write_text(MODEL)
        (folder / "cube.stl").write_text(cube_stl())
        return "model.kiv"
    for name in (case.model, "tetra.stl"):
        shutil.copyfile(FIXTURES / name, folder / name)
    return case.model


@contextlib.contextmanager
def make_place(case, run_folder, environment, preload):
    """Prepares the place of the case and yields it, or None when it cannot be made here."""
    kind = case.place
    own = not kind.startswith("run")
    folder = run_folder / "place" if own else run_folder
    place = Place(folder, environment)
    run_folder.mkdir(parents=True)
    try:
        if kind == "run_small_fs":
            if os.geteuid() != 0 or not mount_tmpfs(folder):
                yield None
                return
            place.undo.append(unmount(folder))
        if own:
            folder.mkdir()
            place.target = folder / case.name
        if kind in ("plain", "read_only", "injected"):
            place.target.write_bytes(EARLIER)
            place.earlier = EARLIER
        if kind == "dev_full":
            place.target.symlink_to("/dev/full")
        elif kind == "run_dev_full":
            (folder / "picture.png").symlink_to("/dev/full")
        elif kind == "read_only":
            if os.geteuid() == 0:
                place.undo.append(unmount(folder))
                if subprocess.run(["mount", "--bind", str(folder), str(folder)]).returncode != 0:
                    place.undo.pop()
                    yield None
                    return
                if subprocess.run(["mount", "-o", "remount,ro,bind", str(folder)]).returncode != 0:
                    yield None
                    return
            else:
                folder.chmod(0o555)
                place.undo.append(lambda: folder.chmod(0o755))
        elif kind == "injected":
            environment["LD_PRELOAD"] = preload
            environment["KIVANO_FAIL_WRITES_IN"] = str(folder.resolve())
            environment["KIVANO_FAIL_WRITES_AFTER"] = str(SIZE_CUT)
        elif kind == "small_fs":
            if os.geteuid() != 0 or not mount_tmpfs(folder):
                yield None
                return
            place.undo.append(unmount(folder))
            # The earlier file fills the file system: the new file can be made, not written.
            earlier = (EARLIER * (SMALL_FS // len(EARLIER) + 1))[:SMALL_FS]
            place.target.write_bytes(earlier)
            place.earlier = earlier
        elif kind == "run_size_cut":
            place.size_cut = SIZE_CUT
        yield place
    finally:
        place.close()


def run_kivanocon(kivanocon, folder, macro, place):
    """Runs kivanocon on the macro in `folder` without input: (exit status, output in order)."""

    def limit():
        # The child alone writes under the limit, with the signal that comes with it ignored.
        if place.size_cut:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (place.size_cut, resource.RLIM_INFINITY))

    result = subprocess.run([kivanocon, macro], cwd=folder, env=place.environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limit, timeout=300)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def names_in(folder, pattern=None):
    return sorted(p.name for p in folder.iterdir() if pattern is None or pattern.fullmatch(p.name))


def is_whole_png(path):
    """A PNG from its signature to its end chunk (with that chunk's fixed check sum)."""
    data = path.read_bytes()
    return len(data) > len(PNG_SIGNATURE) + len(PNG_END) and data.startswith(PNG_SIGNATURE) and \
        data.endswith(PNG_END)


def stl_vertices(path):
    """The vertices of a text STL in order; none when there is no file."""
    words = path.read_text().split() if path.is_file() else []
    return [tuple(float(w) for w in words[i + 1:i + 4]) for i, word in enumerate(words) if word == "vertex"]


def expected_frames():
    return ["frame_%04d.png" % k for k in range(TIME_STEPS)]


# What must be on the disk after the run, by the case's `written`.
def written_replaced(case, place, before, output, label):
    check(place.target.read_bytes() != place.earlier, "%s: the file was not replaced" % label)
    after = names_in(place.folder)
    check(after == before, "%s: the folder holds %s, before %s" % (label, after, before))


def written_kept(case, place, before, output, label):
    after = names_in(place.folder)
    check(after == before, "%s: the folder holds %s, before %s" % (label, after, before))
    if place.earlier is not None:
        check(place.target.read_bytes() == place.earlier, "%s: the earlier file changed" % label)
    if case.place == "dev_full":
        check(place.target.is_symlink() and os.readlink(place.target) == "/dev/full", "%s: the link changed" % label)


def written_nothing(case, place, before, output, label):
    pictures, stl_files = names_in(place.folder, ANY_PICTURE), names_in(place.folder, ANY_STL)
    check(pictures == [], "%s: pictures %s" % (label, pictures))
    check(stl_files == ["tetra.stl"], "%s: STL files %s" % (label, stl_files))


def written_frames(case, place, before, output, label, turning=False):
    frames = names_in(place.folder, FRAME_NAME)
    check(frames == expected_frames(), "%s: pictures %s\n%s" % (label, frames, output))
    if frames != expected_frames():
        return
    check(output.count(IMAGE_FAILURE) == 0, "%s: a picture failed\n%s" % (label, output))
    for k, frame in enumerate(frames):
        check(is_whole_png(place.folder / frame), "%s: %s is not a whole PNG" % (label, frame))
        # Each picture shows its own step: the rod turns between any two of them.
        if k > 0 and turning:
            check((place.folder / frame).read_bytes() != (place.folder / frames[k - 1]).read_bytes(),
                  "%s: %s shows what the picture before it shows" % (label, frame))


def written_turning_frames(case, place, before, output, label):
    written_frames(case, place, before, output, label, turning=True)


def written_frames_or_failures(case, place, before, output, label):
    frames = names_in(place.folder, FRAME_NAME)
    failed = output.count(IMAGE_FAILURE)
    check(failed >= 1, "%s: no picture failed\n%s" % (label, output))
    check(len(frames) + failed == TIME_STEPS,
          "%s: %d pictures and %d failures for %d steps\n%s" % (label, len(frames), failed, TIME_STEPS, output))
    for frame in frames:
        check(is_whole_png(place.folder / frame), "%s: %s is not a whole PNG" % (label, frame))


def written_no_picture_through_link(case, place, before, output, label):
    link = place.folder / "picture.png"
    check(output.count(IMAGE_FAILURE) == TIME_STEPS, "%s: not every picture failed\n%s" % (label, output))
    check(link.is_symlink() and os.readlink(link) == "/dev/full", "%s: the link changed" % label)
    check(names_in(place.folder, FRAME_NAME) == [], "%s: pictures %s" % (label, names_in(place.folder, FRAME_NAME)))


def written_stl(case, place, before, output, label):
    vertices = stl_vertices(place.folder / "out.stl")
    source = stl_vertices(place.folder / "tetra.stl")
    check(len(vertices) == len(source),
          "%s: %d vertices, the source has %d\n%s" % (label, len(vertices), len(source), output))
    if len(vertices) != len(source):
        return
    # Each facet's corners are the source facet's times the factor (a mirrored facet may list
    # them in the other order). The file writes 16 significant digits, and the coordinates times
    # the factor are exact here (0, 1, 2, -1); -0 and 0 are the same coordinate.
    for f in range(0, len(source) - 2, 3):
        got = sorted(tuple(x + 0.0 for x in v) for v in vertices[f:f + 3])
        want = sorted(tuple(case.factor * x + 0.0 for x in v) for v in source[f:f + 3])
        check(got == want, "%s: facet %d is %s, not %s" % (label, f // 3, got, want))


WRITTEN = {
    "replaced": written_replaced,                # the export's new file in place of the earlier one
    "kept": written_kept,                        # the earlier file (or link) as it was, nothing beside it
    "nothing": written_nothing,                  # no picture and no STL file but the source
    "frames": written_frames,                    # frame_0000.png ... one per time step, each whole
    "turning_frames": written_turning_frames,    # the same, each different from the one before
    "frames_or_failures": written_frames_or_failures,  # per step a whole picture or a reported failure
    "no_picture_through_link": written_no_picture_through_link,  # every picture failed, the link kept
    "stl": written_stl,                          # out.stl: the tetrahedron times the factor
}


def run_case(kivanocon, work, preload, index, case):
    label = case.label
    run_folder = work / ("case%02d" % index)
    home = work / ("home%02d" % index)
    environment = isolated_environment(home)
    with make_place(case, run_folder, environment, preload) as place:
        if place is None:
            skipped.append("%s: skipped, the file system for it cannot be mounted here (needs root or a user "
                           "namespace)" % label)
            return
        model = copy_models(case, run_folder)
        load = 'load "%s"' % model + "".join(" -def %s" % d for d in case.definitions)
        operation = case.operation.format(target=place.target)
        (run_folder / "run.kivmcr").write_text(load + "\n" + operation + "\n")
        before = names_in(place.folder)
        status, output = run_kivanocon(kivanocon, run_folder, "run.kivmcr", place)
        check(status == case.status, "%s: exit status %d, expected %d\n%s" % (label, status, case.status, output))
        for expected in case.expected:
            check(re.search(expected, output) is not None, "%s: no /%s/ in the output\n%s" % (label, expected, output))
        for crash in CRASHES:
            check(crash not in output, "%s: %s\n%s" % (label, crash, output))
        check("...saving canceled" not in output, "%s: the export asked and was cancelled\n%s" % (label, output))
        for folder in {run_folder, place.folder}:
            left = names_in(folder, TEMPORARY)
            check(left == [], "%s: temporary files left: %s" % (label, left))
        WRITTEN[case.written](case, place, before, output, label)


def may_use_namespace():
    return shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "-rm", "true"], capture_output=True).returncode == 0


def main():
    if os.geteuid() != 0 and "KIVANO_EXPORT_FAILURES_NAMESPACE" not in os.environ and may_use_namespace():
        # Root of a user and mount namespace of its own mounts the tmpfs rows' file systems.
        os.environ["KIVANO_EXPORT_FAILURES_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "-rm", sys.executable] + sys.argv)
    if not os.environ.get("DISPLAY"):
        print("No X display: run the check under scripts/xvfb-test (the recorders draw through OpenGL).")
        sys.exit(1)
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
    shutil.rmtree(work, ignore_errors=True)
    print("export failures: %d cases passed, %d skipped" % (len(CASES) - len(skipped), len(skipped)))


main()
