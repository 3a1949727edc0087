#!/usr/bin/env python3
"""Writes the C3D and TRC fixtures of the motion-capture readers and their expected values.

A trial of 4 points x 12 frames from frame 1 at 100 Hz, 2 analog channels at 2 samples per
frame, 2 events and a character parameter, for the Intel (84), DEC (85) and MIPS (86)
processor types with integer and real data; a copy with padded parameter records; two layouts
that writers produce: a parameter section whose records run on past its declared blocks into the
blocks before the data, and a MIPS file with one record's offset word stored byte-swapped; a
version-4 TRC file of the same positions, and one with CR LF line ends whose first-line comment is
a path with blanks. The files are built from the published C3D layout
with struct (standard library only); the expected values (scaled coordinates, residuals, camera masks, analog
(raw - offset) * scale * GEN_SCALE) are computed here and written as reference records
("@c3d <file>" followed by tagged lines) to c3d_reference.txt.

Usage: make_c3d_fixture.py OUTDIR
"""
import os
import random
import struct
import sys

POINTS = ["LASI", "RASI", "LPSI", "RPSI"]
CHANNELS = ["EMG1", "EMG2"]
FRAMES = 12
FIRST = 1
RATE = 100.0
SUBSAMPLES = 2
OFFSETS = [10, -20]
SCALES = [0.5, 2.0]
GEN_SCALE = 0.25
EVENTS = [(0.05, "RHS ", 0), (0.08, "LTO ", 1)]
INVALID = {(1, 5), (1, 6), (1, 7)}  # (point, frame) samples without a valid measurement


def short(value, proc):
    return struct.pack(">h" if proc == 86 else "<h", value)


def real(value, proc):
    if proc == 86:
        return struct.pack(">f", value)
    le = bytearray(struct.pack("<f", value))
    if proc == 85:  # DEC: four times the value, 16-bit halves swapped
        if any(le):
            le[3] = (le[3] + 1) % 256
        return bytes([le[2], le[3], le[0], le[1]])
    return bytes(le)


def group(name, gid, description, proc, pad=0, last=False):
    desc = description.encode()
    tail = bytes([len(desc)]) + desc + b"\0" * pad
    offset = 0 if last else 2 + len(tail)
    return struct.pack("bb", len(name), gid) + name.encode() + short(offset, proc) + tail


def parameter(name, gid, ptype, dims, values, proc, pad=0, last=False, description="", locked=False,
              swapped=False):
    body = struct.pack("bb", ptype, len(dims)) + bytes(dims)
    if ptype == -1:
        body += b"".join(v.encode() for v in values)
    elif ptype == 2:
        body += b"".join(short(v, proc) for v in values)
    elif ptype == 4:
        body += b"".join(real(v, proc) for v in values)
    desc = description.encode()
    tail = body + bytes([len(desc)]) + desc + b"\0" * pad
    offset = 0 if last else 2 + len(tail)
    length = -len(name) if locked else len(name)
    offset_word = short(offset, proc)[::-1] if swapped else short(offset, proc)
    return struct.pack("bb", length, gid) + name.encode() + offset_word + tail


