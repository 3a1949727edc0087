#!/usr/bin/python3
"""Runs the C3D example and checks that the kinematic study over the marker model puts every
marker segment on the filtered marker trajectory at every frame, and that the exported model
files are written.

    check_c3d_example.py <kivanocon> <examples folder> <work folder> <filtered reference>

The reference holds, per marker, the frames' positions in millimetres low-pass filtered as the
C3D input's default filter does (tools/make_c3d_filter_reference.py); the example scales them
by 0.001.
"""
import pathlib
import shutil
import subprocess
import sys

import numpy as np

from kivano_text_output import read_text_output

MARKERS = ["LASI", "RASI", "LPSI", "RPSI"]
EXPORTED = ["Header", "Groups", "Points.Markers", "Points.Processed", "Analog", "Main", "MarkerListMover",
            "ProcessedListMover", "MarkerMover"]


def read_reference(reference):
    """Per marker, the filtered positions of the reference in metres, one row per frame."""
    expected = {}
    for line in reference.read_text().splitlines():
        words = line.split()
        if words and words[0].startswith("point"):
            expected[MARKERS[int(words[0][5:])]] = 0.001 * np.array([float(w) for w in words[1:]]).reshape(-1, 3)
    return expected


def compare(folder, reference):
    """The differences of a run's outputs in `folder` (c3d_out.txt and the exported model files)
    from the filtered reference: (the study's times, the failures, none when all agree)."""
    expected = read_reference(reference)
    text = read_text_output(folder / "c3d_out.txt")
    failures = []
    t = text["Main.Study.t"]
    if len(t) != 12 or abs(t[0] - 0.01) > 1e-12 or abs(t[-1] - 0.12) > 1e-12:
        failures.append("steps: %s" % t)
    for marker in MARKERS:
        name = "Main.Trial.Model.%s.Seg.r" % marker
        columns = [text.get("%s[%d]" % (name, c)) for c in range(3)]
        if any(c is None for c in columns):
            failures.append("%s: not in the output (%s)" % (name, sorted(text)))
            continue
        got = np.stack(columns, axis=1)
        if got.shape != expected[marker].shape:
            failures.append("%s: %d frames, the reference %d" % (name, len(got), len(expected[marker])))
            continue
        worst = float(np.max(np.abs(got - expected[marker])))
        if not worst <= 1e-9:
            failures.append("%s: off by %.3g" % (name, worst))
    for part in EXPORTED + [None]:
        path = folder / ("c3d_export.kiv" if part is None else "c3d_export.%s.kiv" % part)
        if not path.exists():
            failures.append("%s not written" % path.name)
    return t, failures


def main():
    kivanocon, examples, work, reference = (sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]),
                                            pathlib.Path(sys.argv[4]))
    folder = work / "c3d"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(examples / "c3d", folder)
    result = subprocess.run([kivanocon, str(folder / "run.kivmcr")], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("kivanocon failed:\n%s" % (result.stdout + result.stderr))
    t, failures = compare(folder, reference)
    if failures:
        sys.exit("\n".join(failures) + "\n" + result.stdout)
    print("c3d example: %d steps, %d markers on their filtered trajectories" % (len(t), len(MARKERS)))


if __name__ == "__main__":
    main()
