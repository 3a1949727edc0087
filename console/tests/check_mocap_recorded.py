#!/usr/bin/python3
"""Records the motion-capture examples through kivanocon under Xvfb and looks for their drawings in
the pictures with PIL and numpy.

    check_mocap_recorded.py <kivanocon> <examples folder> <work folder> bvh|c3d

Each run takes a copy of the example's model (examples/bvh/bvh.kiv or examples/c3d/c3d.kiv) with
an orthographic look-at camera added, looking along -z, whose 480 x 360 recorder writes
frame_NNNN.png at every step of the kinematic analysis (and at none of its initial conditions),
on its scene's light blue background (0.55, 0.7, 0.9). The camera shows FocalHeight over 360
rows: 360 / FocalHeight pixels a unit about the picture's middle (240, 180), which shows the
look-at point.

bvh: the BVH input's stick figure (Hips, L-Hip and LeftKnee, with an end site below the knee),
its levels coloured by ModelDrawRGBs, which the copy sets to red (0.9, 0.2, 0.2) and green
(0.2, 0.7, 0.2) so that the three levels cycle red, green, red; the end site's frame drawing
comes one level further, green. The copy's output file lists every segment's origin and the
positions of the nodes on it. At the chosen frame (the last of the 4) the colour of each
segment's level appears within one pixel of the projected middle of the segment (half-way from
its origin to the node of the joint below it), and the other level's colour does not; the end
site's colour appears within 8 pixels of its projected position (where the knee segment's node
sphere covers the origin of its axes).

c3d: the C3D input's marker model, a grey sphere at each of the 4 markers (the input's default
MarkerRGB 0.65), and the global reference's yellow axes. At the chosen frame (the last of the
12) the 3 x 3 pixels at each marker's projected position, from the run's output file, are all
the sphere's grey (saturation below 0.2, its highlight included).

Each pixel is classified by the nearest of the scene's colours in hue; a pixel of saturation
below 0.2 counts as grey.
"""
import pathlib
import shutil
import sys

from kivano_text_output import read_text_output
from recorded_check_support import Projection, check, check_recorded_run, classes_near, finish, read_picture

WIDTH, HEIGHT = 480, 360
BACKGROUND = (0.55, 0.7, 0.9)

CAMERA = """  KivCameraLookAt Camera = {{
    EyePoint = {{{x}, {y}, 5.0}};
    LookAtPoint = {{{x}, {y}, 0.0}};
    UpPoint = {{{x}, {y1}, 0.0}};
    Perspective = Off;
    FocalHeight = {height};
    KivScene Scene = {{ BackgroundColor = {{0.55, 0.7, 0.9}}; }};
    KivCamRecorder Recorder = {{
      pxWidth = 480;
      pxHeight = 360;
      Trig = On;
      FileName = strval(Main.Camera.Recorder.Counter, "frame_%04i.png");
    }};
  }};
"""
# Only the analysis's own steps update the scene.
SCENE_UPDATES = """    InitialConditions.Settings.ModelSceneUpdate = Off;
    Kinematics.PreOperation.Settings.ModelSceneUpdate = Off;
"""
MACRO = """load "{model}"
operation Main.Study.Kinematics
run
print Main.Camera.Recorder.Counter
"""

def insert_after(text, anchor, addition):
    if text.count(anchor) != 1:
        sys.exit(f"the example changed: {anchor!r} is not there once")
    return text.replace(anchor, anchor + addition)


def with_camera(text, centre, height):
    """The model text with the camera added as the last member of Main."""
    end = text.rindex("};")
    camera = CAMERA.format(x=centre[0], y=centre[1], y1=centre[1] + 1.0, height=height)
    return text[:end] + camera + text[end:]


class Picture:
    def __init__(self, path, colours, centre, height):
        self.pixels = read_picture(path, (WIDTH, HEIGHT), dtype=float)
        self.colours = colours
        self.projection = Projection(WIDTH, HEIGHT, HEIGHT / height, centre)

    def classes_near(self, point, radius):
        return classes_near(self.pixels, self.projection, point, radius, self.colours)


def record(kivanocon, examples, work, name, model_text, steps):
    folder = work / f"{name}_recorded"
    shutil.rmtree(folder, ignore_errors=True)
    # The examples' data files may be links into the readers' test data: copy what they point to.
    shutil.copytree(examples / name, folder, symlinks=False)
    (folder / f"{name}_recorded.kiv").write_text(model_text)
    (folder / "record.kivmcr").write_text(MACRO.format(model=f"{name}_recorded.kiv"))
    check_recorded_run(kivanocon, folder, "record.kivmcr", steps, label=f"{name}: ")
    return folder


