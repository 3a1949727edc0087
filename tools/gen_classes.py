#!/usr/bin/env python3
"""Generates the class descriptors of Kivano's language classes from Kivlang/data/classes.csv.

The class table has one row per language class:
  name                     the class name as models spell it (and the C++ class name)
  parent                   the registered parent class; empty for the root KivObjectGeneral only
  kind                     creatable, abstract, hidden or unlisted
  description              the display title ("Applied Force"); usually empty
  exclude_from_class_lists 1: left out of the class browser's key-class lists
  members_detailed         1: objects declared inside an object of the class get access Detailed
  declared_detailed        1: declared objects of the class (and references to it) get access Detailed
  library                  the library-initialisation object whose class list names the class
                           (ALibInitKivlang, ALibInitKivStd, ...); empty when none does
  list_position            the position in that class list, from 1
  factory                  yes: the class has a CreateObject factory
  reference_factory        standard, alternative or none
  extra_argument           a further constructor argument that the factory passes (C++ text)
  header                   the header that declares the C++ class, for example Kivlang/KivFolder.h;
                           empty while the class is not implemented. A source file (.cpp) instead
                           names the one unit that declares the class (in an unnamed namespace) and
                           registers it alone: the folder's table leaves such a class out

The whole table is checked on every run (unique names, parents that exist and form no cycle, the
consistency of kind, factories and library, and the counts of Kivano's class tree); any
inconsistency fails the build with a message naming the row.

For one library folder (--folder) it writes, into --out:
  <Folder>ClassTable.h    the registration and class-list functions of the folder
  <Folder>ClassTable.cpp  for each implemented class whose header lies in the folder: its
                          KivClassInfo, its accessor and its factory; the folder's class
                          accessors in parent-first order; the class lists of the
                          library-initialisation objects that the folder owns
With --only (class names, comma-separated) it writes the same for those classes of the folder
alone, without the class lists: a program that builds a few sources of the folder (a fuzz target)
gets their descriptors without the rest of the library.
With --all-rows it also writes KivClassTableRows.h/.cpp: every row of the table as data, for the
tests and reports.
"""

import argparse
import csv
import os
import sys

from genlib import cpp_string, write_if_changed


COLUMNS = [
    "name", "parent", "kind", "description", "exclude_from_class_lists", "members_detailed",
    "declared_detailed", "library", "list_position", "factory", "reference_factory",
    "extra_argument", "header",
]
KINDS = {"creatable": "Creatable", "abstract": "Abstract", "hidden": "Hidden", "unlisted": "Unlisted"}
# The library-initialisation objects, in the order they enter the library registry, and the
# library folder that owns each.
LIBRARIES = {
    "ALibInitKivlang": "Kivlang",
    "ALibInitKivStd": "KivStd",
    "ALibInitKivModelLib": "KivModelLib",
    "ALibInitKivGUIPlugin": "KivGUIPlugin",
    "ALibInitMFCEx": "gui",
}
# Library folders from the bottom up: a folder may use the headers of the folders before it. The
# GUI plug-in library needs only the language core, and the standard application keeps the
# model's plug-in objects, so it lies below the standard library.
FOLDER_LAYERS = ["core", "RUzod", "Kivlang", "KivGUIPlugin", "KivStd", "KivModelLib", "zep", "gui", "console"]
MAX_DEPTH = 63
ROOT = "KivObjectGeneral"
REFERENCE_CLASS = "KivRefObject"

# The counts of Kivano's class tree; a table that disagrees is refused.
EXPECTED_TOTAL = 548
EXPECTED_KINDS = {"creatable": 263, "abstract": 121, "hidden": 145, "unlisted": 19}
EXPECTED_HIDDEN_WITH_FACTORY = 122
EXPECTED_FACTORIES = 506
EXPECTED_LISTED = {"ALibInitKivlang": 35, "ALibInitKivStd": 235, "ALibInitKivModelLib": 215,
                   "ALibInitKivGUIPlugin": 1, "ALibInitMFCEx": 6}
EXPECTED_DESCRIPTIONS = 75
EXPECTED_EXCLUDED = 2


class TableError(Exception):
    pass


