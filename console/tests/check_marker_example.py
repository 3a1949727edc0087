#!/usr/bin/python3
"""Runs the marker-tracking example and checks the arm's recovered joint angles.

    check_marker_example.py <kivanocon> <examples folder> <work folder> <tools folder>

examples/markers/arm.trc holds four markers on a two-segment arm, written by
tools/make_marker_example.py from known shoulder and elbow angles plus Gaussian noise of
NOISE_MM in every coordinate; this check imports that script for the true angles and the marker
geometry. The example's kinematic study fits the arm to the markers with the over-determinate
solver, one step per frame, and records the hinges' angles and the segments' axes in
markers_out.txt. At every frame the
recorded angles must

- be the least-squares fit of the file's samples: the check fits the same samples, read in single
  precision as the TRC reader reads them, by Gauss-Newton iterations run until the step is below
  1e-13 rad, and the two must agree to FIT_TOL. The study's solver stops once every optimality
  condition of the fit is below its KinematicTol (1e-10 in the model); a gradient error e moves
  the angles by at most e / lambda_min(J^T J), and lambda_min is at least 0.024 m^2 for this arm,
  so by less than 5e-9 rad;
- lie within 5 standard deviations of the truth, the deviation of each angle being
  NOISE * sqrt(diag((J^T J)^-1)) for the Jacobian J of the twelve marker coordinates with respect
  to the two angles at the true posture: the spread that noise of standard deviation NOISE in
  every coordinate gives a linearised least-squares fit. With 200 angles the chance that one of
  them lies farther than 5 deviations from the truth is 1e-4; the file is committed, so the
  outcome is the same on every run.

The joint angles (the hinges' Pos) must be those of the segments' axes, and the macro prints them
at frames 1, 50 and 100 as recorded.
"""
import math
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np

from kivano_text_output import read_text_output

FIT_TOL = 1e-8  # see above: 5e-9 rad from the solver's tolerance, with room
SIGMAS = 5.0
PRINTED_FRAMES = [1, 50, 100]


def read_trc(path, markers):
    """The samples of every marker in metres, one (frames, 3) array per marker, read in single
    precision as the TRC reader reads them."""
    lines = path.read_text().splitlines()
    names = lines[3].split()[2:]
    rows = [line.split("\t") for line in lines[5:] if line.strip()]
    samples = {}
    for name in markers:
        k = names.index(name)
        xyz = np.array([[np.float32(row[2 + 3 * k + c]) for c in range(3)] for row in rows], dtype=np.float64)
        samples[name] = xyz * 0.001
    return samples, np.array([int(row[0]) for row in rows])


def positions_and_jacobian(gen, angles):
    """The twelve marker coordinates and their derivatives with respect to (shoulder, elbow)."""
    shoulder, elbow = angles
    p, jac = [], []
    for _, segment, local in gen.MARKERS:
        p.extend(gen.marker_position(segment, local, shoulder, elbow))
        # A turn about z moves a point at d from the axis by z x d.
        s_axis = np.array(gen.SHOULDER)
        e_axis = s_axis + np.array(gen.rotate_z(shoulder, (0.0, -gen.UPPER_ARM_LENGTH, 0.0)))
        point = np.array(gen.marker_position(segment, local, shoulder, elbow))
        d_s = np.cross([0.0, 0.0, 1.0], point - s_axis)
        d_e = np.cross([0.0, 0.0, 1.0], point - e_axis) if segment == "ForeArm" else np.zeros(3)
        jac.extend(np.stack([d_s, d_e], axis=1))
    return np.array(p), np.array(jac)


def least_squares_fit(gen, measured, start):
    """The angles whose marker positions lie nearest, in the sum of squares, to the measured ones."""
    angles = np.array(start, dtype=float)
    for _ in range(50):
        p, jac = positions_and_jacobian(gen, angles)
        step = np.linalg.lstsq(jac, measured - p, rcond=None)[0]
        angles += step
        if np.max(np.abs(step)) < 1e-13:
            break
    return angles


def printed_values(stdout, name):
    return [float(m) for m in re.findall(r"^%s = \{?([-+0-9.eE]+)\}?;$" % re.escape(name), stdout, re.M)]


