#!/usr/bin/python3
"""Writes the class reference as the build target kivano_classref does and checks the pages.

    check_class_reference.py <kivanocon> <source root> <work folder>

- kivanocon --classreference writes classes.xml and the class documents, each valid in the
  schema of the class-reference format (Kivlang/tests/data/kivclassml.rng), and ends with status 0;
- the listed classes are exactly the registered ones: the implemented rows of the class table
  (Kivlang/data/classes.csv) that a library of the console application lists, of a kind other
  than unlisted; each with its registered parent, kind and display title;
- tools/gen_classref_html.py writes index.html, tree.html and one page per listed class, each
  named on the index page and in the class tree;
- every page is well-formed HTML for xmllint --html, and every link leads to a page that exists
  and, with a fragment, to an element of that page with that id;
- known members carry their class, demand and documentation (the texts of the member
  documentation, Kivlang/data/memberdocs.json, looked up along the class's parents) and stand
  among the members a model gives or among those Kivano computes, as their demand says; an
  enumeration's states and a class operation theirs; the index says in which units Kivano
  computes;
- a folder that cannot be made stops kivanocon with status 1 and a message naming it, and the
  page writer refuses a class list that names a missing document.
"""
import csv
import html.parser
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

NS = "{http://www.kivano.org/xml/namespace/kivclassml}"
# The libraries whose classes the console application registers.
CONSOLE_LIBRARIES = {"ALibInitKivlang", "ALibInitKivStd", "ALibInitKivModelLib", "ALibInitKivGUIPlugin"}
# Class, member, its class, its demand as the page says it, and the class whose documentation
# table holds its text.
KNOWN_MEMBERS = [
    ("KivSeg", "Mass", "KivVar", "must be given", "KivSeg"),
    ("KivSeg", "Axes0", "KivMat33", "may be given", "KivSeg"),
    ("KivSeg", "r", "KivVec3", "computed, not given", None),
    ("KivRevoluteJoint", "Pos", "KivVector", "computed, not given", "KivJoint"),
    ("KivKinEqSimpleDriver", "DriverPos", "KivVector", "may be given", "KivKinEqSimpleDriver"),
    ("KivInputC3D", "PointsScaleFactor", "KivVar", "may be given", "KivInputC3D"),
    ("KivInputC3D", "MarkerUseAllPointsOnOff", "KivSwitchVar", "may be given", "KivInputC3D"),
    ("KivKinStudy", "Kinematics", "KivMechOprKinAnl", "may be given", "KivKinStudy"),
]


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links, self.ids, self.text = [], set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
        if "id" in attrs:
            self.ids.add(attrs["id"])

    def handle_data(self, data):
        self.text.append(data)


def parse_page(path):
    parser = PageParser()
    parser.feed(path.read_text(encoding="utf-8"))
    parser.close()
    return parser


def member_docs(root):
    data = json.loads((root / "Kivlang/data/memberdocs.json").read_text(encoding="utf-8"))
    docs = {}
    for piece in data["slices"]:
        for name, entries in piece["classes"].items():
            docs[name] = entries
    return docs


def documentation(docs, cls, member, kind="member"):
    for name, kind_, text in docs.get(cls, []):
        if name == member and kind_ == kind:
            return text
    return None


def row_cells(page_text, member):
    """The cells of the member's row, as text."""
    match = re.search(r'<tr><td id="m-%s">(.*?)</tr>' % re.escape(member), page_text, re.S)
    if not match:
        return None
    cells = re.findall(r"<td[^>]*>(.*?)</td>", "<td>" + match.group(1), re.S)
    strip = lambda cell: html.unescape(re.sub(r"<[^>]+>", "", cell)).strip()
    return [strip(cell) for cell in cells]


