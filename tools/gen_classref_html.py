#!/usr/bin/env python3
"""Turns Kivano's XML class reference into HTML pages.

`kivanocon --classreference=<xml folder>` writes the class reference of every registered class:
classes.xml (each class's name, registered parent, kind, display title and document) and one
document <Class>.xml per class in the kivclassml format (its accepted owners, class operations,
expected members, every member with its class, demand, evaluation moment, appearance,
documentation and default value, and an enumeration's states). This script writes, into --out:

  index.html        the introduction (units, how to read a page) and every class, by kind
  tree.html         the class tree, from the root class down
  classes/<C>.html  one page per class: kind, title, parents, derived classes, owners, expected
                    members, the members a model gives, those Kivano computes and those inside
                    member folders, enumeration states and class operations, each class name a
                    link to its page

The pages are plain HTML 4 without scripts or style sheets from elsewhere; every text from the
documents is escaped. A document that does not parse, or a class list that names a document that
is missing, fails with a message naming the file.

Usage: gen_classref_html.py --xml XMLDIR --out OUTDIR
"""

import argparse
import html
import os
import sys
import xml.etree.ElementTree as ElementTree

NS = "{http://www.kivano.org/xml/namespace/kivclassml}"

KIND_TEXT = {
    "Creatable": "creatable: a model declares objects of this class",
    "Abstract": "abstract: a model declares no objects of this class, but may name it as the type of a "
                "reference",
    "Hidden": "hidden: Kivano makes objects of this class itself, as members of other objects",
}
DEMAND_TEXT = {
    "Obligatory": "must be given",
    "Optional": "may be given",
    "Denied": "computed, not given",
}

STYLE = """body { font-family: sans-serif; margin: 1.5em; max-width: 70em; }
table { border-collapse: collapse; margin-bottom: 1.2em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #eee; }
code, pre { font-family: monospace; }
.note { color: #555; font-size: 90%; }
.tree ul { list-style: none; padding-left: 1.5em; }"""


class ReferenceError_(Exception):
    pass


def text_of(element, name):
    child = element.find(NS + name)
    return child.text or "" if child is not None else ""


def esc(text):
    return html.escape(text, quote=True)


def paragraphs(text):
    """A documentation text as HTML: escaped, its line ends kept as breaks."""
    return "<br>".join(esc(line) for line in text.strip("\n").split("\n"))


class Reference:
    def __init__(self, xml_folder):
        self.folder = xml_folder
        listing = self.parse("classes.xml")
        self.classes = {}
        self.order = []
        for entry in listing.findall(NS + "ClassEntry"):
            name = text_of(entry, "ClassName")
            self.classes[name] = {
                "name": name,
                "parent": text_of(entry, "ParentClass"),
                "kind": text_of(entry, "ClassType"),
                "title": text_of(entry, "Title"),
                "document": text_of(entry, "Document"),
            }
            self.order.append(name)
        if not self.order:
            raise ReferenceError_("%s lists no class" % os.path.join(xml_folder, "classes.xml"))
        self.children = {name: [] for name in self.order}
        for name in self.order:
            parent = self.classes[name]["parent"]
            if parent in self.children:
                self.children[parent].append(name)

    def parse(self, file_name):
        path = os.path.join(self.folder, file_name)
        try:
            return ElementTree.parse(path).getroot()
        except (OSError, ElementTree.ParseError) as error:
            raise ReferenceError_("%s: %s" % (path, error))

    def link(self, name, prefix=""):
        """The class name, as a link to its page when it has one."""
        if name in self.classes:
            return '<a href="%s%s.html"><code>%s</code></a>' % (prefix, esc(name), esc(name))
        return "<code>%s</code>" % esc(name) if name else ""

    def ancestors(self, name):
        chain = []
        parent = self.classes[name]["parent"]
        while parent:
            chain.append(parent)
            parent = self.classes[parent]["parent"] if parent in self.classes else ""
        return chain


