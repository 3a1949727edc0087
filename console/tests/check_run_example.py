#!/usr/bin/python3
"""Runs the main job's examples script (scripts/run_examples.py, which scripts/run-example calls)
on the built kivanocon against a copy of the examples, with DISPLAY unset so that the script
starts and stops an X server of its own, and checks what it prints and writes.

    check_run_example.py <kivanocon> <source root> <work folder>

Checked:
  - the run exits 0, names its log, which holds the macros' echo and output, and prints exactly
    one summary line per example (and per criterion of the muscle-driven arm), each ending in
    ": agree", and one per drawn example, ending in ": written", followed by the paths of its
    pictures and its chart;
  - the copy of the examples is left as it was (the runs write into the output folder);
  - every picture and chart exists, decodes as a PNG (PIL) of its size (the recorders' 480 x 360
    and 480 x 480, matplotlib's 640 x 480 at 100 dpi), and is not blank: at least MIN_COLOURS
    distinct colours, a standard deviation of the grey levels above MIN_DEVIATION, and at least
    MIN_OTHER of the pixels away from the picture's most common colour (its background); the
    pendulum's and the arm's pictures at steps 0, 5 and 10 differ from one another (the model
    moves);
  - the X server the script started is gone when it ends;
  - a second run without pictures, on a copy whose pendulum has another driver acceleration and
    whose hello model is missing, exits 1 and names both: the pendulum's line tells what differs
    from the closed forms, hello's that kivanocon failed, and the other examples still agree.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

EXAMPLE_LINES = ["hello", "pendulum", "arm", "arm muscles quadratic", "arm muscles minmax", "arm muscles polynomial",
                 "functions", "c3d", "bvh", "markers", "objfun"]
DRAWN_LINES = ["pictures pendulum", "pictures arm"]
PICTURES = {
    "pendulum_step00.png": (480, 360), "pendulum_step05.png": (480, 360), "pendulum_step10.png": (480, 360),
    "arm_step00.png": (480, 480), "arm_step05.png": (480, 480), "arm_step10.png": (480, 480),
    "pendulum_torque.png": (640, 480), "arm_activities.png": (640, 480),
}
MIN_COLOURS = 8
MIN_DEVIATION = 5.0
MIN_OTHER = 0.01

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def run(root, kivanocon, examples, out, *extra):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    command = ["/usr/bin/python3", str(root / "scripts" / "run_examples.py"), "--kivanocon", kivanocon, "--examples",
               str(examples), "--out", str(out), *extra]
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=900)


def summary(stdout, names):
    """Per name, the summary lines that start with it."""
    lines = stdout.splitlines()
    return {name: [line for line in lines if re.match(r"%s {2,}\S" % re.escape(name), line)] for name in names}


def listing(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


def running_xvfb(log_text):
    """The X servers the log says the run started that still run (the log names each one's pid)."""
    running = []
    for pid in re.findall(r"^=== Xvfb (\d+) on display :\d+$", log_text, re.M):
        try:
            if pathlib.Path(f"/proc/{pid}/comm").read_text().strip() == "Xvfb":
                running.append(pid)
        except OSError:
            pass  # gone
    return running


def check_picture(path, size):
    with Image.open(path) as image:
        check(image.format == "PNG", f"{path.name}: format {image.format}")
        check(image.size == size, f"{path.name}: size {image.size}, not {size}")
        pixels = np.asarray(image.convert("RGB"), dtype=int)
    flat = pixels.reshape(-1, 3)
    colours, counts = np.unique(flat, axis=0, return_counts=True)
    check(len(colours) >= MIN_COLOURS, f"{path.name}: {len(colours)} colours, blank")
    deviation = float(np.std(flat.mean(axis=1)))
    check(deviation > MIN_DEVIATION, f"{path.name}: grey levels' deviation {deviation:.2f}, blank")
    other = 1.0 - counts.max() / len(flat)
    check(other >= MIN_OTHER, f"{path.name}: {100 * other:.2f} % of the pixels off the background, blank")
    return pixels


def main():
    kivanocon, root, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]).resolve() / "run_example"
    shutil.rmtree(work, ignore_errors=True)
    examples = work / "examples"
    shutil.copytree(root / "examples", examples, symlinks=True, ignore=shutil.ignore_patterns("__pycache__"))
    before = listing(examples)

    out = work / "out"
    result = run(root, kivanocon, examples, out)
    check(result.returncode == 0, f"exit status {result.returncode}:\n{result.stdout}\n{result.stderr[-3000:]}")
    log = out / "run-example.log"
    check(f"The examples' whole output: {log}" in result.stdout, f"the log is not named:\n{result.stdout}")
    if log.exists():
        text = log.read_text()
        check(len(re.findall(r"^=== Xvfb ", text, re.M)) == 1, "the run did not start one X server of its own")
        check(not running_xvfb(text), f"the X server the run started still runs: {running_xvfb(text)}")
        for echoed in ('load "pendulum.kiv"', 'load "muscles_minmax.kiv"', "Main.Segment.LoadedMass = 7.5;",
                       'classoperation Main.TorqueChart "Export Python script"'):
            check(echoed in text, f"the log lacks {echoed!r}")
    else:
        check(False, "no log written")
    for name, lines in summary(result.stdout, EXAMPLE_LINES + DRAWN_LINES).items():
        check(len(lines) == 1, f"{len(lines)} summary lines for {name}:\n{result.stdout}")
        for line in lines:
            check(line.endswith(": written" if name in DRAWN_LINES else ": agree"), f"not agreed: {line}")
    check(listing(examples) == before, "the run wrote into the examples it was given")

    pictures = {}
    for name, size in PICTURES.items():
        path = out / "pictures" / name
        check(f"    {path}" in result.stdout.splitlines(), f"{path} is not printed")
        if path.exists():
            pictures[name] = check_picture(path, size)
        else:
            check(False, f"no {path}")
    for base in ("pendulum", "arm"):
        steps = [pictures.get(f"{base}_step{step:02d}.png") for step in (0, 5, 10)]
        if all(p is not None for p in steps):
            for a, b in ((0, 1), (1, 2)):
                changed = float(np.mean(np.any(steps[a] != steps[b], axis=2)))
                check(changed > 0.001, f"{base}: the pictures of two steps are alike ({100 * changed:.3f} % differ)")

    # A pendulum that differs from its closed forms and a hello model that is missing.
    broken = work / "broken"
    shutil.copytree(examples, broken, symlinks=True)
    model = broken / "pendulum" / "pendulum.kiv"
    model.write_text(model.read_text().replace("KivVar a = -0.6;", "KivVar a = -0.5;"))
    (broken / "hello" / "hello.kiv").unlink()
    result = run(root, kivanocon, broken, work / "broken_out", "--no-pictures")
    check(result.returncode == 1, f"the broken run exited with {result.returncode}:\n{result.stdout}")
    lines = summary(result.stdout, EXAMPLE_LINES)
    pendulum, hello = lines["pendulum"], lines["hello"]
    check(len(pendulum) == 1 and ": DIFFERS: pendulum Hinge.Pos: off by" in pendulum[0],
          f"the pendulum's difference is not told: {pendulum}")
    check(len(hello) == 1 and " FAILED: kivanocon exited with 1 on hello/run.kivmcr" in hello[0], f"hello's failure is not told: {hello}")
    for name in EXAMPLE_LINES[2:]:
        check(len(lines[name]) == 1 and lines[name][0].endswith(": agree"), f"{name}: {lines[name]}")
    check(re.search(r"^Failed: hello, pendulum \(the log: ", result.stdout, re.M) is not None,
          f"the failed examples are not named:\n{result.stdout}")
    check(not any(line.startswith("pictures") for line in result.stdout.splitlines()),
          f"pictures drawn with --no-pictures:\n{result.stdout}")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("run-example: %d summary lines agree, %d pictures and charts drawn, a broken copy named" %
          (len(EXAMPLE_LINES) + len(DRAWN_LINES), len(PICTURES)))


if __name__ == "__main__":
    main()