def f32(value):
    """The value rounded to a 32-bit real."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def trial_data():
    """Seeded raw values, indexed [frame][point][axis], [frame][point], [frame][sub-sample][channel]."""
    rng = random.Random(48)
    coords = [[[rng.randint(-3000, 3000) for _ in range(3)] for _ in POINTS] for _ in range(FRAMES)]
    cameras = [[rng.randint(1, 126) for _ in POINTS] for _ in range(FRAMES)]
    residual = [[rng.randint(0, 254) for _ in POINTS] for _ in range(FRAMES)]
    analog = [[[rng.randint(-2000, 2000) for _ in CHANNELS] for _ in range(SUBSAMPLES)] for _ in range(FRAMES)]
    return coords, cameras, residual, analog


def c3d_head(proc, params, scale, points, channels, subsamples, frames, events, declared_blocks=None,
             data_start=None):
    """Header block, parameter section and one spare block (or blocks up to `data_start`), up to
    the data start. The section declares its blocks, or `declared_blocks`."""
    param_blocks = (4 + len(params) + 511) // 512
    data_start = data_start or 2 + param_blocks + 1
    declared_blocks = declared_blocks or param_blocks
    header = bytearray(512)

    def word(n, value):
        header[2 * (n - 1):2 * n] = short(value - 65536 if value >= 32768 else value, proc)

    def real_at(byte, value):
        header[byte:byte + 4] = real(value, proc)

    header[0], header[1] = 2, 0x50
    word(2, points)
    word(3, channels * subsamples)
    word(4, FIRST)
    word(5, FIRST + frames - 1)
    word(6, 10)
    real_at(12, scale)
    word(9, data_start)
    word(10, subsamples)
    real_at(20, RATE)
    word(150, 12345)
    word(151, len(events))
    for i, (time, label, display) in enumerate(events):
        real_at(304 + 4 * i, time)
        header[376 + i] = display
        header[396 + 4 * i:400 + 4 * i] = label.encode()
    section = bytes([1, 0x50, declared_blocks, proc]) + params
    section += b"\0" * ((data_start - 2) * 512 - len(section))
    out = bytes(header) + section
    assert len(out) == (data_start - 1) * 512
    return out


NOTES = ["Note %03d: " % i + "x" * 190 for i in range(8)]  # 8 notes of 200 characters


def make_file(proc, integer, pad=0, long_section=False, swapped_labels=False):
    """The trial. long_section: SUBJECTS:NOTES makes the records run into the fifth block while
    the section declares 3 blocks; the data start at block 8. swapped_labels: the offset word
    of POINT:LABELS is stored byte-swapped."""
    coords, cameras, residual, analog = trial_data()
    scale = 0.1 if integer else -0.1
    notes = [parameter("NOTES", 3, -1, [200, len(NOTES)], NOTES, proc)] if long_section else []
    params = b"".join([
        group("POINT", -1, "3-D point parameters", proc, pad),
        parameter("USED", 1, 2, [], [len(POINTS)], proc, pad, description="Number of points", locked=True),
        parameter("SCALE", 1, 4, [], [scale], proc, pad),
        parameter("RATE", 1, 4, [], [RATE], proc, pad),
        parameter("FRAMES", 1, 2, [], [FRAMES], proc, pad),
        parameter("LABELS", 1, -1, [4, len(POINTS)], POINTS, proc, pad, swapped=swapped_labels),
        parameter("UNITS", 1, -1, [2], ["mm"], proc, pad),
        group("ANALOG", -2, "Analog channels", proc, pad),
        parameter("USED", 2, 2, [], [len(CHANNELS)], proc, pad),
        parameter("LABELS", 2, -1, [4, len(CHANNELS)], CHANNELS, proc, pad),
        parameter("SCALE", 2, 4, [len(CHANNELS)], SCALES, proc, pad),
        parameter("OFFSET", 2, 2, [len(CHANNELS)], OFFSETS, proc, pad),
        parameter("GEN_SCALE", 2, 4, [], [GEN_SCALE], proc, pad),
        parameter("RATE", 2, 4, [], [RATE * SUBSAMPLES], proc, pad),
        parameter("FORMAT", 2, -1, [6], ["SIGNED"], proc, pad),
        group("SUBJECTS", -3, "Subjects", proc, pad)] + notes + [
        parameter("NAMES", 3, -1, [4, 3], ["Anna", "Bob ", "Cy  "], proc, pad, last=True),
    ])
    if long_section:
        assert 3 * 512 < 4 + len(params) <= 4 * 512, "the records must run into the fifth block"
        out = c3d_head(proc, params, scale, len(POINTS), len(CHANNELS), SUBSAMPLES, FRAMES, EVENTS,
                       declared_blocks=3, data_start=8)
    else:
        out = c3d_head(proc, params, scale, len(POINTS), len(CHANNELS), SUBSAMPLES, FRAMES, EVENTS)
    frames = bytearray()
    for f in range(FRAMES):
        for p in range(len(POINTS)):
            bad = (p, f) in INVALID
            word4 = 0xFFFF if bad else (int(cameras[f][p]) << 8) | int(residual[f][p])
            if integer:
                frames += b"".join(short(int(v), proc) for v in coords[f][p])
                frames += short(word4 - 65536 if word4 >= 32768 else word4, proc)
            else:
                xyz = [v * 0.1 for v in coords[f][p]]
                frames += b"".join(real(float(v), proc) for v in xyz)
                frames += real(-1.0 if bad else float(word4), proc)
        for s in range(SUBSAMPLES):
            for c in range(len(CHANNELS)):
                raw = int(analog[f][s][c])
                frames += short(raw, proc) if integer else real(float(raw), proc)
    return out + bytes(frames)


def expected(integer):
    coords, cameras, residual, analog = trial_data()
    rows = {}
    for p in range(len(POINTS)):
        values = []
        for f in range(FRAMES):
            if integer:
                xyz = [f32(v * f32(0.1)) for v in coords[f][p]]
            else:
                xyz = [f32(v * 0.1) for v in coords[f][p]]
            if (p, f) in INVALID:
                res, cam = -1.0, 0
            else:
                res, cam = f32(residual[f][p] * f32(0.1)), cameras[f][p]
            values += [float(v) for v in xyz] + [float(res), cam]
        rows["point%d" % p] = values
    for c in range(len(CHANNELS)):
        rows["analog%d" % c] = [
            f32((analog[f][s][c] - OFFSETS[c]) * f32(SCALES[c]) * f32(GEN_SCALE))
            for f in range(FRAMES) for s in range(SUBSAMPLES)]
    rows["events"] = [float(f32(t)) for t, _, _ in EVENTS] + [1 if d == 0 else 0 for _, _, d in EVENTS]
    return rows


def dup_names_file():
    """Three POINT groups, USED in two groups, RATE twice in one; no points, one frame."""
    params = b"".join([
        group("POINT", -1, "", 84), group("POINT", -2, "", 84), group("POINT", -3, "", 84),
        parameter("USED", 1, 2, [], [0], 84), parameter("USED", 2, 2, [], [0], 84),
        parameter("RATE", 1, 4, [], [RATE], 84), parameter("RATE", 1, 4, [], [RATE], 84, last=True)])
    return c3d_head(84, params, 0.1, 0, 0, 0, 1, [])


def many_points_file():
    """300 points named by LABELS (255) and LABELS2 (45), one frame; point 0 has the fourth word
    0x0305, point 1 the word 0xFFFF."""
    names = ["P%03d" % i for i in range(300)]
    params = b"".join([
        group("POINT", -1, "", 84),
        parameter("LABELS", 1, -1, [4, 255], names[:255], 84),
        parameter("LABELS2", 1, -1, [4, 45], names[255:], 84, last=True)])
    out = c3d_head(84, params, 0.1, 300, 0, 0, 1, [])
    frame = bytearray()
    for i in range(300):
        word4 = {0: 0x0305, 1: 0xFFFF}.get(i, 0x0100)
        frame += struct.pack("<hhhH", i, -i, 2 * i, word4)
    return out + bytes(frame)


ANALOG_RAW = [[-1, 100, 7], [30000, -32768, -2]]  # [sub-sample][channel], one frame


def analog_file(format_text):
    """Three channels in two blocks (LABELS, LABELS2), OFFSET for the first block only, SCALE
    without SCALE2, no GEN_SCALE, the given FORMAT text (or none); integer data, one frame."""
    params = [group("POINT", -1, "", 84),
              parameter("LABELS", 1, -1, [4, 0], [], 84),
              group("ANALOG", -2, "", 84),
              parameter("LABELS", 2, -1, [4, 2], ["CH_A", "CH_B"], 84),
              parameter("LABELS2", 2, -1, [4, 1], ["CH_C"], 84),
              parameter("OFFSET", 2, 2, [2], [5, -3], 84),
              parameter("SCALE", 2, 4, [2], [0.5, 2.0], 84)]
    if format_text is not None:
        params.append(parameter("FORMAT", 2, -1, [len(format_text)], [format_text], 84))
    params.append(group("END", -3, "", 84, last=True))
    out = c3d_head(84, b"".join(params), 0.1, 0, 3, 2, 1, [])
    return out + b"".join(struct.pack("<h", v) for row in ANALOG_RAW for v in row)


def analog_expected(unsigned):
    offsets, scales = [5, -3, 0], [f32(0.5), f32(2.0), 1.0]
    rows = {}
    for c in range(3):
        values = []
        for s in range(2):
            raw, off = ANALOG_RAW[s][c], offsets[c]
            if unsigned:
                raw, off = raw % 65536, off % 65536
            values.append(f32((raw - off) * scales[c]))
        rows["analog%d" % c] = values
    return rows


PATH_COMMENT = "C:\\Documents and Settings\\user\\My Documents\\Gait Lab\\running_3001_smoothed.trc"


def make_trc(comment="trial.trc", line_end="\r\n"):
    coords, _, _, _ = trial_data()
    lines = ["PathFileType\t4\t(X/Y/Z)\t" + comment,
             "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames",
             "%g\t%g\t%d\t%d\tmm\t%g\t%d\t%d" % (RATE, RATE, FRAMES, len(POINTS), RATE, FIRST, FRAMES),
             "Frame#\tTime\t" + "\t\t\t".join(POINTS) + "\t\t",
             "\t\t" + "\t".join("%s%d" % (a, i + 1) for i in range(len(POINTS)) for a in "XYZ")]
    for f in range(FRAMES):
        cells = [str(FIRST + f), "%.5f" % ((FIRST + f) / RATE)]
        cells += ["%.1f" % (v * 0.1) for xyz in coords[f] for v in xyz]
        lines.append("\t".join(cells))
    return (line_end.join(lines) + line_end).encode()


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    records = []
    for proc in (84, 85, 86):
        for integer in (True, False):
            name = "trial_%d_%s.c3d" % (proc, "int" if integer else "real")
            with open(os.path.join(outdir, name), "wb") as f:
                f.write(make_file(proc, integer))
            records.append((name, expected(integer)))
    for name, contents in (("trial_84_int_padded.c3d", make_file(84, True, pad=3)),
                           ("trial_84_int_long_section.c3d", make_file(84, True, long_section=True)),
                           ("trial_86_int_swapped_offset.c3d", make_file(86, True, swapped_labels=True))):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(contents)
        records.append((name, expected(True)))
    trc = expected(False)
    for name, contents in (("trial.trc", make_trc()),
                           ("trial_path_comment.trc", make_trc(PATH_COMMENT, "\r\n"))):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(contents)
        records.append((name, {k: v for k, v in trc.items() if k.startswith("point")}))
    with open(os.path.join(outdir, "dup_names.c3d"), "wb") as f:
        f.write(dup_names_file())
    with open(os.path.join(outdir, "many_points.c3d"), "wb") as f:
        f.write(many_points_file())
    for name, text, unsigned in (("analog_unsigned.c3d", "UNSIGNED", True),
                                 ("analog_unsigned_blanks.c3d", "UNSIGNED  ", False),
                                 ("analog_no_format.c3d", None, False)):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(analog_file(text))
        records.append((name, analog_expected(unsigned)))
    with open(os.path.join(outdir, "c3d_reference.txt"), "w") as f:
        for name, rows in records:
            f.write("@c3d %s\n" % name)
            for tag, values in rows.items():
                f.write(tag + " " + " ".join(repr(float(v)) for v in values) + "\n")


if __name__ == "__main__":
    main()
