"""Tests of tools/check_test_names.py on small test folders planted in a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(TOOLS, "check_test_names.py")

# One library with a room (its tests in tests/ and tests/mech/) and OpenGL tests, whose files
# declare only names of their own or names that may stand in any number of files.
CLEAN = {
    "lib/CMakeLists.txt": "",
    "lib/rooms.txt": "# lowest first\nmech\n",
    "lib/tests/Support.h": "#pragma once\nnamespace {\nconstexpr double kShared = 1;\n}\n",
    "lib/tests/ATest.cpp": """#include "Support.h"
#include <gtest/gtest.h>
// namespace { const double kInComment = 1; }
extern char** environ;
namespace {
constexpr double kATolerance = 1e-12;
struct ACase { const char* text; double value; };
using AVec = std::array<double, 3>;
template <class T> T ATwice(T x) { return x + x; }
class AFixture : public ::testing::Test {
 protected:
    double Local() const { return 2; }
    static constexpr double kMember = 3;
};
const char* const kAModel = R"(Main = { AnyVar kBModel = 1; };)";
}  // namespace
#define A_ONLY_MACRO 1
#define UNDONE_MACRO 2
#undef UNDONE_MACRO
TEST_F(AFixture, Works) {
    const double kInside = 1;
    auto Vec = [](double x) { return x; };
    EXPECT_NEAR(ATwice(kInside), Vec(2), kATolerance);
}
""",
    "lib/tests/mech/BTest.cpp": """#include "../Support.h"
