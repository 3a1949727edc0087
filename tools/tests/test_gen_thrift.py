"""Tests of tools/gen_thrift.py: its repairs of the enumeration-typed field and of the
enumerations, and a whole run of Debian's thrift compiler over the service interface whose C++
output GCC then compiles."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
SCRIPT = os.path.join(TOOLS, "gen_thrift.py")
IDL = os.path.join(ROOT, "gui", "data", "zrt.thrift")
sys.path.insert(0, TOOLS)

import gen_thrift  # noqa: E402


ENUM = "struct KivVarType {\n  enum type {\n    INT = 0\n  };\n};\n"
FIELD = "struct A {\n  KivVarType::type KivVarType;\n};\n"


class RepairTest(unittest.TestCase):
    def test_the_field_gets_the_full_type_and_the_enumerations_int(self):
        self.assertEqual(gen_thrift.repair_types_header(ENUM + FIELD),
                         "struct KivVarType {\n  enum type : int {\n    INT = 0\n  };\n};\n"
                         "struct A {\n  ::thriftzrt::KivVarType::type KivVarType;\n};\n")

    def test_another_form_fails_the_build(self):
        for text in ("struct A {};\n", ENUM + FIELD * 2, FIELD, ENUM):
            with self.assertRaises(SystemExit):
                gen_thrift.repair_types_header(text)


@unittest.skipUnless(shutil.which("thrift") and shutil.which("g++"), "needs thrift-compiler and g++")
class CompilerTest(unittest.TestCase):
    def test_generated_cpp_compiles_and_python_imports(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, SCRIPT, "--idl", IDL, "--out", out, "--lang", "cpp"], check=True)
            compiled = subprocess.run(["g++", "-std=c++20", "-fsyntax-only", os.path.join(out, "zrt_types.cpp")],
                                      capture_output=True, text=True)
            self.assertEqual(compiled.returncode, 0, compiled.stderr)
            self.assertFalse([n for n in os.listdir(out) if n.endswith("-remote")])
            py = os.path.join(out, "py")
            subprocess.run([sys.executable, SCRIPT, "--idl", IDL, "--out", py, "--lang", "py"], check=True)
            # Debian's python3-thrift serves the system interpreter.
            system = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
            imported = subprocess.run([system, "-c", "import thriftzrt.ttypes as t; print(t.KivVarType.SWITCH)"],
                                      cwd=py, capture_output=True, text=True)
            if "No module named 'thrift'" in imported.stderr:
                self.skipTest("python3-thrift is not installed")
            self.assertEqual(imported.stdout.strip(), "3", imported.stderr)


if __name__ == "__main__":
    unittest.main()