# The stick figure's segments, each with its level and the node of the joint below it on the
# segment; the end site's node on the knee's segment.
BVH_MODEL = "Main.Trial.Model"
BVH_SEGMENTS = [
    ("Hips", "Hips.Seg", "Hips.Seg.L&#45;Hip", 0),
    ("L-Hip", "Hips.L&#45;Hip.Seg", "Hips.L&#45;Hip.Seg.LeftKnee", 1),
    ("LeftKnee", "Hips.L&#45;Hip.LeftKnee.Seg", "Hips.L&#45;Hip.LeftKnee.Seg.End_Site", 2),
]
BVH_LEVEL_COLOURS = [(0.9, 0.2, 0.2), (0.2, 0.7, 0.2)]


def check_bvh(kivanocon, examples, work):
    centre, height = (0.28, 0.57), 0.9
    text = (examples / "bvh" / "bvh.kiv").read_text()
    text = insert_after(text, "    InterPolType = PiecewiseLinear;\n",
                        "    ModelDrawRGBs = {{0.9, 0.2, 0.2}, {0.2, 0.7, 0.2}};\n")
    values = ["&Main.Study.t"] + [f"&{BVH_MODEL}.{path}.r" for _, seg, node, _ in BVH_SEGMENTS for path in (seg, node)]
    output_file = ("    KivOutputFile Positions = {\n      FileName = \"bvh_out.txt\";\n      Values = {"
                   + ", ".join(values) + "};\n    };\n")
    text = insert_after(text, "    Kinematics.KinematicTol = 1e-12;\n", SCENE_UPDATES + output_file)
    folder = record(kivanocon, examples, work, "bvh", with_camera(text, centre, height), 4)
    if not (folder / "bvh_out.txt").exists() or not (folder / "frame_0003.png").exists():
        check(False, "bvh: no output file or no picture of the last frame")
        return
    columns = read_text_output(folder / "bvh_out.txt")
    frame = 3

    def position(path):
        return [columns[f"{BVH_MODEL}.{path}.r[{i}]"][frame] for i in range(3)]

    colours = {"background": BACKGROUND, "level 0": BVH_LEVEL_COLOURS[0], "level 1": BVH_LEVEL_COLOURS[1]}
    picture = Picture(folder / f"frame_{frame:04d}.png", colours, centre, height)
    for name, seg, node, level in BVH_SEGMENTS:
        start, end = position(seg), position(node)
        middle = [(a + b) / 2 for a, b in zip(start, end)]
        own, other = f"level {level % 2}", f"level {(level + 1) % 2}"
        near = picture.classes_near(middle, 1)
        check(own in near and other not in near,
              f"bvh: {set(near)} at the middle of {name} ({middle[0]:.3f}, {middle[1]:.3f}), not its {own} colour")
    end_site = position(BVH_SEGMENTS[-1][2])
    near = picture.classes_near(end_site, 8)
    check("level 1" in near, f"bvh: {set(near)} about the end site, not the level 1 colour of its frame drawing")


C3D_MARKERS = ["LASI", "RASI", "LPSI", "RPSI"]


def check_c3d(kivanocon, examples, work):
    centre, height = (0.1, 0.03), 0.8
    text = (examples / "c3d" / "c3d.kiv").read_text()
    text = insert_after(text, "    Kinematics.KinematicTol = 1e-12;\n", SCENE_UPDATES)
    folder = record(kivanocon, examples, work, "c3d", with_camera(text, centre, height), 12)
    frame = 11
    if not (folder / "c3d_out.txt").exists() or not (folder / f"frame_{frame:04d}.png").exists():
        check(False, "c3d: no output file or no picture of the last frame")
        return
    columns = read_text_output(folder / "c3d_out.txt")
    colours = {"background": BACKGROUND, "axes": (0.91796875, 0.76953125, 0.06640625)}
    picture = Picture(folder / f"frame_{frame:04d}.png", colours, centre, height)
    for marker in C3D_MARKERS:
        position = [columns[f"Main.Trial.Model.{marker}.Seg.r[{i}]"][frame] for i in range(3)]
        near = picture.classes_near(position, 1)
        check(set(near) == {"grey"},
              f"c3d: {set(near)} at {marker} ({position[0]:.3f}, {position[1]:.3f}), not its sphere's grey")


def main():
    kivanocon = str(pathlib.Path(sys.argv[1]).resolve())
    examples, work, which = pathlib.Path(sys.argv[2]).resolve(), pathlib.Path(sys.argv[3]), sys.argv[4]
    work.mkdir(parents=True, exist_ok=True)
    {"bvh": check_bvh, "c3d": check_c3d}[which](kivanocon, examples, work)
    finish(f"{which} recorded: the drawings appear where the run's output puts them")


if __name__ == "__main__":
    main()
