"""Tests of tools/check_layers.py on small source trees planted in a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(TOOLS, "check_layers.py")


class Link(str):
    """A symlink to plant, pointing at this path."""


def includes(*paths):
    return "".join('#include "%s"\n' % path for path in paths)


# A tree that keeps its layers: app over model over left and right (beside each other) over
# base; model and base are split into rooms. Every kind of allowed include appears at least once.
CLEAN = {
    "tools/layers.txt": "# top first\napp\nmodel\nleft right  # beside each other\nbase\n",
    "model/rooms.txt": "# lowest first\nmaths\nmechanics\nstudies\n",
    "base/rooms.txt": "text\nfiles\n",
    "base/text/Text.h": "#pragma once\n#include <string>\n",
    "base/text/Text.cpp": includes("base/text/Text.h") + '// #include "app/App.h"\n',
    "base/files/File.h": includes("base/text/Text.h", "base/BaseMessages.h"),
    "base/Base.cpp": includes("base/files/File.h", "base/text/Text.h"),
    "base/tests/TestSupport.h": includes("base/text/Text.h"),
    "base/tests/FileTest.cpp": includes("TestSupport.h", "base/files/File.h"),
    "left/Left.h": includes("base/text/Text.h", "left/LeftMessages.h"),
    "right/Right.h": includes("base/files/File.h"),
    "model/maths/Vec.h": includes("base/text/Text.h", "Vec.inl"),
    "model/maths/Vec.inl": "",
    "model/mechanics/Seg.h": includes("model/maths/Vec.h", "left/Left.h", "right/Right.h", "zlib.h")
    + "#include <vector>\n",
    "model/mechanics/Seg.cpp": includes("Seg.h", "model/ModelMessages.h"),
    "model/studies/Study.h": includes("../mechanics/Seg.h"),
    "model/studies/Study.cpp": includes("model/studies/Study.h", "model/./maths/../maths/Vec.h"),
    "model/Model.h": "#pragma once\n",
    "model/Model.cpp": includes("model/Model.h", "model/studies/Study.h"),
    "model/tests/MechTestSupport.h": includes("model/mechanics/Seg.h", "base/tests/TestSupport.h"),
    "model/tests/SegTest.cpp": includes("MechTestSupport.h", "model/Model.h"),
    "model/data/classes.csv": "name\n",
    "model/python/CMakeLists.txt": "add_library(model_bridge MODULE Bridge.cpp)\n",
    "model/python/Bridge.cpp": includes("model/studies/Study.h"),
    "app/App.cpp": includes("model/Model.h", "base/BaseMessages.h"),
    "build/Stray.cpp": includes("app/App.h"),
    "examples/Demo.cpp": includes("app/App.h"),
}

UPWARD = includes("model/studies/Study.h")
ABOVE = "of room studies, above room maths of model"

# (what, files added to the clean tree, [(place, part of the message)] of the lines reported)
CASES = [
    ("a clean tree", {}, []),
    ("a room including a higher room",
     {"model/maths/Norm.cpp": includes("model/maths/Vec.h") + UPWARD},
     [("model/maths/Norm.cpp:2:", 'includes "model/studies/Study.h" ' + ABOVE)]),
    ("a library including one above",
     {"base/text/Up.cpp": "#include <cmath>\n" + includes("model/maths/Vec.h")},
     [("base/text/Up.cpp:2:", 'includes "model/maths/Vec.h" of library model, above base')]),
    ("a library including one beside",
     {"left/Side.cpp": includes("right/Right.h")},
     [("left/Side.cpp:1:", "of library right, beside left")]),
    ("a room including a test helper",
     {"model/mechanics/Uses.cpp": includes("model/tests/MechTestSupport.h")},
     [("model/mechanics/Uses.cpp:1:",
       "of the tests of model, which library code may not include")]),
    ("library code including a lower library's test helper",
     {"app/Demo.cpp": includes("base/tests/TestSupport.h")},
     [("app/Demo.cpp:1:", "of the tests of base")]),
    ("tests and benchmarks including every room",
     {"model/tests/AllTest.cpp": includes("model/Model.h", "model/maths/Vec.h") + UPWARD,
      "model/bench/AllBench.cpp": includes("../tests/MechTestSupport.h") + UPWARD},
     []),
    ("a room including the top",
     {"model/maths/Reg.cpp": "\n" + includes("model/Model.h")},
     [("model/maths/Reg.cpp:2:", "of the top of model, above every room")]),
    ("generated headers of the own and a lower library",
     {"model/maths/Gen.cpp": includes("base/BaseMessages.h", "model/ModelMessages.h")},
     []),
    ("a generated header of a higher library",
     {"base/text/Gen.cpp": includes("app/AppMessages.h")},
     [("base/text/Gen.cpp:1:", "of library app, above base")]),
    ("a relative include into a higher room",
     {"model/maths/Rel.cpp": includes("../studies/Study.h")},
     [("model/maths/Rel.cpp:1:",
       'includes "../studies/Study.h" (model/studies/Study.h) ' + ABOVE)]),
    ("includes inside comments",
     {"model/maths/Old.cpp": "/* once:\n" + UPWARD + "*/\n"
      + 'int x; // #include "app/App.h"\n/* a */ #include "model/maths/Vec.h"\n'
      + "long n = 1'000; /* don't\n" + includes("app/App.h") + "*/\n"},
     []),
    ("a comment opener inside a string",
     {"model/maths/Str.cpp": 'const char* s = "/*";\n/* two\nlines */\n' + UPWARD},
     [("model/maths/Str.cpp:4:", ABOVE)]),
    ("odd spacing, Windows line ends and bytes that are not UTF-8",
     {"model/maths/Odd.cpp": b"// \xff\xfe\r\nchar c = '\"';\r\n"
      b'  #  include\t"model/studies/Study.h"\r\n'},
     [("model/maths/Odd.cpp:3:", ABOVE)]),
    ("an undeclared sub-folder",
     {"model/extras/Extra.cpp": includes("model/maths/Vec.h")},
     [("model/extras/Extra.cpp:1:", "not in a declared room of model (model/rooms.txt)")]),
    ("a separate target including a library above",
     {"model/python/Up.cpp": includes("app/App.h")},
     [("model/python/Up.cpp:1:", "of library app, above model")]),
    ("paths leaving the source tree",
     {"model/maths/Out.cpp": includes("model/../../outside.h", "../../../outside/Bad.cpp")},
     [("model/maths/Out.cpp:1:", "reaches outside the source tree"),
      ("model/maths/Out.cpp:2:", "reaches outside the source tree")]),
    ("a symlinked folder out of the tree",
     {"model/maths/linked": Link("../../../outside")},
     []),
    ("several violations, by path and line",
     {"model/maths/B.cpp": UPWARD, "model/maths/A.cpp": "\n" + UPWARD * 9,
      "model/extras/Extra.cpp": "", "base/text/Up.cpp": includes("app/App.h")},
     [("base/text/Up.cpp:1:", "of library app, above base"),
      ("model/extras/Extra.cpp:1:", "not in a declared room")]
     + [("model/maths/A.cpp:%d:" % n, ABOVE) for n in range(2, 11)]
     + [("model/maths/B.cpp:1:", ABOVE)]),
]


class CheckLayersTest(unittest.TestCase):
    def plant(self, extra):
        """A source tree of the clean files and the extra ones (None: left out). The folder
        beside it holds a file that breaks every layer, which nothing may reach."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = os.path.join(folder.name, "root")
        os.makedirs(os.path.join(folder.name, "outside"))
        with open(os.path.join(folder.name, "outside", "Bad.cpp"), "w") as f:
            f.write(includes("app/App.h"))
        for path, content in {**CLEAN, **extra}.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if isinstance(content, Link):
                os.symlink(content, full)
            elif content is not None:
                with open(full, "wb") as f:
                    f.write(content if isinstance(content, bytes) else content.encode())
        return root

    def run_check(self, root, *options):
        return subprocess.run([sys.executable, SCRIPT, "--root", root, *options],
                              capture_output=True, text=True, timeout=60)

    def test_cases(self):
        for what, extra, expected in CASES:
            with self.subTest(what):
                result = self.run_check(self.plant(extra))
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 1 if expected else 0, result.stdout)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), len(expected) + 1, result.stdout)
                for line, (place, message) in zip(lines, expected):
                    self.assertTrue(line.startswith(place + " "), line)
                    self.assertIn(message, line)
                if expected:
                    summary = r"^include layering: %d violations? in \d+ files" % len(expected)
                else:
                    summary = r"^include layering: \d+ files, \d+ includes, no violation$"
                self.assertRegex(lines[-1], summary)

    def test_circles(self):
        # (what, files added to the clean tree, exit status, lines the output holds)
        circles = [
            ("none", {}, 0, ["include circles: 0, 0 across rooms, 0 across libraries"]),
            ("three components of one room",
             {"model/studies/A.h": includes("model/studies/B.h"),
              "model/studies/B.h": "#pragma once\n",
              "model/studies/B.cpp": includes("model/studies/B.h", "C.h"),
              "model/studies/C.h": includes("A.h")},
             0,
             ["include circles: 1, 0 across rooms, 0 across libraries",
              "  model/studies/A model/studies/B model/studies/C"]),
            ("two rooms",
             {"model/maths/P.h": includes("model/mechanics/Q.h"),
              "model/mechanics/Q.h": includes("model/maths/P.h")},
             1,
             ["include circles: 1, 1 across rooms, 0 across libraries",
              "  model/maths/P model/mechanics/Q   (across rooms maths, mechanics of model)"]),
        ]
        for what, extra, status, expected in circles:
            with self.subTest(what):
                result = self.run_check(self.plant(extra), "--circles")
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, status, result.stdout)
                lines = result.stdout.splitlines()
                for line in expected:
                    self.assertIn(line, lines)

    def test_broken_lists(self):
        # (what, files added to the clean tree, place named in the message)
        broken = [
            ("no layers.txt", {"tools/layers.txt": None}, "tools/layers.txt: "),
            ("no library", {"tools/layers.txt": "# none yet\n"}, "tools/layers.txt: "),
            ("a library listed twice", {"tools/layers.txt": "app\nmodel\nbase app\n"},
             "tools/layers.txt:3: "),
            ("two rooms on a line", {"model/rooms.txt": "maths\nmechanics studies\n"},
             "model/rooms.txt:2: "),
        ]
        for what, extra, place in broken:
            with self.subTest(what):
                result = self.run_check(self.plant(extra))
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertIn(place, result.stderr)


if __name__ == "__main__":
    unittest.main()
