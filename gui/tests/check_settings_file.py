"""Reads a settings file that the desktop wrote with two readers of its own: libgsf's "gsf list"
for the tree, and olefile with a small property-set reader written here from the published
format for the key's property set. Usage: check_settings_file.py <gui_settings_dump> <tmp folder>
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

import olefile

KEY = "Workspace\\DockingManager-128"


def ripemd160(data):
    try:
        return hashlib.new("ripemd160", data).digest()
    except ValueError:
        return ripemd160_pure(data)


def ripemd160_pure(message):
    # The published algorithm, for Pythons whose OpenSSL leaves RIPEMD-160 out.
    r1 = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5,
          2, 14, 11, 8, 3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12, 1, 9, 11, 10, 0, 8, 12, 4,
          13, 3, 7, 15, 14, 5, 6, 2, 4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13]
    r2 = [5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12, 6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12,
          4, 9, 1, 2, 15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13, 8, 6, 4, 1, 3, 11, 15, 0, 5,
          12, 2, 13, 9, 7, 10, 14, 12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11]
    s1 = [11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8, 7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9,
          11, 7, 13, 12, 11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5, 11, 12, 14, 15, 14, 15,
          9, 8, 9, 14, 5, 6, 8, 6, 5, 12, 9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6]
    s2 = [8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6, 9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7,
          6, 15, 13, 11, 9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5, 15, 5, 8, 11, 14, 14, 6,
          14, 6, 9, 12, 9, 12, 5, 15, 8, 8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11]
    k1 = [0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E]
    k2 = [0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000]
    mask = 0xFFFFFFFF

    def f(j, x, y, z):
        if j < 16:
            return x ^ y ^ z
        if j < 32:
            return (x & y) | (~x & z)
        if j < 48:
            return (x | ~y) ^ z
        if j < 64:
            return (x & z) | (y & ~z)
        return x ^ (y | ~z)

    def rol(x, n):
        x &= mask
        return ((x << n) | (x >> (32 - n))) & mask

    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    padded = message + b"\x80" + b"\x00" * ((55 - len(message)) % 64) + struct.pack("<Q", 8 * len(message))
    for block in range(0, len(padded), 64):
        x = struct.unpack("<16I", padded[block:block + 64])
        a1, b1, c1, d1, e1 = h
        a2, b2, c2, d2, e2 = h
        for j in range(80):
            t = (rol(a1 + (f(j, b1, c1, d1) & mask) + x[r1[j]] + k1[j // 16], s1[j]) + e1) & mask
            a1, e1, d1, c1, b1 = e1, d1, rol(c1, 10), b1, t
            t = (rol(a2 + (f(79 - j, b2, c2, d2) & mask) + x[r2[j]] + k2[j // 16], s2[j]) + e2) & mask
            a2, e2, d2, c2, b2 = e2, d2, rol(c2, 10), b2, t
        t = (h[1] + c1 + d2) & mask
        h[1] = (h[2] + d1 + e2) & mask
        h[2] = (h[3] + e1 + a2) & mask
        h[3] = (h[4] + a1 + b2) & mask
        h[4] = (h[0] + b1 + c2) & mask
        h[0] = t
    return struct.pack("<5I", *h)


def stream_name(fmtid):
    # The published mapping: the identifier's 128 bits, least significant bit of its first byte
    # first, two zero bits added, in groups of five (first bit lowest), each a character of the
    # table.
    table = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
    bits = int.from_bytes(fmtid, "little")
    return "\x05" + "".join(table[(bits >> (5 * i)) & 0x1F] for i in range(26))


def read_property_set(data):
    """The FMTID, class id and {name: (type, value)} of a one-section set of code page 1200."""
    assert struct.unpack_from("<H", data, 0)[0] == 0xFFFE, "byte order mark"
    clsid = data[8:24]
    assert struct.unpack_from("<I", data, 24)[0] == 1, "one section"
    fmtid = data[28:44]
    section = struct.unpack_from("<I", data, 44)[0]
    size, count = struct.unpack_from("<II", data, section)
    offsets = {}
    for i in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
        offsets[pid] = section + offset
    assert struct.unpack_from("<HHH", data, offsets[1]) == (2, 0, 1200), "code page 1200"
    names = {}
    pos = offsets[0]
    entries = struct.unpack_from("<I", data, pos)[0]
    pos += 4
    for _ in range(entries):
        pid, length = struct.unpack_from("<II", data, pos)
        names[pid] = data[pos + 8:pos + 8 + 2 * length].decode("utf-16-le").rstrip("\x00")
        pos = (pos + 8 + 2 * length + 3) // 4 * 4
    values = {}
    for pid, at in offsets.items():
        if pid in (0, 1):
            continue
        vtype = struct.unpack_from("<H", data, at)[0]
        if vtype == 0x13:
            values[names[pid]] = ("VT_UI4", struct.unpack_from("<I", data, at + 4)[0])
        elif vtype == 0x1E:
            n = struct.unpack_from("<I", data, at + 4)[0]
            values[names[pid]] = ("VT_LPSTR", data[at + 8:at + 8 + n].decode("utf-16-le").rstrip("\x00"))
        elif vtype == 0x41:
            n = struct.unpack_from("<I", data, at + 4)[0]
            values[names[pid]] = ("VT_BLOB", data[at + 8:at + 8 + n])
    return fmtid, clsid, names, values


def main():
    dump, tmp = sys.argv[1], sys.argv[2]
    os.makedirs(tmp, exist_ok=True)
    failures = []

    def check(condition, what):
        print(("ok   " if condition else "FAIL ") + what)
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory(dir=tmp) as folder:
        path = os.path.join(folder, "session.kivproj")
        subprocess.run([dump, path], check=True)

        listing = subprocess.run(["gsf", "list", path], check=True, capture_output=True, text=True).stdout
        listed = {line.split()[-1] for line in listing.splitlines()[1:] if line.strip()}
        for element in ["Layouts/L1", "Config/factorytrackingnumber.txt", "ZRT_UI/Files/mainfile.txt",
                        "ZRT_UI/LayoutSetting/activelayoutname.txt", "ZRT_UI/Properties"]:
            check(element in listed, "gsf list shows " + element)

        ole = olefile.OleFileIO(path)
        check(ole.openstream(["Config", "factorytrackingnumber.txt"]).read() == b"8", "tracking number 8")
        check(ole.openstream(["ZRT_UI", "Files", "mainfile.txt"]).read() == b"/models/arm.kiv", "main file")
        check(ole.openstream(["ZRT_UI", "LayoutSetting", "activelayoutname.txt"]).read() == b"L1",
              "active layout name")
        check(ole.openstream(["ZRT_UI", "Properties", "CModelViewPane1001", "Data"]).read() == b"Data = {};",
              "pane properties")

        expected_fmtid = ripemd160(KEY.encode("utf-8"))[:16]
        name = stream_name(expected_fmtid)
        check(ole.exists("Layouts/L1/" + name), "the key's set in the stream named from its FMTID")
        check(ripemd160(b"abc").hex() == "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", "RIPEMD-160 of abc")
        fmtid, clsid, names, values = read_property_set(ole.openstream(["Layouts", "L1", name]).read())
        ole.close()
        check(fmtid == expected_fmtid, "FMTID is the start of the key path's RIPEMD-160")
        check(clsid == bytes.fromhex("4cdf185df7b4b14c82039d73840156e1"), "class identifier")
        check(names.get(0) == KEY, "property 0 names the key path")
        check(values.get("Count") == ("VT_UI4", 4000000000), "VT_UI4 value")
        check(values.get("Title") == ("VT_LPSTR", "Model \u00e9 view"), "VT_LPSTR value")
        check(values.get("State") == ("VT_BLOB", bytes([0, 1, 2, 250, 255])), "VT_BLOB value")

    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