def page(title, body, style_prefix=""):
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n"
            "<style type=\"text/css\">\n%s\n</style>\n</head>\n<body>\n%s\n</body>\n</html>\n"
            % (esc(title), STYLE, body))


INTRO = """<h1>Kivano class reference</h1>
<p>Every class of Kivano's modelling language that a model can meet: the classes a model declares
objects of (segments, joints, kinematic measures, drivers, forces, muscles, inputs, outputs,
studies...), the abstract classes it may name as reference types, and the classes Kivano makes
itself as members of other objects. Each class has a page with its parents, the classes derived
from it, and every member an object of the class has: the member's name (a dotted name reaches a
member inside a member folder), its class, whether a model must, may or may not give it a value,
the moment its value becomes known, its default value and its documentation.</p>
<h2 id="units">Units</h2>
<p>Kivano computes in SI units and converts nothing: <b>lengths are in metres, angles in radians,
masses in kilograms, times in seconds</b>, so that forces are in newtons and moments in newton
metres. An angle written in degrees must be converted in the model, for example
<code>RotMat(30*pi/180, z)</code> or <code>DriverPos = {120*pi/180};</code>: an elbow driven to
<code>120</code> is driven to 120 radians, about 19 turns. Measured data in millimetres (most C3D
and TRC files) are scaled to metres by the input's <code>PointsScaleFactor = 0.001</code>.</p>
<h2 id="reading">Reading a page</h2>
<ul>
<li><b>Kind</b>: creatable classes are declared in a model (<code>KivSeg UpperArm = { ... };</code>);
abstract ones type references (<code>KivRefFrame &amp;Base = Main.Ground;</code>); hidden ones
are made by Kivano.</li>
<li><b>Given</b>: <i>must be given</i> (Obligatory), <i>may be given</i> (Optional: the default
value stands otherwise) or <i>computed, not given</i> (Denied: Kivano computes it, a model reads
it).</li>
<li><b>Known at</b>: the evaluation moment of the value: <i>Const</i> values are known when the
model is loaded, <i>DesignVar</i> values when the design variables are set, and <i>PosVar</i>,
<i>VelVar</i> and <i>AccVar</i> values at each step of an analysis, from the positions, velocities
and accelerations.</li>
<li><b>Expected members</b>: the classes of objects that a model declares inside an object of the
class (often references), with how many it needs.</li>
</ul>
<p>See also the <a href="tree.html">class tree</a>. The pages are written by the build target
<code>kivano_classref</code> from the class reference that
<code>kivanocon --classreference=&lt;folder&gt;</code> writes.</p>
"""


def write_index(ref, out):
    parts = [INTRO]
    for kind, heading in (("Creatable", "Creatable classes"), ("Abstract", "Abstract classes"),
                          ("Hidden", "Hidden classes")):
        names = [n for n in ref.order if ref.classes[n]["kind"] == kind]
        parts.append('<h2 id="%s">%s (%d)</h2>' % (kind.lower(), heading, len(names)))
        parts.append("<table>\n<tr><th>Class</th><th>Title</th><th>Parent</th></tr>")
        for name in names:
            c = ref.classes[name]
            parts.append("<tr><td>%s</td><td>%s</td><td>%s</td></tr>" % (
                ref.link(name, "classes/"), esc(c["title"]), ref.link(c["parent"], "classes/")))
        parts.append("</table>")
    with open(os.path.join(out, "index.html"), "w", encoding="utf-8", newline="\n") as f:
        f.write(page("Kivano class reference", "\n".join(parts)))