def fail(line, message):
    raise TableError("classes.csv:%d: %s" % (line, message))


def flag(rec, column, line):
    value = rec[column].strip()
    if value not in ("0", "1"):
        fail(line, "%s must be 0 or 1, not %r" % (column, value))
    return value == "1"


class Row:
    def __init__(self, rec, line):
        self.line = line
        self.name = rec["name"].strip()
        if not self.name.isidentifier():
            fail(line, "class name %r is not an identifier" % self.name)
        self.parent = rec["parent"].strip()
        self.kind = rec["kind"].strip()
        if self.kind not in KINDS:
            fail(line, "%s: unknown kind %r" % (self.name, self.kind))
        self.description = rec["description"]
        self.exclude = flag(rec, "exclude_from_class_lists", line)
        self.members_detailed = flag(rec, "members_detailed", line)
        self.declared_detailed = flag(rec, "declared_detailed", line)
        self.library = rec["library"].strip()
        position = rec["list_position"].strip()
        self.position = None
        if position:
            if not position.isdigit() or int(position) < 1:
                fail(line, "%s: list position %r is not a positive number" % (self.name, position))
            self.position = int(position)
        factory = rec["factory"].strip()
        if factory not in ("yes", "no"):
            fail(line, "%s: factory must be yes or no" % self.name)
        self.factory = factory == "yes"
        self.reference = rec["reference_factory"].strip()
        if self.reference not in ("standard", "alternative", "none"):
            fail(line, "%s: reference_factory must be standard, alternative or none" % self.name)
        self.extra = rec["extra_argument"].strip()
        self.header = rec["header"].strip()
        self.depth = None
        self.check_kind()

    def check_kind(self):
        name, line = self.name, self.line
        if self.kind in ("creatable", "abstract"):
            if not self.factory:
                fail(line, "%s: a %s class needs its factory" % (name, self.kind))
            if self.reference == "none":
                fail(line, "%s: a %s class needs a reference factory" % (name, self.kind))
        else:
            if self.reference != "none":
                fail(line, "%s: a %s class has no reference factory" % (name, self.kind))
        if self.kind == "unlisted":
            if self.factory:
                fail(line, "%s: an unlisted class has no factory" % name)
            if self.library:
                fail(line, "%s: an unlisted class is in no class list" % name)
        if self.library:
            if self.library not in LIBRARIES:
                fail(line, "%s: unknown library %r" % (name, self.library))
            if self.position is None:
                fail(line, "%s: a listed class needs its list position" % name)
        elif self.position is not None:
            fail(line, "%s: a list position without a library" % name)
        if self.extra and not self.factory:
            fail(line, "%s: an extra constructor argument without a factory" % name)

    @property
    def folder(self):
        return self.header.split("/", 1)[0] if self.header else ""

    @property
    def unit_local(self):
        """True for a class that its own source unit declares and registers alone."""
        return self.header.endswith(".cpp")


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        if reader.fieldnames != COLUMNS:
            raise TableError("classes.csv: the columns must be %s" % ",".join(COLUMNS))
        rows = [Row(rec, i + 2) for i, rec in enumerate(reader)]
    return rows


