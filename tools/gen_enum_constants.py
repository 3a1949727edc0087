#!/usr/bin/env python3
"""Generates the table of Kivano's enumeration constants from KivStd/data/enum_constants.csv.

Each row (lines starting with "#" are comments) is one constant:
  type   the enumeration class whose state list holds the constant (KivEnumSolverODE)
  name   the constant's name in the global folder "Global" (ODE_RK45dp)
  value  the state's number
The rows of a type are its state list, in order; the types follow each other in the order the
constants are built.

The table is checked on every run (names unique and identifiers, values unique within a type,
the rows of a type together, every type a class of Kivlang/data/classes.csv derived from KivEnum,
and every enumeration state that the member documentation lists for a type a constant of that
type); an inconsistency fails the build with a message naming the row.

Output (into --out):
  KivEnumConstantTable.h    the type numbers, the rows as data, one accessor per constant
                            (KivEnumConstants::ODE_RK45dp()) and one state list per type
                            (KivEnumStates::KivEnumSolverODE())
  KivEnumConstantTable.cpp  their definitions over the storage that the constants' builder fills
"""

import argparse
import csv
import json
import os
import sys

from genlib import cpp_string, write_if_changed


COLUMNS = ["type", "name", "value"]
ENUM_BASE = "KivEnum"
INT32 = (-2**31, 2**31 - 1)


class TableError(Exception):
    pass


def fail(line, message):
    raise TableError("enum_constants.csv:%d: %s" % (line, message))


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        numbered = [(i + 1, line) for i, line in enumerate(f) if not line.lstrip().startswith("#")]
    reader = csv.reader([line for _, line in numbered])
    header = next(reader, None)
    if header != COLUMNS:
        raise TableError("enum_constants.csv: the columns must be %s" % ",".join(COLUMNS))
    rows = []
    for (line, _), cells in zip(numbered[1:], reader):
        if len(cells) != len(COLUMNS):
            fail(line, "expected %d cells, found %d" % (len(COLUMNS), len(cells)))
        type_name, name, value = (c.strip() for c in cells)
        for what, text in (("type", type_name), ("name", name)):
            if not text.isidentifier():
                fail(line, "the %s %r is not an identifier" % (what, text))
        try:
            number = int(value)
        except ValueError:
            fail(line, "%s: the value %r is not an integer" % (name, value))
        if not INT32[0] <= number <= INT32[1]:
            fail(line, "%s: the value %d does not fit 32 bits" % (name, number))
        rows.append({"line": line, "type": type_name, "name": name, "value": number})
    if not rows:
        raise TableError("enum_constants.csv: no constants")
    return rows


def check_table(rows, classes_path, memberdocs_path):
    types = []
    names = {}
    for row in rows:
        if row["name"] in names:
            fail(row["line"], "the constant %s appears twice (first on line %d)" % (row["name"], names[row["name"]]))
        names[row["name"]] = row["line"]
        if not types or types[-1] != row["type"]:
            if row["type"] in types:
                fail(row["line"], "the states of %s must stand together" % row["type"])
            types.append(row["type"])
    for type_name in types:
        values = {}
        for row in rows:
            if row["type"] != type_name:
                continue
            if row["value"] in values:
                fail(row["line"], "%s: the value %d is taken by %s" % (type_name, row["value"], values[row["value"]]))
            values[row["value"]] = row["name"]

    if classes_path:
        with open(classes_path, newline="", encoding="utf-8") as f:
            parents = {r["name"].strip(): r["parent"].strip() for r in csv.DictReader(f)}
        for type_name in types:
            line = next(r["line"] for r in rows if r["type"] == type_name)
            if type_name not in parents:
                fail(line, "%s is not a class of classes.csv" % type_name)
            current, seen = type_name, set()
            while current and current != ENUM_BASE and current not in seen:
                seen.add(current)
                current = parents.get(current, "")
            if current != ENUM_BASE:
                fail(line, "%s does not derive from %s" % (type_name, ENUM_BASE))

    if memberdocs_path:
        with open(memberdocs_path, encoding="utf-8") as f:
            docs = {}
            for part in json.load(f)["slices"]:
                docs.update(part["classes"])
        for type_name in types:
            mine = {r["name"] for r in rows if r["type"] == type_name}
            for entry in docs.get(type_name, []):
                if entry[1] == "state" and entry[0] not in mine:
                    line = next(r["line"] for r in rows if r["type"] == type_name)
                    fail(line, "%s documents the state %s, which is not one of its constants" % (type_name, entry[0]))
    return types


