#!/usr/bin/env python3
"""Generates the member documentation of Kivano's language classes from Kivlang/data/memberdocs.json.

The data file holds, per class, the short texts that the class reference, the HTML documentation
and the model tree show for the class's members, expected-member classes, class operations and
enumeration states. Layout:

  {
    "expect": {counts over all classes, see EXPECT_KEYS},
    "withoutTable": [classes of the class table that have no documentation table],
    "slices": [                          groups of classes, kept apart for easier review
      {
        "first": class, "last": class,   the group's name: two of its classes
        "expect": {"classes": n, "textsEndingWithBlank": n},   either may be left out
        "classes": {
          "KivCamera": [                  one table per class, entries in filing order
            ["FocalDist", "member", "Distance to the focal plane in (model units)."],
            ["Kiv3DObject", "expected", "..."],
            ...
          ],
          "KivDoc": []                   a class with an empty table
        }
      }, ...
    ]
  }

Kinds: "member" (a member or a dotted path to a member of a member), "expected" (a class whose
objects the class expects among its members), "operation" (the title of a class operation) and
"state" (an enumeration constant). Names and texts are kept byte for byte: texts may be empty,
span lines, end in blanks and hold any UTF-8 character except NUL.

The generator checks the data against itself and against the class table (Kivlang/data/classes.csv)
and stops with exit status 1 and a message per fault. Output (--out FILE): one C++ source with a
constexpr table per documented class and the index of all classes sorted by name, behind
GetMemberDocClasses() (Kivlang/MemberDocTable.h). --check-only checks without writing; --dump
writes every entry as one line "class<TAB>kind<TAB>name<TAB>text" with the text's backslashes, line
breaks and tabs written as \\\\, \\n and \\t, for tests that compare the compiled tables with the data.
"""

import argparse
import collections
import csv
import json
import re
import sys

from genlib import cpp_string, write_if_changed


KINDS = collections.OrderedDict([
    ("member", "KivMemberDocKind::Member"),
    ("expected", "KivMemberDocKind::ExpectedMemberClass"),
    ("operation", "KivMemberDocKind::ClassOperation"),
    ("state", "KivMemberDocKind::EnumerationState"),
])
EXPECT_KEYS = ["classes", "emptyTables", "documentedClasses", "entries", "member", "expected", "operation",
               "state", "classesWithRepeatedNames"]
SLICE_EXPECT_KEYS = ["classes", "textsEndingWithBlank"]
CLASS_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


class DataError(Exception):
    pass


def refuse_duplicate_keys(pairs):
    result = collections.OrderedDict()
    for key, value in pairs:
        if key in result:
            raise DataError("%s appears twice" % key)
        result[key] = value
    return result