def write_tree(ref, out):
    roots = [n for n in ref.order if ref.classes[n]["parent"] not in ref.classes]
    lines = ['<p><a href="index.html">Class reference</a></p>', "<h1>Kivano class tree</h1>",
             '<div class="tree">']

    def branch(name, depth):
        lines.append("%s<li>%s%s" % ("  " * depth, ref.link(name, "classes/"),
                                      (" " + esc(ref.classes[name]["title"])) if ref.classes[name]["title"]
                                      else ""))
        if ref.children[name]:
            lines.append("%s<ul>" % ("  " * depth))
            for child in ref.children[name]:
                branch(child, depth + 1)
            lines.append("%s</ul>" % ("  " * depth))
        lines.append("%s</li>" % ("  " * depth))

    lines.append("<ul>")
    # Classes whose parent is not registered hang below that parent's name, one entry per parent.
    parents = []
    for root in roots:
        if ref.classes[root]["parent"] not in parents:
            parents.append(ref.classes[root]["parent"])
    for parent in parents:
        below = [root for root in roots if ref.classes[root]["parent"] == parent]
        if not parent:
            for root in below:
                branch(root, 0)
            continue
        lines.append("<li><code>%s</code> (not registered)<ul>" % esc(parent))
        for root in below:
            branch(root, 1)
        lines.append("</ul></li>")
    lines.append("</ul>\n</div>")
    with open(os.path.join(out, "tree.html"), "w", encoding="utf-8", newline="\n") as f:
        f.write(page("Kivano class tree", "\n".join(lines)))


def member_rows(ref, document):
    """The rows of the members of the class itself, and (name, row) of the members inside them."""
    own, nested = [], []
    members = document.find(NS + "Members")
    for member in (members.findall(NS + "ObjectMember") if members is not None else []):
        name = text_of(member, "ObjectName")
        description = paragraphs(text_of(member, "Description"))
        appearance = text_of(member, "ObjectAppearanceState")
        deprecation = text_of(member, "DeprecationText")
        if deprecation:
            description = "<b>Deprecated</b>: %s<br>%s" % (paragraphs(deprecation), description)
        elif appearance and appearance != "Normal":
            description += ' <span class="note">(%s)</span>' % esc(appearance.lower())
        default = text_of(member, "DefaultValues")
        # A value without elements yet is written as "Dependent": Kivano sizes and computes it later.
        default_cell = ('<span class="note">dependent</span>' if default == '"Dependent"' and
                        text_of(member, "DefaultValuesData") != default
                        else "<code>%s</code>" % esc(default) if default else "")
        demand = text_of(member, "Access")
        row = ("<tr><td id=\"m-%s\"><code>%s</code></td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
               "<td>%s</td></tr>" % (
                   esc(name), esc(name), ref.link(text_of(member, "ClassName")),
                   esc(DEMAND_TEXT.get(demand, demand)), esc(text_of(member, "EvalMoment")), default_cell,
                   description))
        if "." in name:
            nested.append((name, row))
        else:
            own.append((demand, row))
    return own, nested


