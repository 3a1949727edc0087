"""Tests of tools/gen_classes.py --only: the descriptors of a few classes of a folder without the
rest of its library (the fuzz targets' class tables)."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
SCRIPT = os.path.join(TOOLS, "gen_classes.py")
TABLE = os.path.join(ROOT, "Kivlang", "data", "classes.csv")


def generate(out, folder, only=None):
    command = [sys.executable, SCRIPT, "--table", TABLE, "--source-root", ROOT, "--folder", folder, "--out", out]
    if only is not None:
        command += ["--only", only]
    return subprocess.run(command, capture_output=True, text=True)


def defined_classes(out, folder):
    with open(os.path.join(out, "%sClassTable.cpp" % folder)) as source:
        return re.findall(r"^KIV_DEFINE_RUNTIME_CLASS\((\w+),", source.read(), re.MULTILINE)


class OnlyTest(unittest.TestCase):
    def test_only_the_named_classes_parents_first_without_class_lists(self):
        with tempfile.TemporaryDirectory() as whole, tempfile.TemporaryDirectory() as few:
            self.assertEqual(generate(whole, "gui").returncode, 0)
            result = generate(few, "gui", "ZavuvStringVector,ZavuvNameVector")
            self.assertEqual(result.returncode, 0, result.stderr)
            # The folder's own parent-first order, restricted to the two.
            order = [name for name in defined_classes(whole, "gui")
                     if name in ("ZavuvStringVector", "ZavuvNameVector")]
            self.assertEqual(defined_classes(few, "gui"), order)
            self.assertEqual(order, ["ZavuvNameVector", "ZavuvStringVector"])
            with open(os.path.join(few, "guiClassTable.h")) as header:
                self.assertNotIn("Append", header.read())
            with open(os.path.join(whole, "guiClassTable.h")) as header:
                self.assertIn("AppendALibInitMFCExClasses", header.read())

    def test_a_class_the_folder_does_not_implement_fails(self):
        with tempfile.TemporaryDirectory() as out:
            for only in ("NoSuchClass", "KivFolder"):
                result = generate(out, "gui", only)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("--only: %s not implemented in the gui folder" % only, result.stderr)


if __name__ == "__main__":
    unittest.main()