def compare(folder, stdout, gen):
    """The differences of a run's outputs in `folder` (markers_out.txt) and its printed lines from
    the least-squares fit of arm.trc and from the angles the file was made from: (the recovered
    angles, one row per frame, the largest distance from the fit, the largest number of
    deviations from the truth, the failures, none when all agree)."""
    text = read_text_output(folder / "markers_out.txt")
    failures = []

    t = text["Main.Study.t"]
    frames = np.arange(1, gen.NUM_FRAMES + 1)
    if len(t) != len(frames) or np.max(np.abs(t - frames / gen.RATE)) > 1e-12:
        return None, math.inf, math.inf, ["steps are not the frames: %s" % t]

    def angle_of(segment):
        return np.arctan2(text["Main.Arm.%s.Axes[1][0]" % segment], text["Main.Arm.%s.Axes[0][0]" % segment])

    recovered = np.stack([text["Main.Arm.Shoulder.Pos"], text["Main.Arm.Elbow.Pos"]], axis=1)
    # The hinge angles are those of the segments' axes (to rounding: 1e-12 rad).
    shoulder = angle_of("UpperArm")
    elbow = np.mod(angle_of("ForeArm") - shoulder + math.pi, 2 * math.pi) - math.pi
    from_axes = np.stack([shoulder, elbow], axis=1)
    if not np.max(np.abs(recovered - from_axes)) <= 1e-12:
        failures.append("joint angles %s differ from the segments' axes %s" % (recovered[:3], from_axes[:3]))

    samples, file_frames = read_trc(folder / "arm.trc", [m[0] for m in gen.MARKERS])
    if list(file_frames) != list(frames):
        return recovered, math.inf, math.inf, failures + ["arm.trc frames: %s" % file_frames]
    noise = gen.NOISE_MM * 0.001
    worst_fit, worst_sigmas = 0.0, 0.0
    for i, frame in enumerate(frames):
        truth = np.array(gen.true_angles(gen.frame_time(frame)))
        measured = np.concatenate([samples[m[0]][i] for m in gen.MARKERS])
        fitted = least_squares_fit(gen, measured, truth)
        _, jac = positions_and_jacobian(gen, truth)
        deviation = noise * np.sqrt(np.diag(np.linalg.inv(jac.T @ jac)))
        fit_error = np.max(np.abs(recovered[i] - fitted))
        sigmas = np.max(np.abs(recovered[i] - truth) / deviation)
        worst_fit, worst_sigmas = max(worst_fit, fit_error), max(worst_sigmas, sigmas)
        if not fit_error <= FIT_TOL:
            failures.append("frame %d: angles %s, least-squares fit %s" % (frame, recovered[i], fitted))
        if not sigmas <= SIGMAS:
            failures.append("frame %d: angles %s, truth %s, %.2f deviations (%s rad) off" %
                            (frame, recovered[i], truth, sigmas, deviation))

    printed_times = printed_values(stdout, "Main.Study.t")
    if printed_times != [frame / gen.RATE for frame in PRINTED_FRAMES]:
        failures.append("printed times %s, not those of frames %s" % (printed_times, PRINTED_FRAMES))
    # The printed angles are the recorded ones of their frames, printed to the last digit.
    for column, name in enumerate(["Main.Arm.Shoulder.Pos", "Main.Arm.Elbow.Pos"]):
        printed = printed_values(stdout, name)
        recorded = [recovered[frame - 1, column] for frame in PRINTED_FRAMES]
        if len(printed) != len(recorded) or not np.allclose(printed, recorded, rtol=0.0, atol=1e-12):
            failures.append("printed %s %s, recorded %s" % (name, printed, recorded))
    return recovered, worst_fit, worst_sigmas, failures


def import_generator(tools):
    """tools/make_marker_example.py, which made arm.trc, as a module."""
    sys.path.insert(0, str(tools))
    import make_marker_example

    return make_marker_example


def main():
    kivanocon, examples, work, tools = (sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]),
                                        pathlib.Path(sys.argv[4]))
    gen = import_generator(tools)
    folder = work / "markers"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(examples / "markers", folder)
    result = subprocess.run([kivanocon, str(folder / "run.kivmcr")], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("kivanocon failed:\n%s" % (result.stdout + result.stderr))
    recovered, worst_fit, worst_sigmas, failures = compare(folder, result.stdout, gen)
    if failures:
        sys.exit("\n".join(failures[:20]) + "\n" + result.stdout[-3000:])
    print("marker example: %d frames; angles within %.2g rad of the least-squares fit and within %.2f "
          "deviations of the truth" % (len(recovered), worst_fit, worst_sigmas))


if __name__ == "__main__":
    main()