def check_table(rows, source_root):
    by_name = {}
    for row in rows:
        if row.name in by_name:
            fail(row.line, "class %s appears twice (first on line %d)" % (row.name, by_name[row.name].line))
        by_name[row.name] = row
    roots = [r for r in rows if not r.parent]
    if [r.name for r in roots] != [ROOT]:
        raise TableError("classes.csv: exactly one class, %s, has no parent; found %s"
                         % (ROOT, ", ".join(r.name for r in roots) or "none"))
    for row in rows:
        if row.parent and row.parent not in by_name:
            fail(row.line, "%s: parent %s is not in the table" % (row.name, row.parent))
    for row in rows:
        chain = [row.name]
        current = row
        while current.parent:
            current = by_name[current.parent]
            if current.name in chain:
                fail(row.line, "%s: its parents form a cycle (%s)" % (row.name, " -> ".join(chain + [current.name])))
            chain.append(current.name)
        row.depth = len(chain) - 1
        if row.depth > MAX_DEPTH:
            fail(row.line, "%s lies %d levels below the root; at most %d fit" % (row.name, row.depth, MAX_DEPTH))

    positions = {}
    for row in rows:
        if row.library:
            key = (row.library, row.position)
            if key in positions:
                fail(row.line, "%s and %s share position %d of %s"
                     % (positions[key].name, row.name, row.position, row.library))
            positions[key] = row
    for library in LIBRARIES:
        listed = sorted(r.position for r in rows if r.library == library)
        if listed != list(range(1, len(listed) + 1)):
            raise TableError("classes.csv: the positions of %s's class list are not 1 to %d" % (library, len(listed)))

    counts = [
        ("classes", len(rows), EXPECTED_TOTAL),
        ("classes with a factory", sum(r.factory for r in rows), EXPECTED_FACTORIES),
        ("hidden classes with a factory", sum(r.factory for r in rows if r.kind == "hidden"),
         EXPECTED_HIDDEN_WITH_FACTORY),
        ("descriptions", sum(1 for r in rows if r.description), EXPECTED_DESCRIPTIONS),
        ("classes kept out of the class lists", sum(r.exclude for r in rows), EXPECTED_EXCLUDED),
    ]
    counts += [("%s classes" % k, sum(1 for r in rows if r.kind == k), n) for k, n in EXPECTED_KINDS.items()]
    counts += [("classes listed by %s" % lib, sum(1 for r in rows if r.library == lib), n)
               for lib, n in EXPECTED_LISTED.items()]
    for what, found, expected in counts:
        if found != expected:
            raise TableError("classes.csv: %d %s, expected %d" % (found, what, expected))

    # Implemented classes: the header exists, the parent is implemented, and the class's folder
    # can be used by the folder of its parent and of the library that lists it.
    reference_row = by_name[REFERENCE_CLASS]
    for row in rows:
        if not row.header:
            continue
        if row.folder not in FOLDER_LAYERS:
            fail(row.line, "%s: header %s is not in a library folder" % (row.name, row.header))
        if source_root and not os.path.isfile(os.path.join(source_root, row.header)):
            fail(row.line, "%s: header %s does not exist" % (row.name, row.header))
        if row.parent:
            parent = by_name[row.parent]
            if not parent.header:
                fail(row.line, "%s is implemented but its parent %s is not" % (row.name, parent.name))
            if parent.unit_local:
                fail(row.line, "%s cannot derive from %s, which only its own unit sees" % (row.name, parent.name))
            if FOLDER_LAYERS.index(parent.folder) > FOLDER_LAYERS.index(row.folder):
                fail(row.line, "%s (in %s) cannot use its parent %s (in %s)"
                     % (row.name, row.folder, parent.name, parent.folder))
        if row.unit_local and (row.library or row.factory or row.reference != "none"):
            fail(row.line, "%s: a class that its own unit registers is in no class list and has no "
                           "factories" % row.name)
        if row.library and FOLDER_LAYERS.index(row.folder) > FOLDER_LAYERS.index(LIBRARIES[row.library]):
            fail(row.line, "%s (in %s) cannot be listed by %s (in %s)"
                 % (row.name, row.folder, row.library, LIBRARIES[row.library]))
        if row.reference != "none":
            if not reference_row.header:
                fail(row.line, "%s needs the reference factories of %s, which is not implemented"
                     % (row.name, REFERENCE_CLASS))
            if FOLDER_LAYERS.index(reference_row.folder) > FOLDER_LAYERS.index(row.folder):
                fail(row.line, "%s cannot use %s" % (row.name, REFERENCE_CLASS))
    return by_name


def parent_first(rows, by_name):
    """The rows in an order where every parent comes before its children, by depth then name."""
    return sorted(rows, key=lambda r: (r.depth, r.name.lower(), r.name))


HEADER_NOTE = "// Generated by tools/gen_classes.py from Kivlang/data/classes.csv; do not edit.\n"


