#!/usr/bin/python3
"""Drives kivanocon through its command loop over models that read XML files, edits the files
between the commands and checks the XML input's class operations:

- "Reread XML file" updates the values in place; a real list turned into integers, a list that
  gained an element and a removed element each give their text;
- in a file where an element name also occurs deeper inside an earlier sibling, reread and
  "Save as XML" read and write the right element;
- "Save as XML" output is well formed (xmllint --noout), keeps reals exactly (Python's float of
  the text), keeps numbers apart with an empty separation pattern and equals the input after
  xmllint --c14n when nothing changed;
- "Save as Kivlang" to data.KIV writes data.KIV.kiv, which a second model includes with equal
  values; an unwritable target is reported.

    check_xml_operations.py <kivanocon> <work folder>
"""
import pathlib
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SENTINEL = "Main.Sentinel"


class Console:
    """One kivanocon session in a folder, fed one command at a time."""

    def __init__(self, kivanocon, folder):
        self.process = subprocess.Popen([kivanocon], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)

    def run(self, command):
        """The output of the command, read up to the printed sentinel value."""
        self.process.stdin.write(command + "\nprint " + SENTINEL + "\n")
        self.process.stdin.flush()
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                break
            lines.append(line)
            if SENTINEL + " =" in line:
                break
        return "".join(lines)

    def close(self):
        self.process.stdin.write("exit\n")
        self.process.stdin.flush()
        self.process.communicate(timeout=60)


def model(xml_file, settings=""):
    return ('Main = {\n  KivInputXML X = { FileName = "%s"; %s};\n  KivInt Sentinel = {1};\n};\n'
            % (xml_file, settings))


def printed(output, name):
    """The text of `name = {...};` in the output."""
    for line in output.splitlines():
        at = line.find(name + " = ")
        if at >= 0:
            return line[at + len(name) + 3:].rstrip(";")
    return None


def check(failures, label, condition, detail=""):
    if not condition:
        failures.append("%s%s" % (label, (": " + detail) if detail else ""))


def reread_cases(kivanocon, folder, failures):
    trial = '<Trial id="7"><Marker>1 2 3</Marker><Marker>4.5 6</Marker></Trial>\n'
    cases = [
        ("values update in place", '<Trial id="8"><Marker>4 5 6</Marker><Marker>-1.25 7.5</Marker></Trial>\n',
         "... Successfully reread (", {"Main.X.Contents.Trial.Marker_00._Data": "{4, 5, 6}",
                                       "Main.X.Contents.Trial.Marker_01._Data": "{-1.25, 7.5}",
                                       "Main.X.Contents.Trial.id": "{8}"}),
        ("reals turned integers", '<Trial id="7"><Marker>1 2 3</Marker><Marker>4 6</Marker></Trial>\n',
         "(found an integer)", {}),
        ("a list gained an element", '<Trial id="7"><Marker>1 2 3 4</Marker><Marker>4.5 6</Marker></Trial>\n',
         "Reread values need to have the same dimensions !", {}),
        ("an element removed", '<Trial id="7"><Marker>1 2 3</Marker></Trial>\n',
         "Problematic XPath pattern: (/*[local-name()='Trial']/*[local-name()='Marker'][2]", {}),
    ]
    for label, edited, text, values in cases:
        (folder / "trial.xml").write_text(trial)
        (folder / "trial.kiv").write_text(model("trial.xml"))
        console = Console(kivanocon, folder)
        loaded = console.run('load "trial.kiv"')
        check(failures, label + ": load", "Loaded successfully" in loaded, loaded)
        (folder / "trial.xml").write_text(edited)
        output = console.run('classoperation Main.X "Reread XML file"')
        check(failures, label, text in output, output)
        for name, expected in values.items():
            got = printed(console.run("print " + name), name)
            check(failures, label + ": " + name, got == expected, "%s, not %s" % (got, expected))
        console.close()