HEADER_NOTE = "// Generated by tools/gen_enum_constants.py from KivStd/data/enum_constants.csv; do not edit.\n"


def generate(rows, types, out):
    h = [HEADER_NOTE, """#pragma once
// The enumeration constants of Kivano's modelling language: process-wide KivEnumState objects,
// members of the global folder "Global", each with a fixed name and number. Code addresses a
// constant through its accessor and binds a type's states through its state list; both answer
// the one object that the global folder holds under the name. Before the constants are built
// (KivStd's start-up) and after they are destroyed, an accessor answers null and a state list
// is empty.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class KivEnumState;

// The enumeration types, in the order their constants are built.
enum class KivEnumConstantType : int {
"""]
    for t in types:
        h.append("    %s,\n" % t)
    h.append("};\n\n")
    h.append("inline constexpr int KivEnumConstantTypeCount = %d;\n" % len(types))
    h.append("inline constexpr int KivEnumConstantCount = %d;\n\n" % len(rows))
    h.append("""// One constant: its type, its name, its number and its position in the type's state list.
struct KivEnumConstantRow {
    KivEnumConstantType type;
    std::string_view typeName;
    std::string_view name;
    std::int32_t value;
    int position;
};

// Every constant, in the order they are built.
std::span<const KivEnumConstantRow> GetKivEnumConstantRows();

// The storage of the constants, in row order, and of the state lists, by type; filled by the
// constants' builder (KivStd/values/KivEnumConstants.h) and read through the accessors below.
std::span<KivEnumState*> GetKivEnumConstantSlots();
std::vector<KivEnumState*>& GetKivEnumStateListSlot(KivEnumConstantType type);

namespace KivEnumConstants {
""")
    for r in rows:
        h.append("KivEnumState* %s();\n" % r["name"])
    h.append("} // namespace KivEnumConstants\n\n// The state list of each type: its constants in list order; the first is the default.\n"
             "namespace KivEnumStates {\n")
    for t in types:
        h.append("const std::vector<KivEnumState*>& %s();\n" % t)
    h.append("} // namespace KivEnumStates\n")

    c = [HEADER_NOTE, "#include \"KivStd/KivEnumConstantTable.h\"\n\n#include <array>\n\nnamespace {\n\n"
         "constexpr KivEnumConstantRow kRows[] = {\n"]
    position = {}
    for r in rows:
        p = position.get(r["type"], 0)
        position[r["type"]] = p + 1
        c.append("    {KivEnumConstantType::%s, %s, %s, %d, %d},\n"
                 % (r["type"], cpp_string(r["type"]), cpp_string(r["name"]), r["value"], p))
    c.append("};\n\nstd::array<KivEnumState*, %d> g_constants{};\n" % len(rows))
    c.append("std::array<std::vector<KivEnumState*>, %d> g_stateLists;\n\n} // namespace\n\n" % len(types))
    c.append("std::span<const KivEnumConstantRow> GetKivEnumConstantRows() {\n    return kRows;\n}\n\n")
    c.append("std::span<KivEnumState*> GetKivEnumConstantSlots() {\n    return g_constants;\n}\n\n")
    c.append("std::vector<KivEnumState*>& GetKivEnumStateListSlot(KivEnumConstantType type) {\n"
             "    return g_stateLists[static_cast<std::size_t>(type)];\n}\n\n")
    for i, r in enumerate(rows):
        c.append("KivEnumState* KivEnumConstants::%s() {\n    return g_constants[%d];\n}\n" % (r["name"], i))
    c.append("\n")
    for i, t in enumerate(types):
        c.append("const std::vector<KivEnumState*>& KivEnumStates::%s() {\n    return g_stateLists[%d];\n}\n" % (t, i))

    for name, text in (("KivEnumConstantTable.h", h), ("KivEnumConstantTable.cpp", c)):
        write_if_changed(os.path.join(out, name), "".join(text))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", required=True, help="the constants (enum_constants.csv)")
    parser.add_argument("--classes", help="the class table, to check the types")
    parser.add_argument("--memberdocs", help="the member documentation, to check the documented states")
    parser.add_argument("--out", help="the output folder")
    parser.add_argument("--check-only", action="store_true", help="check the table, write nothing")
    args = parser.parse_args()
    try:
        rows = read_table(args.data)
        types = check_table(rows, args.classes, args.memberdocs)
    except TableError as error:
        print("gen_enum_constants.py: %s" % error, file=sys.stderr)
        return 1
    if args.check_only:
        return 0
    if not args.out:
        parser.error("--out is required")
    generate(rows, types, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