def class_info(row, by_name):
    kind = KINDS[row.kind]
    factory = "&%s::CreateObject" % row.name if row.factory else "nullptr"
    script = factory if row.kind == "creatable" else "nullptr"
    reference = {"standard": "&KivRefObject::CreateReferenceObject",
                 "alternative": "&KivRefObject::CreateReferenceObjectAlt",
                 "none": "nullptr"}[row.reference]
    base = "&%s::GetRuntimeClass" % row.parent if row.parent else "&KivNoParentClass"
    return ("constexpr KivClassInfo k%sInfo{%s, KivClassKind::%s, %s, %s, %s, %s, %s, %s, %s, %s, nullptr};\n"
            % (row.name, cpp_string(row.name), kind, script, factory, reference, base,
               cpp_string(row.description), str(row.exclude).lower(), str(row.members_detailed).lower(),
               str(row.declared_detailed).lower()))


def generate_folder(rows, by_name, folder, out, only=None):
    mine = [r for r in parent_first(rows, by_name) if r.header and r.folder == folder and not r.unit_local]
    libraries = [lib for lib, owner in LIBRARIES.items() if owner == folder]
    if only is not None:
        unknown = sorted(set(only) - {r.name for r in mine})
        if unknown:
            raise TableError("--only: %s not implemented in the %s folder" % (", ".join(unknown), folder))
        mine = [r for r in mine if r.name in only]
        libraries = []
    listed = {lib: sorted((r for r in rows if r.library == lib and r.header), key=lambda r: r.position)
              for lib in libraries}

    h = [HEADER_NOTE, "#pragma once\n\n#include \"Kivlang/KivRuntimeClass.h\"\n\n#include <span>\n#include <vector>\n\n"]
    h.append("// The implemented classes of the %s folder, parents first.\n" % folder)
    h.append("std::span<const KivClassAccessor> Get%sClassAccessors();\n" % folder)
    h.append("// Builds the descriptor of every implemented class of the %s folder, parents first.\n" % folder)
    h.append("void Register%sClasses();\n" % folder)
    for lib in libraries:
        h.append("// Appends the descriptors of %s's class list, in list order (implemented classes only).\n" % lib)
        h.append("void Append%sClasses(std::vector<const KivRuntimeClass*>& classes);\n" % lib)

    c = [HEADER_NOTE, "#include \"%s/%sClassTable.h\"\n\n" % (folder, folder)]
    headers = {r.header for r in mine} | {r.header for lib in libraries for r in listed[lib]}
    headers |= {by_name[r.parent].header for r in mine if r.parent}
    headers |= {"Kivlang/KivRuntimeClass.h"}
    if any(r.factory for r in mine):
        headers.add("Kivlang/KivFolder.h")
    if any(r.reference != "none" for r in mine):
        headers.add(by_name[REFERENCE_CLASS].header)
    for header in sorted(headers):
        c.append("#include \"%s\"\n" % header)
    c.append("\n#include <type_traits>\n#include <typeinfo>\n\nnamespace {\n")
    for row in mine:
        c.append(class_info(row, by_name))
    c.append("} // namespace\n\n")
    for row in mine:
        c.append("KIV_DEFINE_RUNTIME_CLASS(%s, k%sInfo)\n" % (row.name, row.name))
        if row.parent:
            # Class tests by descriptor stand for C++ casts: the registered parent is a C++ base.
            c.append("static_assert(std::is_base_of_v<%s, %s>, \"%s: its registered parent %s is not a C++ base\");\n"
                     % (row.parent, row.name, row.name, row.parent))
        if row.factory:
            args = "owner, name, spec" + (", " + row.extra if row.extra else "")
            c.append("KivObject* %s::CreateObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec)\n"
                     "{\n"
                     "    auto* object = KivFolder::NewObject<%s>(%s);\n"
                     "    object->SetRuntimeClass(%s::GetRuntimeClass());\n"
                     "    return object;\n"
                     "}\n" % (row.name, row.name, args, row.name))
        c.append("\n")
    c.append("namespace {\nconstexpr KivClassAccessor kAccessors[] = {\n")
    for row in mine:
        c.append("    {%s, &%s::GetRuntimeClass},\n" % (cpp_string(row.name), row.name))
    if not mine:
        c.append("    {\"\", nullptr},\n")
    c.append("};\n} // namespace\n\n")
    c.append("std::span<const KivClassAccessor> Get%sClassAccessors()\n{\n" % folder)
    c.append("    return {kAccessors, %d};\n}\n\n" % len(mine))
    c.append("void Register%sClasses()\n{\n" % folder)
    c.append("    for (const KivClassAccessor& accessor : Get%sClassAccessors())\n" % folder)
    c.append("        accessor.getter();\n}\n")
    for lib in libraries:
        c.append("\nvoid Append%sClasses(std::vector<const KivRuntimeClass*>& classes)\n{\n" % lib)
        for row in listed[lib]:
            c.append("    classes.push_back(%s::GetRuntimeClass());\n" % row.name)
        if not listed[lib]:
            c.append("    static_cast<void>(classes);\n")
        c.append("}\n")

    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "%sClassTable.h" % folder), "".join(h))
    write_if_changed(os.path.join(out, "%sClassTable.cpp" % folder), "".join(c))


