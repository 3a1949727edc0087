#!/usr/bin/python3
"""Runs the bundled examples with kivanocon, checks what each found, and draws two of them.

    run_examples.py --kivanocon build/console/kivanocon [--examples examples] [--out build/examples]
                    [--no-pictures]

Every example folder is copied into the output folder and run there, so that the files the runs
write stay out of the examples. The whole output of the macros goes to <out>/run-example.log;
standard output gets one or two lines per example: the numbers that matter and, after the last
colon, the verdict of the check that the tests of console/tests make of the same outputs
("agree", or what differs and how many more differ), against closed forms or references:

    hello                  the model's values and the one its operation sequence copied
    pendulum               every step of the driven pendulum's inverse dynamics and its data file
    arm                    the two-segment arm's posture, worked out by hand
    arm muscles <name>     every step of the muscle recruitment of each criterion of muscles.kivmcr
    functions              every printed function value, recomputed with numpy and scipy
    c3d                    every marker on its filtered trajectory, and the exported model files
    bvh                    the motion written back as BVH against the recording replayed
    markers                the joint angles against a least-squares fit of the markers
    objfun                 the printed values against examples/objfun/expected.txt

Then (unless --no-pictures) the pendulum and the muscle-driven arm are drawn by a camera recorder
at steps 0, 5 and 10 (pictures.kivmcr of each, under an X server: Xvfb started here when DISPLAY
is unset, and stopped at the end whatever happens), and the charts of the pendulum's driver torque
and of the muscles' activities over time are drawn by matplotlib from the plotting scripts the
charts export themselves; the pictures and the charts go to <out>/pictures, and their paths are
printed. Exits 1 when an example fails, differs or draws nothing, naming it.

The system python3 runs this script: the checks read the outputs with numpy, scipy and h5py, the
pictures with PIL, and matplotlib draws the charts (Debian packages, see scripts/install-deps).
"""
import argparse
import contextlib
import importlib.util
import io
import math
import os
import pathlib
import re
import runpy
import select
import shutil
import signal
import subprocess
import sys


ROOT = pathlib.Path(__file__).resolve().parent.parent
# The checks are imported from the source tree, which the run leaves as it is.
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "console" / "tests"))

import check_arm_muscles_example as arm_muscles_check  # noqa: E402
import check_bvh_example as bvh_check  # noqa: E402
import check_c3d_example as c3d_check  # noqa: E402
import check_marker_example as marker_check  # noqa: E402
import check_pendulum_example as pendulum_check  # noqa: E402
from kivano_text_output import read_text_output  # noqa: E402


