#!/usr/bin/python3
"""Runs the BVH example and checks the file that its BVH output writes against the recording read:
the hierarchy lines byte for byte (the recording's CRs removed), then "MOTION", "Frames: 4",
"Frame Time: " with the study's step, and data lines equal to the recording's within the output's
number format (7 digits after the point). The written file is read back by the BVH input in a second
kivanocon run and by OpenSceneGraph's BVH plugin (osgconv, Debian's openscenegraph).

    check_bvh_example.py <kivanocon> <examples folder> <work folder>
"""
import pathlib
import re
import shutil
import subprocess
import sys

FRAME_TIME = 0.0083333
# Half a unit of the 7th digit after the point, and the study's solver tolerance.
FORMAT_TOLERANCE = 0.5e-7 + 1e-9

READBACK_MODEL = """Main = {
  KivInputBVH Back = { FileName = "replay.bvh"; ConstructModelOnOff = Off; };
  KivMatrix Knee = Main.Back.Data.Hips.L&#45;Hip.LeftKnee.Motion;
};
"""
READBACK_MACRO = """load "readback.kiv"
print Main.Back.Header.FramesNo
print Main.Back.Header.FrameTime
print Main.Back.Data.Hips.Motion
print Main.Knee
"""


def run(kivanocon, macro):
    result = subprocess.run([kivanocon, str(macro)], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("kivanocon %s failed:\n%s" % (macro.name, result.stdout + result.stderr))
    return result.stdout


def numbers(line):
    return [float(word) for word in line.split()]


def printed_numbers(output, name):
    """The numbers of the line "<name> = <value>;" that kivanocon's print wrote."""
    found = re.search(r"^%s = (.*?);$" % re.escape(name), output, re.M | re.S)
    if found is None:
        sys.exit("%s was not printed:\n%s" % (name, output))
    return [float(word) for word in re.findall(r"-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?", found.group(1))]


def osg_scene(path, work):
    """Bone names (without the root bone osgconv adds) and the keys of every animation channel."""
    scene = work / "replay.osgt"
    subprocess.run(["osgconv", str(path), str(scene)], check=True, capture_output=True)
    bones, channels, keys, bone = [], [], None, False
    for line in scene.read_text().splitlines():
        words = line.split()
        if line.strip() == "osgAnimation::Bone {":
            bone = True
        elif bone and words[:1] == ["Name"]:
            if words[1] != '"Root"':
                bones.append(words[1].strip('"'))
            bone = False
        elif "KeyFrameContainer TRUE" in line:
            keys = []
            channels.append(keys)
        elif keys is not None and words and words[0] != "}":
            keys.append(numbers(line))
        elif words[:1] == ["}"]:
            keys = None
    return bones, channels


def compare_written(folder):
    """The differences of the BVH file the run in `folder` wrote (replay.bvh) from the recording
    it replayed (three_joints.bvh): (the recording's data rows, the written file's data lines,
    the failures, none when they agree)."""
    recording = (folder / "three_joints.bvh").read_bytes().replace(b"\r", b"").decode().split("\n")
    written = (folder / "replay.bvh").read_bytes().decode().split("\n")
    motion = recording.index("MOTION")
    failures = []
    if written[:motion] != recording[:motion]:
        failures.append("hierarchy differs:\n%s" % "\n".join(written[:motion]))
    if written[motion : motion + 2] != ["MOTION", "Frames: 4"]:
        failures.append("motion header: %s" % written[motion : motion + 2])
    frame_time = written[motion + 2] if len(written) > motion + 2 else ""
    if not frame_time.startswith("Frame Time: ") or abs(float(frame_time[12:]) - FRAME_TIME) > FORMAT_TOLERANCE:
        failures.append("frame time: %r" % frame_time)
    expected_rows = [numbers(line) for line in recording[motion + 3 :] if line.strip()]
    rows = written[motion + 3 :]
    if rows[-1:] == [""]:
        rows = rows[:-1]
    if len(rows) != len(expected_rows):
        failures.append("%d data lines for %d frames" % (len(rows), len(expected_rows)))
    for k, (line, expected) in enumerate(zip(rows, expected_rows)):
        got = numbers(line)
        if len(got) != len(expected) or any(abs(a - b) > FORMAT_TOLERANCE for a, b in zip(got, expected)):
            failures.append("frame %d: %s, recorded %s" % (k, line, expected))
    return expected_rows, rows, failures


def main():
    kivanocon, examples, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    folder = work / "bvh"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(examples / "bvh", folder)
    run(kivanocon, folder / "run.kivmcr")

    expected_rows, rows, failures = compare_written(folder)

    # Read back by the BVH input: the counts, the frame time and every value, in file units.
    (folder / "readback.kiv").write_text(READBACK_MODEL)
    (folder / "readback.kivmcr").write_text(READBACK_MACRO)
    output = run(kivanocon, folder / "readback.kivmcr")
    if printed_numbers(output, "Main.Back.Header.FramesNo") != [4.0]:
        failures.append("read back: frames %s" % printed_numbers(output, "Main.Back.Header.FramesNo"))
    if abs(printed_numbers(output, "Main.Back.Header.FrameTime")[0] - FRAME_TIME) > FORMAT_TOLERANCE:
        failures.append("read back: frame time %s" % printed_numbers(output, "Main.Back.Header.FrameTime"))
    for name, first, count in (("Main.Back.Data.Hips.Motion", 0, 6),
                               ("Main.Knee", 9, 3)):
        got = printed_numbers(output, name)
        expected = [v for row in expected_rows for v in row[first : first + count]]
        if len(got) != len(expected) or any(abs(a - b) > FORMAT_TOLERANCE for a, b in zip(got, expected)):
            failures.append("read back: %s = %s, recorded %s" % (name, got, expected))

    # Read back by OpenSceneGraph: the same bones, four keys per channel at the frame times, the
    # root's positions.
    bones, channels = osg_scene(folder / "replay.bvh", folder)
    if bones != ["Hips", "L-Hip", "LeftKnee"]:
        failures.append("osgconv bones: %s" % bones)
    if len(channels) != 4 or any(len(keys) != 4 for keys in channels):
        failures.append("osgconv keys: %s" % [len(keys) for keys in channels])
    else:
        for k, key in enumerate(channels[0]):
            expected = [k * FRAME_TIME] + expected_rows[k][:3]
            if any(abs(a - b) > 1e-6 for a, b in zip(key, expected)):
                failures.append("osgconv root key %d: %s, recorded %s" % (k, key, expected))
    if failures:
        sys.exit("\n".join(failures))
    print("bvh example: hierarchy, %d frames and their values written back and read again" % len(rows))


if __name__ == "__main__":
    main()