def generate_all_rows(rows, out):
    h = [HEADER_NOTE, "#pragma once\n// Every row of Kivano's class table, as data: for tests and reports.\n\n"
         "#include \"Kivlang/KivRuntimeClass.h\"\n\n#include <span>\n#include <string_view>\n\n"
         "struct KivClassTableRow {\n"
         "    std::string_view name;\n"
         "    std::string_view parent;        // empty for the root\n"
         "    KivClassKind kind;\n"
         "    std::string_view description;\n"
         "    bool excludeFromClassLists;\n"
         "    bool membersDetailed;\n"
         "    bool declaredDetailed;\n"
         "    std::string_view library;       // the listing library-initialisation object; empty for none\n"
         "    int listPosition;               // from 1; 0 when not listed\n"
         "    bool factory;\n"
         "    std::string_view referenceFactory; // \"standard\", \"alternative\" or \"none\"\n"
         "    std::string_view header;        // empty while the class is not implemented\n"
         "};\n\n"
         "// The rows in table order.\n"
         "std::span<const KivClassTableRow> GetKivClassTableRows();\n"]
    c = [HEADER_NOTE, "#include \"Kivlang/KivClassTableRows.h\"\n\nnamespace {\nconstexpr KivClassTableRow kRows[] = {\n"]
    for r in rows:
        c.append("    {%s, %s, KivClassKind::%s, %s, %s, %s, %s, %s, %d, %s, %s, %s},\n" % (
            cpp_string(r.name), cpp_string(r.parent), KINDS[r.kind], cpp_string(r.description),
            str(r.exclude).lower(), str(r.members_detailed).lower(), str(r.declared_detailed).lower(),
            cpp_string(r.library), r.position or 0, str(r.factory).lower(), cpp_string(r.reference),
            cpp_string(r.header)))
    c.append("};\n} // namespace\n\nstd::span<const KivClassTableRow> GetKivClassTableRows()\n{\n"
             "    return kRows;\n}\n")
    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "KivClassTableRows.h"), "".join(h))
    write_if_changed(os.path.join(out, "KivClassTableRows.cpp"), "".join(c))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--table", required=True, help="the class table (classes.csv)")
    parser.add_argument("--source-root", help="the source tree, to check that headers exist")
    parser.add_argument("--folder", help="the library folder to generate the classes of")
    parser.add_argument("--only", help="only these classes of the folder (comma-separated), no class lists")
    parser.add_argument("--all-rows", action="store_true", help="also write the table as data")
    parser.add_argument("--check-only", action="store_true", help="check the table, write nothing")
    parser.add_argument("--out", help="the output folder")
    args = parser.parse_args()
    try:
        rows = read_table(args.table)
        by_name = check_table(rows, args.source_root)
    except TableError as error:
        print("gen_classes.py: %s" % error, file=sys.stderr)
        return 1
    if args.check_only:
        return 0
    if not args.out:
        parser.error("--out is required")
    if args.folder:
        only = [name for name in args.only.split(",") if name] if args.only is not None else None
        try:
            generate_folder(rows, by_name, args.folder, args.out, only)
        except TableError as error:
            print("gen_classes.py: %s" % error, file=sys.stderr)
            return 1
    if args.all_rows:
        generate_all_rows(rows, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
