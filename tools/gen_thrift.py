#!/usr/bin/env python3
"""Generates the remote-control service's code from gui/data/zrt.thrift with Debian's thrift compiler.

  --lang cpp   the C++ value classes, handler interfaces and processors (cpp:no_skeleton) into --out
  --lang py    the Python package thriftzrt for the tests' clients into --out

The compiler writes into a scratch folder; each file is copied to --out only when it changed, so
that a regeneration recompiles nothing for nothing. Two repairs are made to the C++ output: the
field `KivVarType KivVarType` of KivDataObject is declared with the enumeration's type written in
full (`::thriftzrt::KivVarType::type`), since GCC refuses a member whose name changes the meaning
of the type named in its own declaration; and each enumeration gets the fixed underlying type int,
so that a number of the wire that names none of its values (a peer's newer value, which the
service keeps and writes back) is a value the enumeration can hold. The build fails when the
compiler is missing, fails, or writes those declarations in another form than expected.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from genlib import write_if_changed


def fail(message):
    sys.exit("gen_thrift.py: " + message)


# The member declaration the compiler writes, and the one that compiles.
MEMBER_AS_GENERATED = "  KivVarType::type KivVarType;\n"
MEMBER_REPAIRED = "  ::thriftzrt::KivVarType::type KivVarType;\n"
ENUM_AS_GENERATED = "  enum type {\n"
ENUM_REPAIRED = "  enum type : int {\n"


def repair_types_header(text):
    count = text.count(MEMBER_AS_GENERATED)
    if count != 1:
        fail("expected one declaration %r in zrt_types.h, found %d" % (MEMBER_AS_GENERATED.strip(), count))
    if ENUM_AS_GENERATED not in text:
        fail("expected enumerations declared as %r in zrt_types.h, found none" % ENUM_AS_GENERATED.strip())
    return text.replace(MEMBER_AS_GENERATED, MEMBER_REPAIRED).replace(ENUM_AS_GENERATED, ENUM_REPAIRED)


def run_compiler(thrift, idl, generator, scratch):
    command = [thrift, "--gen", generator, "-out", scratch, idl]
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except OSError as error:
        fail("cannot run %s: %s (the package thrift-compiler brings it)" % (thrift, error))
    if done.returncode != 0:
        fail("%s failed:\n%s%s" % (" ".join(command), done.stdout, done.stderr))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--idl", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--lang", choices=("cpp", "py"), required=True)
    parser.add_argument("--thrift", default="thrift")
    args = parser.parse_args()

    generator = "cpp:no_skeleton" if args.lang == "cpp" else "py"
    with tempfile.TemporaryDirectory(prefix="gen_thrift-") as scratch:
        run_compiler(args.thrift, args.idl, generator, scratch)
        for folder, _, files in os.walk(scratch):
            for name in sorted(files):
                source = os.path.join(folder, name)
                relative = os.path.relpath(source, scratch)
                target = os.path.join(args.out, relative)
                if name.endswith("-remote"):
                    continue  # the compiler's command-line sample clients: not used
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(source, encoding="utf-8") as f:
                    text = f.read()
                if args.lang == "cpp" and name == "zrt_types.h":
                    text = repair_types_header(text)
                write_if_changed(target, text)
                shutil.copymode(source, target)


if __name__ == "__main__":
    main()