def read_data(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
        text = raw.decode("utf-8")
        return json.loads(text, object_pairs_hook=refuse_duplicate_keys)
    except (OSError, UnicodeDecodeError, ValueError) as e:
        raise DataError("cannot read: %s" % e)


def read_class_table(path):
    try:
        with open(path, newline="", encoding="utf-8") as f:
            return [row["name"].strip() for row in csv.DictReader(f)]
    except (OSError, KeyError, UnicodeDecodeError) as e:
        raise DataError("cannot read the class table %s: %s" % (path, e))


class Entry:
    def __init__(self, cls, index, raw, faults):
        where = "%s, entry %d" % (cls, index + 1)
        self.cls = cls
        if not isinstance(raw, list) or len(raw) != 3 or not all(isinstance(x, str) for x in raw):
            faults.append("%s: an entry is a list of three texts: name, kind, text" % where)
            self.name, self.kind, self.text = "", "member", ""
            return
        self.name, self.kind, self.text = raw
        if self.kind not in KINDS:
            faults.append("%s: unknown kind %r (one of %s)" % (where, self.kind, ", ".join(KINDS)))
        if not self.name or self.name != self.name.strip() or not self.name.isprintable():
            faults.append("%s: the name %r is empty, has blanks at either end or holds a control character"
                          % (where, self.name))
        for label, value in (("name", self.name), ("text", self.text)):
            if "\0" in value:
                faults.append("%s: the %s holds a NUL character" % (where, label))
            try:
                value.encode("utf-8")
            except UnicodeEncodeError:
                faults.append("%s: the %s is not valid Unicode (a lone surrogate?)" % (where, label))


class Data:
    def __init__(self, doc, class_table):
        self.faults = []
        self.classes = collections.OrderedDict()  # class name: [Entry]
        if not isinstance(doc, dict):
            raise DataError("the data is not a JSON object")
        for key in doc:
            if key not in ("expect", "withoutTable", "slices"):
                self.faults.append("unknown key %r" % key)
        slices = doc.get("slices")
        if not isinstance(slices, list) or not slices:
            raise DataError("\"slices\" must be a non-empty list")
        for number, group in enumerate(slices, 1):
            self.read_slice(number, group)
        self.check_class_table(doc.get("withoutTable", []), class_table)
        self.check_counts("", doc.get("expect", {}), EXPECT_KEYS, self.counts(self.classes))

    def read_slice(self, number, group):
        label = "group %d" % number
        if not isinstance(group, dict) or not isinstance(group.get("classes"), dict):
            raise DataError("%s: a group is an object with \"classes\"" % label)
        for key in group:
            if key not in ("first", "last", "expect", "classes"):
                self.faults.append("%s: unknown key %r" % (label, key))
        own = collections.OrderedDict()
        for cls, raw_entries in group["classes"].items():
            if not CLASS_NAME.match(cls):
                self.faults.append("%s: %r is not a class name" % (label, cls))
            if cls in self.classes:
                self.faults.append("class %s has two tables" % cls)
            if not isinstance(raw_entries, list):
                self.faults.append("%s: the table must be a list of entries" % cls)
                raw_entries = []
            entries = [Entry(cls, i, raw, self.faults) for i, raw in enumerate(raw_entries)]
            self.classes[cls] = entries
            own[cls] = entries
        label = "group %s to %s" % (group.get("first"), group.get("last"))
        for end in ("first", "last"):
            if group.get(end) not in own:
                self.faults.append("%s: its %s class %r is not one of its classes" % (label, end, group.get(end)))
        self.check_counts(label + ": ", group.get("expect", {}), SLICE_EXPECT_KEYS, self.counts(own))

    @staticmethod
    def counts(classes):
        entries = [e for table in classes.values() for e in table]
        result = {
            "classes": len(classes),
            "emptyTables": sum(1 for table in classes.values() if not table),
            "documentedClasses": sum(1 for table in classes.values() if table),
            "entries": len(entries),
            "classesWithRepeatedNames": sum(1 for table in classes.values()
                                            if len({e.name for e in table}) != len(table)),
            "textsEndingWithBlank": sum(1 for e in entries if e.text.endswith(" ")),
        }
        for kind in KINDS:
            result[kind] = sum(1 for e in entries if e.kind == kind)
        return result

    def check_counts(self, label, expect, keys, actual):
        if not isinstance(expect, dict):
            self.faults.append("%s\"expect\" must be an object" % label)
            return
        for key, value in expect.items():
            if key not in keys:
                self.faults.append("%sunknown count %r" % (label, key))
            elif actual[key] != value:
                self.faults.append("%s%d %s, expected %s" % (label, actual[key], key, value))

    def check_class_table(self, without_table, class_table):
        known = set(class_table)
        for cls in self.classes:
            if cls not in known:
                self.faults.append("%s is not a class of the class table" % cls)
        for cls, table in self.classes.items():
            for e in table:
                if e.kind == "expected" and e.name not in known:
                    self.faults.append("%s: the expected-member class %s is not a class of the class table"
                                       % (cls, e.name))
        if not isinstance(without_table, list):
            self.faults.append("\"withoutTable\" must be a list of class names")
            return
        for cls in without_table:
            if cls not in known:
                self.faults.append("withoutTable: %s is not a class of the class table" % cls)
            if cls in self.classes:
                self.faults.append("withoutTable: %s has a table" % cls)
        for cls in class_table:
            if cls not in self.classes and cls not in without_table:
                self.faults.append("%s of the class table has no documentation table "
                                   "(give it one, empty if need be, or list it under withoutTable)" % cls)


def generate(data):
    lines = [
        "// Generated by tools/gen_memberdocs.py from Kivlang/data/memberdocs.json. Do not edit.\n",
        "#include \"Kivlang/MemberDocTable.h\"\n\n",
        "namespace {\n\n",
    ]
    names = sorted(data.classes, key=lambda c: c.encode("utf-8"))
    for cls in names:
        table = data.classes[cls]
        if not table:
            continue
        lines.append("constexpr MemberDocEntry k%sDocs[] = {\n" % cls)
        for e in table:
            lines.append("    MakeMemberDocEntry(%s, %s, %s),\n" % (cpp_string(e.name), cpp_string(e.text), KINDS[e.kind]))
        lines.append("};\n")
    lines.append("\n// Sorted by class name, byte for byte.\nconstexpr MemberDocClass kClasses[] = {\n")
    for cls in names:
        table = data.classes[cls]
        if table:
            lines.append("    {%s, {%d, k%sDocs}},\n" % (cpp_string(cls), len(table), cls))
        else:
            lines.append("    {%s, {0, nullptr}},\n" % cpp_string(cls))
    lines.append("};\n\n} // namespace\n\n")
    lines.append("std::span<const MemberDocClass> GetMemberDocClasses() {\n    return kClasses;\n}\n")
    return "".join(lines)


def dump_escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def dump(data):
    out = []
    for cls, table in data.classes.items():
        for e in table:
            out.append("%s\t%s\t%s\t%s\n" % (cls, e.kind, dump_escape(e.name), dump_escape(e.text)))
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", required=True, help="the member documentation (memberdocs.json)")
    parser.add_argument("--classes", required=True, help="the class table (classes.csv)")
    parser.add_argument("--out", help="the C++ source to write")
    parser.add_argument("--check-only", action="store_true", help="check the data, write nothing")
    parser.add_argument("--dump", action="store_true", help="write every entry to standard output")
    args = parser.parse_args()
    try:
        data = Data(read_data(args.data), read_class_table(args.classes))
    except DataError as e:
        data = None
        faults = [str(e)]
    else:
        faults = data.faults
    if faults:
        for fault in faults:
            sys.stderr.write("%s: %s\n" % (args.data, fault))
        return 1
    if args.dump:
        sys.stdout.buffer.write(dump(data).encode("utf-8"))
    if args.out and not args.check_only:
        write_if_changed(args.out, generate(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
