#!/usr/bin/python3
"""Projects through kivanocon: which project is active, the files it lists, "Send to" of the model
root with the project's files, and "Load Values" without a file.

    check_projects.py <kivanocon> <work folder>

Each case writes a fresh model folder: main.kiv (including parts/a.kiv), data/ with two visible
files, a hidden .h.txt and a folder d.txt/, and a project P naming main.kiv and its values file.
A second project Q names another main file.
"""
import filecmp
import os
import pathlib
import re
import shutil
import subprocess
import sys

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


MAIN = """Main = {
  #include "parts/a.kiv"
  KivFile Data = {"data/*.txt", "data/.h.txt", "data/d.txt"};
  KivFile Late = DesignVar("data/a.txt");
  KivProject P = {
    Files = { MainFile = "main.kiv"; SetValueFile = "values.kivset"; };
  };
  KivProject Q = {
    Files = { MainFile = "other.kiv"; };
  };
};
"""


def make_model(folder):
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "parts").mkdir(parents=True)
    (folder / "data" / "d.txt").mkdir(parents=True)
    (folder / "main.kiv").write_text(MAIN)
    (folder / "parts" / "a.kiv").write_text("KivVar X = DesignVar(1.5);\n")
    (folder / "data" / "a.txt").write_bytes(b"1 2 3\n")
    (folder / "data" / "b.txt").write_bytes(bytes(range(256)))
    (folder / "data" / ".h.txt").write_text("hidden\n")


def run(kivanocon, folder, commands):
    (folder / "run.kivmcr").write_text("\n".join(commands) + "\n")
    result = subprocess.run([kivanocon, "run.kivmcr"], capture_output=True, text=True, cwd=folder)
    return result.returncode, result.stdout + result.stderr


def texts(out, name):
    """The texts of a printed file value, or None when it was not printed."""
    if re.search(re.escape(name) + r" = ;", out):
        return []
    match = re.search(re.escape(name) + r" = \{(.*?)\};", out, re.S)
    if match is None:
        match = re.search(re.escape(name) + r" = (\".*?\");", out)
    return None if match is None else re.findall(r'"([^"]*)"', match.group(1))


def files_below(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def main():
    kivanocon, work = sys.argv[1], pathlib.Path(sys.argv[2]) / "projects"
    shutil.rmtree(work, ignore_errors=True)

    # The file lists of the active project and of the other one.
    model = work / "model"
    make_model(model)
    printing = ["print Main.P.Files.SourceFiles", "print Main.P.Files.DataFiles",
                "print Main.Q.Files.SourceFiles", "print Main.Q.Files.DataFiles"]
    code, out = run(kivanocon, model, ['load "main.kiv"'] + printing)
    check(code == 0, "load of the project model failed:\n" + out)
    check(texts(out, "Main.P.Files.SourceFiles") == ["main.kiv", "parts/a.kiv"],
          "SourceFiles of P: %s\n%s" % (texts(out, "Main.P.Files.SourceFiles"), out))
    data = texts(out, "Main.P.Files.DataFiles") or []
    check(data[:3] == ["data/*.txt", "data/.h.txt", "data/d.txt"], "DataFiles of P: %s" % data)
    check("data/a.txt" not in data, "a DesignVar file value among the DataFiles: %s" % data)
    check(texts(out, "Main.Q.Files.SourceFiles") == [], "Q is not active but lists sources:\n" + out)
    check(texts(out, "Main.Q.Files.DataFiles") == [], "Q is not active but lists data:\n" + out)

    # The main file named with "./", through a symbolic link, and by a name differing in letter
    # case (another file here).
    (model / "link.kiv").symlink_to("main.kiv")
    shutil.copyfile(model / "main.kiv", model / "MAIN.kiv")
    for name, active in (("./main.kiv", True), ("link.kiv", True), ("MAIN.kiv", False)):
        code, out = run(kivanocon, model, ['load "%s"' % name, "print Main.P.Files.SourceFiles"])
        sources = texts(out, "Main.P.Files.SourceFiles")
        check(code == 0, "load of %s failed:\n%s" % (name, out))
        check(bool(sources and sources != [""]) == active,
              "%s: P should be %s, SourceFiles %s" % (name, "active" if active else "inactive", sources))
    (model / "link.kiv").unlink()
    (model / "MAIN.kiv").unlink()

    # "Send to" into a new folder copies exactly the main file, parts/a.kiv and the two visible
    # data files, byte for byte.
    copy = work / "copy"
    code, out = run(kivanocon, model, ['load "main.kiv"', 'classoperation Main "Send to" --sendTodir="%s"' % copy])
    check(code == 0, "Send to failed:\n" + out)
    expected = ["data/a.txt", "data/b.txt", "main.kiv", "parts/a.kiv"]
    found = subprocess.run(["find", str(copy), "-type", "f"], capture_output=True, text=True).stdout.split()
    check(sorted(os.path.relpath(p, copy) for p in found) == expected, "Send to copied %s\n%s" % (found, out))
    for name in expected:
        same = subprocess.run(["cmp", str(model / name), str(copy / name)], capture_output=True).returncode == 0
        check(same, "the copy of %s differs" % name)
    # The copy loads, and its project is the active one there.
    code, out = run(kivanocon, copy, ['load "main.kiv"', "print Main.P.Files.SourceFiles"])
    check(texts(out, "Main.P.Files.SourceFiles") == ["main.kiv", "parts/a.kiv"], "the copy:\n" + out)

    # "Load Values" without a file takes the project's values file.
    (model / "values.kivset").write_text("Main.X = 7.25;\n")
    code, out = run(kivanocon, model, ['load "main.kiv"', "print Main.X", 'classoperation Main "Load Values"',
                                       "print Main.X"])
    check(code == 0, "Load Values failed:\n" + out)
    check(re.findall(r"Main\.X = ([-0-9.e]+);", out) == ["1.5", "7.25"], "Load Values:\n" + out)

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