def main():
    kivanocon, root, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    folder = work / "classref"
    shutil.rmtree(folder, ignore_errors=True)
    xml_folder, out = folder / "xml", folder / "html"
    failures = []

    result = subprocess.run([kivanocon, "--classreference=%s" % xml_folder], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("kivanocon --classreference failed (%d):\n%s" % (result.returncode, result.stdout + result.stderr))
    rows = list(csv.DictReader((root / "Kivlang/data/classes.csv").open(encoding="utf-8")))
    by_name = {row["name"]: row for row in rows}
    registered = {row["name"] for row in rows
                  if row["header"] and row["library"] in CONSOLE_LIBRARIES and row["kind"] != "unlisted"}
    listing = ElementTree.parse(xml_folder / "classes.xml").getroot()
    listed = {}
    for entry in listing.findall(NS + "ClassEntry"):
        listed[entry.find(NS + "ClassName").text] = {
            child.tag[len(NS):]: child.text or "" for child in entry}
    if set(listed) != registered:
        failures.append("listed but not registered: %s; registered but not listed: %s" % (
            sorted(set(listed) - registered), sorted(registered - set(listed))))
    expected_line = "Class reference: %d classes, " % len(registered)
    if not result.stdout.startswith(expected_line):
        failures.append("kivanocon said %r, not %r..." % (result.stdout, expected_line))
    for name, entry in listed.items():
        row = by_name.get(name)
        if row is None:
            continue
        want = (row["parent"], row["kind"].capitalize(), row["description"])
        got = (entry["ParentClass"], entry["ClassType"], entry["Title"])
        if got != want:
            failures.append("%s: listed as %s, the class table says %s" % (name, got, want))
        if entry["Document"] and not (xml_folder / entry["Document"]).is_file():
            failures.append("%s: its document %s is missing" % (name, entry["Document"]))
    with_documents = sum(1 for e in listed.values() if e["Document"])
    # Only classes without any factory go without a document.
    without_factory = {n for n in registered if by_name[n]["factory"] != "yes" and by_name[n]["kind"] == "hidden"}
    if {n for n, e in listed.items() if not e["Document"]} - without_factory:
        failures.append("classes with a factory but no document: %s" % sorted(
            {n for n, e in listed.items() if not e["Document"]} - without_factory))

    # Every document is a class reference in the format's schema.
    documents = sorted(str(xml_folder / e["Document"]) for e in listed.values() if e["Document"])
    valid = subprocess.run(["xmllint", "--noout", "--relaxng", str(root / "Kivlang/tests/data/kivclassml.rng")] +
                           documents, capture_output=True, text=True)
    complaints = [line for line in (valid.stdout + valid.stderr).splitlines() if not line.endswith(" validates")]
    if valid.returncode != 0 or complaints:
        failures.append("documents outside the schema:\n%s" % "\n".join(complaints[:20]))

    generated = subprocess.run([sys.executable, str(root / "tools/gen_classref_html.py"), "--xml", str(xml_folder),
                                "--out", str(out)], capture_output=True, text=True)
    if generated.returncode != 0:
        sys.exit("gen_classref_html.py failed:\n%s" % (generated.stdout + generated.stderr))
    pages = {name: out / "classes" / (name + ".html") for name in listed}
    missing = sorted(name for name, path in pages.items() if not path.is_file())
    if missing:
        failures.append("no page for %s" % missing)
    all_pages = [out / "index.html", out / "tree.html"] + [p for p in pages.values() if p.is_file()]
    lint = subprocess.run(["xmllint", "--html", "--noout"] + [str(p) for p in all_pages],
                          capture_output=True, text=True)
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        failures.append("xmllint --html:\n%s" % (lint.stdout + lint.stderr)[:3000])

    parsed = {path: parse_page(path) for path in all_pages}
    by_path = {os.path.normpath(path): parser for path, parser in parsed.items()}
    for path, parser in parsed.items():
        for link in parser.links:
            target, _, fragment = link.partition("#")
            target_parser = by_path.get(os.path.normpath(path.parent / target) if target else os.path.normpath(path))
            if target_parser is None:
                failures.append("%s: the link %s leads nowhere" % (path.relative_to(out), link))
            elif fragment and fragment not in target_parser.ids:
                failures.append("%s: the link %s names no element" % (path.relative_to(out), link))
    for name in ("index.html", "tree.html"):
        linked = {l for l in parsed[out / name].links if l.startswith("classes/")}
        unlinked = sorted(n for n in listed if "classes/%s.html" % n not in linked)
        if unlinked:
            failures.append("%s names no page of %s" % (name, unlinked[:10]))

    index_text = " ".join(" ".join(parsed[out / "index.html"].text).split())
    for phrase in ("lengths are in metres, angles in radians", "RotMat(30*pi/180, z)",
                   "PointsScaleFactor = 0.001", "kivanocon --classreference=<folder>"):
        if phrase not in index_text:
            failures.append("index.html does not say %r" % phrase)

    docs = member_docs(root)
    for cls, member, member_class, demand, documented_by in KNOWN_MEMBERS:
        page_text = pages[cls].read_text(encoding="utf-8")
        cells = row_cells(page_text, member)
        if cells is None:
            failures.append("%s: no row for %s" % (cls, member))
            continue
        if cells[1] != member_class or cells[2] != demand:
            failures.append("%s.%s: %s" % (cls, member, cells))
        # Members a model gives stand before those Kivano computes.
        computed_at = page_text.find('<h2 id="computed">')
        row_at = page_text.find('<td id="m-%s">' % member)
        if (row_at > computed_at) != (demand == "computed, not given"):
            failures.append("%s.%s: in the wrong table" % (cls, member))
        if documented_by is not None:
            text = documentation(docs, documented_by, member)
            if not text or " ".join(text.split()) not in " ".join(cells[5].split()):
                failures.append("%s.%s: description %r, documentation %r" % (cls, member, cells[5], text))
        if '<a href="%s.html">' % member_class not in page_text:
            failures.append("%s: no link to %s" % (cls, member_class))
    seg = parse_page(pages["KivSeg"])
    for link in ("KivMovingRefFrame.html", "KivRefFrame.html"):
        if link not in seg.links:
            failures.append("KivSeg: no link to its ancestor %s" % link)
    switch_text = pages["KivSwitch"].read_text(encoding="utf-8")
    if "<td><code>On</code></td><td>%s</td>" % documentation(docs, "KivSwitch", "On", "state") not in switch_text:
        failures.append("KivSwitch: the state On is not documented")
    dump = documentation(docs, "KivObject", "Dump", "operation")
    if "<td>Dump</td><td>%s</td>" % dump.replace("'", "&#x27;") not in pages["KivFolder"].read_text(encoding="utf-8"):
        failures.append("KivFolder: the class operation Dump is not documented")
    if "KivFixedRefFrame.html" not in parse_page(pages["KivRefFrame"]).links:
        failures.append("KivRefFrame: no link to its derived class KivFixedRefFrame")

    # Failures: a folder below a file cannot be made; a class list naming a missing document.
    blocker = folder / "a-file"
    blocker.write_text("")
    refused = subprocess.run([kivanocon, "--classreference=%s" % (blocker / "xml")], capture_output=True,
                             text=True)
    if refused.returncode != 1 or str(blocker / "xml") not in refused.stderr:
        failures.append("an unusable folder: status %d, %r" % (refused.returncode, refused.stderr))
    broken = folder / "broken"
    shutil.copytree(xml_folder, broken)
    os.remove(broken / "KivSeg.xml")
    refused = subprocess.run([sys.executable, str(root / "tools/gen_classref_html.py"), "--xml", str(broken),
                              "--out", str(folder / "broken-html")], capture_output=True, text=True)
    if refused.returncode != 1 or "KivSeg.xml" not in refused.stderr:
        failures.append("a missing document: status %d, %r" % (refused.returncode, refused.stderr))

    if failures:
        sys.exit("\n".join(failures))
    print("class reference: %d classes, %d with members, %d pages well-formed and linked" % (
        len(listed), with_documents, len(all_pages)))


if __name__ == "__main__":
    main()