def nested_and_save_cases(kivanocon, folder, failures):
    nested = folder / "nested.xml"
    nested.write_text("<a><b><c>1</c></b><c>2</c><v>3.14159265</v><w>10 20</w></a>\n")
    (folder / "nested.kiv").write_text(model("nested.xml", 'NumberSeparationPattern = "";'))
    console = Console(kivanocon, folder)
    loaded = console.run('load "nested.kiv"')
    check(failures, "nested: load", "Loaded successfully" in loaded, loaded)

    output = console.run('classoperation Main.X "Save as XML" --file="unchanged.xml"')
    check(failures, "save: reported", "... Successfully saved an XML file (" in output, output)
    lint = subprocess.run(["xmllint", "--noout", str(folder / "unchanged.xml")], capture_output=True, text=True)
    check(failures, "save: well formed", lint.returncode == 0, lint.stderr)
    canonical = [subprocess.run(["xmllint", "--c14n", str(f)], capture_output=True).stdout
                 for f in (nested, folder / "unchanged.xml")]
    check(failures, "save: unchanged document", canonical[0] == canonical[1] and canonical[0] != b"",
          repr(canonical))
    saved = ET.parse(folder / "unchanged.xml").getroot()
    check(failures, "save: real kept exactly", float(saved.find("v").text) == 3.14159265, saved.find("v").text)
    check(failures, "save: numbers kept apart", saved.find("w").text.split() == ["10", "20"], saved.find("w").text)

    # The outer c changes; the nested c of the earlier sibling keeps its value.
    nested.write_text("<a><b><c>1</c></b><c>5</c><v>3.14159265</v><w>10 20</w></a>\n")
    output = console.run('classoperation Main.X "Reread XML file"')
    check(failures, "nested: reread", "... Successfully reread (" in output, output)
    inner = printed(console.run("print Main.X.Contents.a.b.c._Data"), "Main.X.Contents.a.b.c._Data")
    outer = printed(console.run("print Main.X.Contents.a.c._Data"), "Main.X.Contents.a.c._Data")
    check(failures, "nested: inner c", inner == "{1}", inner)
    check(failures, "nested: outer c", outer == "{5}", outer)
    console.run('classoperation Main.X "Save as XML" --file="reread.xml"')
    written = ET.parse(folder / "reread.xml").getroot()
    check(failures, "nested: saved c", [written.find("b/c").text, written.find("c").text] == ["1", "5"],
          (folder / "reread.xml").read_text())

    output = console.run('classoperation Main.X "Save as Kivlang" --file="data.KIV"')
    check(failures, "kivlang: written", (folder / "data.KIV.kiv").exists(), output)
    output = console.run('classoperation Main.X "Save as Kivlang" --file="%s"' % (folder / "missing" / "x"))
    check(failures, "kivlang: unwritable target", "The file could not be written." in output, output)
    console.close()

    (folder / "again.kiv").write_text('Main = {\n  #include "data.KIV.kiv"\n  KivInt Sentinel = {1};\n};\n')
    console = Console(kivanocon, folder)
    loaded = console.run('load "again.kiv"')
    check(failures, "kivlang: included", "Loaded successfully" in loaded, loaded)
    for name, expected in [("Main.Contents.a.b.c._Data", "{1}"), ("Main.Contents.a.c._Data", "{5}"),
                           ("Main.Contents.a.v._Data", "{3.14159265}"), ("Main.Contents.a.w._Data", "{10, 20}")]:
        got = printed(console.run("print " + name), name)
        check(failures, "kivlang: " + name, got == expected, "%s, not %s" % (got, expected))
    console.close()


def main():
    kivanocon, work = sys.argv[1], pathlib.Path(sys.argv[2])
    folder = work / "xml_operations"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    failures = []
    reread_cases(kivanocon, folder, failures)
    nested_and_save_cases(kivanocon, folder, failures)
    if failures:
        sys.exit("\n".join(failures))
    print("xml operations: reread, save as XML and save as Kivlang checked")


if __name__ == "__main__":
    main()