namespace {
double BHelper(double x) { return x; }
struct BCase { double value; } const kBCases[] = {{1}, {2}};
}
namespace mechtest { namespace { int kBCount = 0; } }
extern char** environ;
#define UNDONE_MACRO 3
#undef UNDONE_MACRO
TEST(BSuite, Works) { double kATolerance = 1; EXPECT_EQ(BHelper(kATolerance), 1); }
""",
    # A folder that is no room of the library: its files belong to no program.
    "lib/tests/tools/Dump.cpp": "namespace { constexpr double kATolerance = 2; }\n",
    "lib/tests/gl/GlTest.cpp": "namespace { struct ACase { int x; }; }\n",
}

# (what, files added to the clean tree, [(program, name)] reported)
CASES = [
    ("a clean tree", {}, []),
    ("a constant of one file's anonymous namespace in another room's file",
     {"lib/tests/mech/CTest.cpp": "namespace {\nconstexpr double kATolerance = 1e-9;\n}\n"},
     [("lib_tests", "kATolerance")]),
    ("a type, an alias, a function template and a fixture, each again in another file",
     {"lib/tests/DTest.cpp": "namespace {\nstruct ACase {\n  int n;\n};\nusing AVec = std::vector<double>;\n"
      "template <typename T>\nT ATwice(T x, T y) { return x + y; }\n"
      "class AFixture : public testing::Test {};\n}\n"},
     [("lib_tests", "ACase"), ("lib_tests", "AFixture"), ("lib_tests", "ATwice"), ("lib_tests", "AVec")]),
    ("an overload with other parameters is shared too",
     {"lib/tests/ETest.cpp": "namespace {\nstd::string BHelper(const std::string& s) { return s; }\n}\n"},
     [("lib_tests", "BHelper")]),
    ("global statics and variables of a named namespace",
     {"lib/tests/FTest.cpp": "static int kGlobal = 1;\nstatic void Helper() {}\n"
      "namespace mechtest { namespace { int kBCount = 1; } }\n",
      "lib/tests/GTest.cpp": "static int kGlobal = 2;\nvoid Helper();\n"},
     [("lib_tests", "Helper"), ("lib_tests", "kGlobal"), ("lib_tests", "mechtest::kBCount")]),
    ("a macro defined by two files and left defined",
     {"lib/tests/HTest.cpp": "#define A_ONLY_MACRO 2\n"},
     [("lib_tests", "#A_ONLY_MACRO")]),
    ("a variable declared after its type's definition",
     {"lib/tests/ITest.cpp": "namespace {\nstruct ICase { int x; } const kBCases[] = {{1}};\n}\n"},
     [("lib_tests", "kBCases")]),
    ("the OpenGL program is a program of its own",
     {"lib/tests/gl/Gl2Test.cpp": "namespace {\nstruct ACase {\n  int y;\n};\n}\n"},
     [("lib_gl_tests", "ACase")]),
    ("a member defined outside its class is no name of the file",
     {"lib/tests/JTest.cpp": "namespace {\nstruct JFixture { double kATolerance(); };\n"
      "double JFixture::kATolerance() { return 1; }\n}\nbool operator<(const ACase&, const ACase&);\n"
      "bool JFixture::operator<(const JFixture&) const { return false; }\n"}, []),
    ("a name of a namespace that another file opens to the files after it",
     {"lib/tests/Shared.h": "#pragma once\nnamespace sharedtest {\nint Name();\nstruct Rig {};\n}\n",
      "lib/tests/KTest.cpp": "#include \"Shared.h\"\nusing namespace sharedtest;\n",
      "lib/tests/mech/LTest.cpp": "namespace {\nint Name() { return 2; }\nstruct Rig { int x; };\n}\n"},
     [("lib_tests", "Name"), ("lib_tests", "Rig")]),
    ("a namespace opened only inside a named namespace reaches no other file",
     {"lib/tests/Shared.h": "#pragma once\nnamespace sharedtest {\nint Name();\n}\n",
      "lib/tests/KTest.cpp": "namespace ktest {\nusing namespace sharedtest;\n}\n",
      "lib/tests/mech/LTest.cpp": "namespace {\nint Name() { return 2; }\n}\n"},
     []),
    ("a name that another file brings in from a namespace; the same name brought in by two files",
     {"lib/tests/Shared.h": "#pragma once\nnamespace sharedtest {\nint Name();\nint Other();\n}\n",
      "lib/tests/KTest.cpp": "using sharedtest::Name;\nusing ::sharedtest::Other;\n",
      "lib/tests/mech/LTest.cpp": "using sharedtest::Other;\nnamespace {\nint Name() { return 2; }\n}\n"},
     [("lib_tests", "Name")]),
    ("a macro call without ';' before an anonymous namespace; operators of each file's own type",
     {"lib/tests/MTest.cpp": "KIV_DEFINE_TEST_CLASS(MFolder, KivFolder)\nnamespace {\nconst char* kAModel = \"\";\n"
      "std::ostream& operator<<(std::ostream& o, const MCase&) { return o; }\n}\n",
      "lib/tests/NTest.cpp": "namespace {\nstd::ostream& operator<<(std::ostream& o, const NCase&) { return o; }\n}\n"},
     [("lib_tests", "kAModel")]),
    ("a file of a folder that is no room joins no program",
     {"lib/tests/tools/Dump2.cpp": "namespace { constexpr double kATolerance = 3; }\n"},
     []),
]


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def reported(output):
    found = []
    for line in output.splitlines():
        if ": '" in line:
            program, rest = line.split(": ", 1)
            found.append((program, rest.split("'")[1]))
    return sorted(found)


class CheckTestNamesTest(unittest.TestCase):
    def test_cases(self):
        for what, added, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                plant(root, {**CLEAN, **added})
                run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
                self.assertEqual(reported(run.stdout), sorted(expected), run.stdout + run.stderr)
                self.assertEqual(run.returncode, 1 if expected else 0, run.stdout + run.stderr)
                if expected:
                    self.assertIn("give each file's own helpers names", run.stdout)

    def test_the_report_names_every_file_of_a_shared_name(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {**CLEAN, "lib/tests/mech/CTest.cpp": "namespace { int kATolerance; }\n"})
            run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            self.assertIn("lib_tests: 'kATolerance' is declared by 2 test files: "
                          "lib/tests/ATest.cpp, lib/tests/mech/CTest.cpp", run.stdout)


if __name__ == "__main__":
    unittest.main()