def write_class_page(ref, name, out):
    c = ref.classes[name]
    parts = ['<p><a href="../index.html">Class reference</a> | <a href="../tree.html">Class tree</a></p>',
             "<h1><code>%s</code></h1>" % esc(name)]
    if c["title"]:
        parts.append("<p><b>%s</b></p>" % esc(c["title"]))
    parts.append("<table>")
    parts.append("<tr><th>Kind</th><td>%s</td></tr>" % esc(KIND_TEXT.get(c["kind"], c["kind"])))
    parents = ref.ancestors(name)
    parts.append("<tr><th>Parent</th><td>%s</td></tr>" % (ref.link(c["parent"]) if c["parent"] else "none"))
    if len(parents) > 1:
        parts.append("<tr><th>Ancestors</th><td>%s</td></tr>" % " &larr; ".join(ref.link(p) for p in parents))
    if ref.children[name]:
        parts.append("<tr><th>Derived classes</th><td>%s</td></tr>" %
                     ", ".join(ref.link(child) for child in ref.children[name]))
    parts.append("</table>")

    if not c["document"]:
        parts.append("<p>Kivano makes no object of this class on its own, so its members are not listed "
                     "here; see the classes derived from it.</p>")
        return page(name, "\n".join(parts))
    document = ref.parse(c["document"])

    owners = document.find(NS + "AcceptedOwners")
    owner_list = owners.findall(NS + "AcceptedOwner") if owners is not None else []
    if owner_list:
        parts.append("<h2>Accepted owners</h2>\n<p>An object of this class may be declared inside: %s.</p>" %
                     ", ".join(ref.link(text_of(o, "ClassName")) +
                               (" or a derived class" if o.find(NS + "Expectation") is not None and
                                o.find(NS + "Expectation").get("Derived") == "1" else "")
                               for o in owner_list))

    expected = document.find(NS + "ExpectedMembers")
    expected_list = expected.findall(NS + "ExpectedMember") if expected is not None else []
    if expected_list:
        parts.append("<h2>Expected members</h2>\n<table>\n<tr><th>Class</th><th>How many</th>"
                     "<th>Description</th></tr>")
        for e in expected_list:
            parts.append("<tr><td>%s</td><td>%s</td><td>%s</td></tr>" % (
                ref.link(text_of(e, "ClassName")), esc(text_of(e, "Expectation")),
                paragraphs(text_of(e, "Description"))))
        parts.append("</table>")

    own, nested = member_rows(ref, document)
    header = ("<table>\n<tr><th>Member</th><th>Class</th><th>Given</th><th>Known at</th><th>Default</th>"
              "<th>Description</th></tr>")
    given = [row for demand, row in own if demand != "Denied"]
    computed = [row for demand, row in own if demand == "Denied"]
    parts.append('<h2 id="given">Members a model gives</h2>')
    parts.extend([header] + given + ["</table>"] if given else ["<p>None.</p>"])
    parts.append('<h2 id="computed">Members Kivano computes</h2>')
    parts.extend([header] + computed + ["</table>"] if computed else ["<p>None.</p>"])
    if nested:
        parts.append("<h2>Members inside member folders</h2>\n<p>A model reaches them by their dotted name, "
                     "for example <code>%s</code>.</p>" % esc(nested[0][0]))
        parts.extend([header] + [row for _, row in nested] + ["</table>"])

    states = document.find(NS + "EnumStates")
    state_list = states.findall(NS + "EnumState") if states is not None else []
    if state_list:
        parts.append("<h2>States</h2>\n<table>\n<tr><th>State</th><th>Description</th></tr>")
        for s in state_list:
            parts.append("<tr><td><code>%s</code></td><td>%s</td></tr>" % (
                esc(text_of(s, "Name")), paragraphs(text_of(s, "Description"))))
        parts.append("</table>")

    operations = document.find(NS + "ClassOperations")
    operation_list = operations.findall(NS + "ClassOperation") if operations is not None else []
    if operation_list:
        parts.append("<h2>Class operations</h2>\n<table>\n<tr><th>Operation</th><th>Description</th>"
                     "<th>Arguments</th></tr>")
        for o in operation_list:
            arguments = text_of(o, "Arguments").strip("\n")
            parts.append("<tr><td>%s</td><td>%s</td><td>%s</td></tr>" % (
                esc(text_of(o, "Name")), paragraphs(text_of(o, "Description")),
                "<pre>%s</pre>" % esc(arguments) if arguments else ""))
        parts.append("</table>")
    return page(name, "\n".join(parts))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--xml", required=True, help="the folder kivanocon --classreference wrote")
    parser.add_argument("--out", required=True, help="the folder to write the HTML pages into")
    args = parser.parse_args()
    try:
        ref = Reference(args.xml)
        os.makedirs(os.path.join(args.out, "classes"), exist_ok=True)
        for name in ref.order:
            text = write_class_page(ref, name, args.out)
            with open(os.path.join(args.out, "classes", name + ".html"), "w", encoding="utf-8",
                      newline="\n") as f:
                f.write(text)
        write_index(ref, args.out)
        write_tree(ref, args.out)
    except (ReferenceError_, OSError) as error:
        print("gen_classref_html.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