def load_functions_check():
    found = importlib.util.spec_from_file_location("functions_check", ROOT / "examples" / "functions" / "check.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


C3D_REFERENCE = ROOT / "KivModelLib" / "tests" / "data" / "c3d_filtered_reference.txt"
# The criteria of examples/arm/muscles.kivmcr, in its order.
MUSCLE_CRITERIA = ["quadratic", "minmax", "polynomial"]
# The steps at which the recorders of the pictures' models take their pictures.
PICTURE_STEPS = [0, 5, 10]
# What each drawn example writes: its macro, the pictures' base name, their size, its chart's
# plotting script and the chart's picture.
DRAWN = [
    ("pendulum", "pendulum", (480, 360), "pendulum_torque.py", "pendulum_torque.png"),
    ("arm", "arm", (480, 480), "arm_activities.py", "arm_activities.png"),
]


class FailedRun(Exception):
    """kivanocon ended a macro with an error; the log holds its output."""


class Runs:
    """Runs kivanocon on the macros of the example folders, writing their output to the log."""

    def __init__(self, kivanocon, log):
        self.kivanocon = kivanocon
        self.log = log

    def write(self, text):
        self.log.write(text)
        self.log.flush()

    def run(self, folder, macro, env=None):
        """The standard output of kivanocon on a macro run in its folder; FailedRun when it exits
        with an error or reports one."""
        self.write("=== kivanocon %s\n" % (folder / macro))
        result = subprocess.run([self.kivanocon, macro], cwd=folder, env=env, capture_output=True, text=True,
                                timeout=600)
        self.write(result.stdout + result.stderr)
        self.write("=== exit status %d\n\n" % result.returncode)
        if result.returncode != 0:
            raise FailedRun("kivanocon exited with %d on %s/%s (see the log)" % (result.returncode, folder.name, macro))
        if "ERROR" in result.stdout + result.stderr:
            raise FailedRun("kivanocon reported an error on %s/%s (see the log)" % (folder.name, macro))
        return result.stdout


def printed_numbers(stdout, name):
    """The numbers of the last line "<name> = <value>;" the run printed, or None."""
    found = re.findall(r"^%s = (.*?);$" % re.escape(name), stdout, re.M | re.S)
    if not found:
        return None
    return [float(word) for word in re.findall(r"-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?", found[-1])]


def vector(values, digits=4):
    return "(" + ", ".join("%.*f" % (digits, v) for v in values) + ")"


# --- The examples ---------------------------------------------------------------------------------
# Each check runs its example in the copied folder and answers [(name, numbers, failures)].


def check_hello(runs, folder):
    stdout = runs.run(folder, "run.kivmcr")
    length = printed_numbers(stdout, "Main.Length")
    # printdown lists the folder's values before the sequence ran, then print the copied one.
    mass = [float(v) for v in re.findall(r"^\s*Mass = (\S+);$", stdout, re.M)]
    before = [float(v) for v in re.findall(r"^\s*LoadedMass = (\S+);$", stdout, re.M)]
    loaded = printed_numbers(stdout, "Main.Segment.LoadedMass")
    failures = []
    if length != [0.45]:
        failures.append("Length %s, the model's 0.45" % length)
    if mass != [2.5 * 3.0]:
        failures.append("Segment.Mass %s, the model's 2.5 * 3.0" % mass)
    if before != [0.0]:
        failures.append("LoadedMass before the sequence %s, the model's 0" % before)
    if loaded is None or not mass or loaded != mass[-1:]:
        failures.append("LoadedMass after the sequence %s, not the Mass %s it copies" % (loaded, mass))
    numbers = "Length %s m, the sequence copied Segment.Mass %s into LoadedMass (%s)" % (
        length and length[0], mass and mass[0], loaded and loaded[0])
    return [("hello", numbers, failures)]


def check_pendulum(runs, folder):
    runs.run(folder, "run.kivmcr")
    text, saved = pendulum_check.read_outputs(folder)
    failures = pendulum_check.compare(text, saved, "pendulum")
    t = text["Main.Study.t"]
    _, _, _, _, _, torque = pendulum_check.closed_forms(t)
    numbers = "%d steps; at t = %g s the hinge angle %.4f rad, the driver's torque %.4f N m " \
              "(closed form %.4f), Ekin %.4f J, Epot %.4f J" % (
                  len(t), t[-1], text["Main.Hinge.Pos"][-1], text["Main.Drive.Reaction.Fout"][-1], torque[-1],
                  text["Main.Study.Ekin"][-1], text["Main.Study.Epot"][-1])
    return [("pendulum", numbers, failures)]


def arm_closed_forms():
    """The arm's posture by hand: the upper arm (0.30 m) hangs from the shoulder (0, 1.4, 0) turned
    30 degrees about z, the forearm (0.27 m) a further 90 degrees; the upper arm spins at 1 rad/s
    about z through its centre (Jzz 0.0153)."""
    s30, c30 = math.sin(math.pi / 6), math.cos(math.pi / 6)
    elbow = (0.30 * s30, -0.30 * c30)
    hand = (elbow[0] + 0.27 * math.sin(2 * math.pi / 3), elbow[1] - 0.27 * math.cos(2 * math.pi / 3))
    return {
        "Main.UpperArm.r": [0.15 * s30, 1.4 - 0.15 * c30, 0.0],
        "Main.ForeArm.Hand.r": [hand[0], 1.4 + hand[1], 0.0],
        "Main.HandPos.Pos": [hand[0], hand[1], 0.0],
        "Main.ElbowAngle.Pos": [math.pi / 2, 0.0, 0.0],
        "Main.UpperArm.Ekin": [0.5 * 0.0153],
        "Main.UpperArm.ShoulderJoint.rDot": [-0.15 * c30, -0.15 * s30, 0.0],
    }


def check_arm(runs, folder):
    stdout = runs.run(folder, "run.kivmcr")
    failures = []
    got = {}
    for name, want in arm_closed_forms().items():
        got[name] = printed_numbers(stdout, name)
        if got[name] is None or len(got[name]) != len(want):
            failures.append("%s printed %s, %d numbers expected" % (name, got[name], len(want)))
        elif max(abs(a - b) for a, b in zip(got[name], want)) > 1e-12:
            failures.append("%s = %s, by hand %s" % (name, got[name], want))
    hand = got["Main.HandPos.Pos"] or [math.nan] * 3
    elbow = got["Main.ElbowAngle.Pos"] or [math.nan]
    energy = got["Main.UpperArm.Ekin"] or [math.nan]
    numbers = "the hand at %s m from the shoulder, the elbow at %.1f degrees, the upper arm's Ekin %.5f J" % (
        vector(hand[:2]), math.degrees(elbow[0]), energy[0])
    return [("arm", numbers, failures)]


def check_arm_muscles(runs, folder):
    runs.run(folder, "muscles.kivmcr")
    results = []
    for criterion in MUSCLE_CRITERIA:
        text = read_text_output(folder / ("muscles_%s.txt" % criterion))
        failures = arm_muscles_check.compare(text, criterion, "arm muscles " + criterion)
        numbers = "at t = %g s the activities %.4f and %.4f, the forces %.1f N and %.1f N, the largest " \
                  "activity %.4f" % (
                      text["Main.Study.t"][-1], text["Main.Muscle1.Activity"][-1],
                      text["Main.Muscle2.Activity"][-1], text["Main.Muscle1.Fm"][-1], text["Main.Muscle2.Fm"][-1],
                      text["Main.Study.MaxMuscleActivity"][-1])
        results.append(("arm muscles " + criterion, numbers, failures))
    return results


def check_functions(runs, folder):
    functions_check = load_functions_check()
    stdout = runs.run(folder, "run.kivmcr")
    compared = functions_check.compare(functions_check.parse(stdout))
    failures = ["%s: %s" % (name, difference) for name, _, difference in compared if difference is not None]
    numbers = "%d functions, filters and transforms, %d numbers recomputed with numpy and scipy" % (
        len(compared), sum(count for _, count, _ in compared))
    return [("functions", numbers, failures)]


def check_c3d(runs, folder):
    runs.run(folder, "run.kivmcr")
    t, failures = c3d_check.compare(folder, C3D_REFERENCE)
    text = read_text_output(folder / "c3d_out.txt")
    lasi = [text["Main.Trial.Model.LASI.Seg.r[%d]" % c][-1] for c in range(3)]
    numbers = "%d frames, %d markers on their filtered trajectories; LASI at t = %g s at %s m; " \
              "the trial saved as model files" % (len(t), len(c3d_check.MARKERS), t[-1], vector(lasi))
    return [("c3d", numbers, failures)]


def check_bvh(runs, folder):
    runs.run(folder, "run.kivmcr")
    expected_rows, rows, failures = bvh_check.compare_written(folder)
    last = expected_rows[-1] if expected_rows else [math.nan] * 6
    numbers = "%d frames replayed and written back as replay.bvh; the root at the last frame at %s, " \
              "turned %s degrees" % (len(rows), vector(last[:3], 2), vector(last[3:6], 2))
    return [("bvh", numbers, failures)]


def check_markers(runs, folder):
    gen = marker_check.import_generator(ROOT / "tools")
    stdout = runs.run(folder, "run.kivmcr")
    recovered, worst_fit, worst_sigmas, failures = marker_check.compare(folder, stdout, gen)
    if recovered is None:
        return [("markers", None, failures)]
    numbers = "%d frames; at frame 100 the shoulder at %.4f rad, the elbow at %.4f rad; within %.1g rad " \
              "of the least-squares fit and %.2f deviations of the true angles" % (
                  len(recovered), recovered[-1, 0], recovered[-1, 1], worst_fit, worst_sigmas)
    return [("markers", numbers, failures)]


def check_objfun(runs, folder):
    stdout = runs.run(folder, "run.kivmcr")
    # The printed values, the example's folder written as $EXAMPLES.
    printed = [line.replace(str(folder), "$EXAMPLES") for line in stdout.splitlines()
               if line.startswith("Main.Body.")]
    expected = (folder / "expected.txt").read_text().splitlines()
    failures = ["printed %r, expected %r" % (got, want) for got, want in zip(printed, expected) if got != want]
    if len(printed) != len(expected):
        failures.append("%d values printed, %d expected" % (len(printed), len(expected)))
    sorted_masses = next((line.split(" = ", 1)[1] for line in printed if line.startswith("Main.Body.massesSorted")),
                         "?")
    numbers = "%d values the object functions found, the masses sorted %s" % (len(printed), sorted_masses.rstrip(";"))
    return [("objfun", numbers, failures)]


EXAMPLES = [
    ("hello", "hello", check_hello),
    ("pendulum", "pendulum", check_pendulum),
    ("arm", "arm", check_arm),
    ("arm muscles", "arm", check_arm_muscles),
    ("functions", "functions", check_functions),
    ("c3d", "c3d", check_c3d),
    ("bvh", "bvh", check_bvh),
    ("markers", "markers", check_markers),
    ("objfun", "objfun", check_objfun),
]


def verdict(failures, success="agree"):
    if not failures:
        return success
    more = " (and %d more)" % (len(failures) - 1) if len(failures) > 1 else ""
    return "DIFFERS: " + failures[0].splitlines()[0] + more


def summary_line(name, numbers, failures, success="agree"):
    """The example's line; `numbers` None when it failed before it found any."""
    if numbers is None:
        return "%-24s FAILED: %s" % (name, failures[0].splitlines()[0])
    return "%-24s %s: %s" % (name, numbers, verdict(failures, success))


# --- The pictures ----------------------------------------------------------------------------------


@contextlib.contextmanager
def x_display(log):
    """The X display the recorders draw on: $DISPLAY when it is set, else that of an Xvfb server
    started here and stopped when the block ends, however it ends."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    read_end, write_end = os.pipe()
    # The server picks a free display and writes its number to the pipe once it accepts clients.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
                               "tcp", "-noreset"], pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    try:
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 30)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise FailedRun("Xvfb did not start (see the log)")
            number += chunk
        display = ":" + number.decode().strip()
        log.write("=== Xvfb %d on display %s\n" % (server.pid, display))
        log.flush()
        yield display
    finally:
        os.close(read_end)
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def plot_chart(script, picture, log):
    """Runs a chart's exported plotting script with matplotlib's Agg backend and saves the figure it
    draws as a PNG picture; what the script prints goes to the log."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plt.close("all")
    show = plt.show
    plt.show = lambda *args, **kwargs: None
    printed = io.StringIO()
    try:
        with contextlib.redirect_stdout(printed):
            runpy.run_path(str(script), run_name="__main__")
        plt.gcf().savefig(picture, dpi=100)
    finally:
        plt.show = show
        plt.close("all")
        log.write("=== %s\n%s\n" % (script, printed.getvalue()))


def picture_size(path):
    from PIL import Image

    with Image.open(path) as image:
        image.load()
        return image.size


def draw(runs, folder, base, size, script, chart, pictures, env):
    """Runs a drawn example's pictures.kivmcr and plots its chart: (the camera's pictures, the
    chart's picture or None, failures)."""
    stdout = runs.run(folder, "pictures.kivmcr", env=env)
    failures = []
    counter = printed_numbers(stdout, "Main.Camera.Recorder.Counter")
    if counter != [float(len(PICTURE_STEPS))]:
        failures.append("the recorder took %s pictures, not %d" % (counter, len(PICTURE_STEPS)))
    written = []
    for step in PICTURE_STEPS:
        name = "%s_step%02d.png" % (base, step)
        if not (folder / name).exists():
            failures.append("no %s" % name)
            continue
        shutil.copyfile(folder / name, pictures / name)
        if picture_size(pictures / name) != size:
            failures.append("%s is %s pixels, not %s" % (name, picture_size(pictures / name), size))
        written.append(pictures / name)
    if not (folder / script).exists():
        failures.append("the chart wrote no %s" % script)
        return written, None, failures
    shutil.copyfile(folder / script, pictures / script)
    plot_chart(pictures / script, pictures / chart, runs.log)
    return written, pictures / chart, failures


# --- The run ---------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kivanocon", required=True, help="the console program")
    parser.add_argument("--examples", default=str(ROOT / "examples"), help="the examples folder (read only)")
    parser.add_argument("--out", default=str(ROOT / "build" / "examples"), help="the output folder")
    parser.add_argument("--no-pictures", action="store_true", help="run and check the examples only")
    args = parser.parse_args()
    kivanocon = str(pathlib.Path(args.kivanocon).resolve())
    examples, out = pathlib.Path(args.examples).resolve(), pathlib.Path(args.out).resolve()
    # A stop from outside still stops the X server this script started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    out.mkdir(parents=True, exist_ok=True)
    for name in sorted({folder for _, folder, _ in EXAMPLES}):
        shutil.rmtree(out / name, ignore_errors=True)
        shutil.copytree(examples / name, out / name, symlinks=True)
    log_path = out / "run-example.log"
    failed = []
    with open(log_path, "w") as log:
        runs = Runs(kivanocon, log)
        print("The examples' whole output: %s" % log_path, flush=True)
        for name, folder, check in EXAMPLES:
            try:
                results = check(runs, out / folder)
            except FailedRun as error:
                results = [(name, None, [str(error)])]
            except Exception as error:  # an output that is missing or malformed: the example failed
                results = [(name, None, ["its outputs could not be read: %s: %s" % (type(error).__name__,
                                                                                        error)])]
            for line_name, numbers, failures in results:
                print(summary_line(line_name, numbers, failures), flush=True)
                if failures:
                    failed.append(line_name)
        if not args.no_pictures:
            pictures = out / "pictures"
            shutil.rmtree(pictures, ignore_errors=True)
            pictures.mkdir()
            try:
                with x_display(log) as display:
                    env = dict(os.environ, DISPLAY=display)
                    for folder, base, size, script, chart in DRAWN:
                        name = "pictures " + folder
                        try:
                            written, plotted, failures = draw(runs, out / folder, base, size, script, chart,
                                                              pictures, env)
                        except FailedRun as error:
                            written, plotted, failures = [], None, [str(error)]
                        except Exception as error:  # a picture or a chart that could not be made
                            written, plotted, failures = [], None, ["%s: %s" % (type(error).__name__, error)]
                        numbers = "%d pictures by the camera at steps %s, %s" % (
                            len(written), ", ".join(str(step) for step in PICTURE_STEPS),
                            "the chart drawn by its own script" if plotted else "no chart")
                        print(summary_line(name, numbers, failures, "written"), flush=True)
                        for path in written + ([plotted] if plotted else []):
                            print("    %s" % path)
                        if failures:
                            failed.append(name)
            except FailedRun as error:
                print(summary_line("pictures", None, [str(error)]))
                failed.append("pictures")
    if failed:
        print("Failed: %s (the log: %s)" % (", ".join(failed), log_path))
        sys.exit(1)


if __name__ == "__main__":
    main()
