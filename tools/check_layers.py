#!/usr/bin/env python3
"""Checks that Kivano's includes run down the layers of libraries and rooms as declared.

tools/layers.txt lists the libraries (one top folder each), top first, one level a line; names
on one line stand beside each other. A file may include its own library and the libraries on
lower lines, never one above or beside.

A library splits into rooms, its sub-folders by subsystem, by listing them in <Library>/rooms.txt,
lowest first, one a line (`#` starts a comment). A file in a room may then include its own room
and the rooms below it. The files directly in the library folder are its top (the module
registration), above every room; tests/, bench/ and fuzz/ hold its clients, which may include
anything of their library, while library code includes none of them. A sub-folder with its own
CMakeLists.txt is a target of its own and stands outside the rooms; any other sub-folder must be
a declared room.

Quoted includes that start with a library name are read from the repository root, others from
the including file's folder; when no file is there, the header comes from outside the tree and
is left alone. A header of a library that is missing from the tree is one the build generates:
any file of that library may include it.

  tools/check_layers.py [--root DIR] [--circles]

Prints each violation as path:line: message and ends with status 1. --circles also lists the
include circles between components (a header with its source), for information only.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inl")
CLIENT_FOLDERS = ("tests", "bench", "fuzz")
TOP, SEPARATE, UNDECLARED, GENERATED = "top", "separate", "undeclared", "generated"

# Comments, and the literals in which "//" or "/*" start nothing. A digit separator (1'000) is
# no character literal: a quote right after a letter or digit opens none.
LEXEME = re.compile(
    r"(?P<comment>//[^\n]*|/\*.*?(?:\*/|\Z))"
    r'|(?<!\w)(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)"'
    r"|(?<!\w)(?:u8|[uUL])?'(?:\\.|[^'\\\n])*'"
    r'|"(?:\\.|[^"\\\n])*"',
    re.S,
)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]*)"', re.M)


class DataError(Exception):
    """A layers.txt or rooms.txt that cannot be read as a list of names."""


def read_list(path):
    """The lines of a list file that hold names: (line number, names)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise DataError("%s: %s" % (path, error.strerror))
    for number, line in enumerate(lines, 1):
        names = line.split("#", 1)[0].split()
        if names:
            yield number, names


def read_layers(root):
    """The level of each library, 0 for the top line, and the rooms of those that have them."""
    path = os.path.join(root, "tools", "layers.txt")
    levels = {}
    for level, (number, names) in enumerate(read_list(path)):
        for name in names:
            if name in levels:
                raise DataError("%s:%d: %s is listed twice" % (path, number, name))
            levels[name] = level
    if not levels:
        raise DataError("%s: names no library" % path)
    rooms = {}
    for library in levels:
        path = os.path.join(root, library, "rooms.txt")
        if os.path.isfile(path):
            rooms[library] = []
            for number, names in read_list(path):
                if len(names) > 1 or names[0] in rooms[library]:
                    raise DataError("%s:%d: one room a line, each once" % (path, number))
                rooms[library].append(names[0])
    return levels, rooms


def strip_comments(text):
    """The text with its comments blanked out; every line stays at its number."""

    def blank(match):
        if match.group("comment") is None:
            return match.group(0)
        return "\n" * match.group(0).count("\n") + " "

    return LEXEME.sub(blank, text)


def zone(root, path, rooms):
    """Where a file stands in its library: a room's index, TOP, a client folder's name,
    SEPARATE or UNDECLARED; None in a library without rooms."""
    parts = path.split("/")
    if len(parts) > 2 and parts[1] in CLIENT_FOLDERS:
        return parts[1]
    if parts[0] not in rooms:
        return None
    if len(parts) == 2:
        return TOP
    if parts[1] in rooms[parts[0]]:
        return rooms[parts[0]].index(parts[1])
    if os.path.isfile(os.path.join(root, parts[0], parts[1], "CMakeLists.txt")):
        return SEPARATE
    return UNDECLARED


def resolve(root, source, include, levels):
    """The path from the root of the file an include names, with whether it exists there;
    None for a header from outside the tree. Raises ValueError for a path leaving the root."""
    if include.split("/")[0] in levels:
        path, named = os.path.normpath(include), True
    elif os.path.isabs(include):
        return None
    else:
        path, named = os.path.normpath(os.path.join(os.path.dirname(source), include)), False
    if path == ".." or path.startswith("../"):
        raise ValueError(path)
    exists = os.path.isfile(os.path.join(root, path))
    if path.split("/")[0] not in levels or not (exists or named):
        return None
    return path, exists


def judge(source, target, places, levels, rooms):
    """What is wrong with source including target, or None."""
    (library, here), (other, there) = places[source], places[target]
    if other != library and levels[other] <= levels[library]:
        side = "above" if levels[other] < levels[library] else "beside"
        return "of library %s, %s %s" % (other, side, library)
    if there in CLIENT_FOLDERS and here not in CLIENT_FOLDERS:
        return "of the %s of %s, which library code may not include" % (there, other)
    if other != library or not isinstance(here, int):
        return None
    names = rooms[library]
    if there == TOP:
        return "of the top of %s, above every room" % library
    if isinstance(there, int) and there > here:
        return "of room %s, above room %s of %s" % (names[there], names[here], library)
    return None


def scan(root, levels, unreadable):
    """Every source file of the libraries with its quoted includes: path -> [(line, include)]."""
    files = {}
    for library in levels:
        # os.walk does not follow symlinked folders, so nothing outside the root is read.
        for folder, dirs, names in os.walk(os.path.join(root, library)):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                try:
                    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                        text = strip_comments(f.read())
                except OSError as error:
                    unreadable.append((path, 1, "cannot be read: %s" % error.strerror))
                    continue
                files[path] = [
                    (text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE.finditer(text)
                ]
    return files


def circles(edges):
    """The sets of more than one component that include each other round a circle, each sorted
    (the strongly connected components of Tarjan, walked without recursion)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def enter(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        return node, iter(sorted(edges.get(node, ())))

    for start in sorted(edges):
        if start in index:
            continue
        work = [enter(start)]
        while work:
            node, children = work[-1]
            for child in children:
                if child not in index:
                    work.append(enter(child))
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            else:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    members = []
                    while not members or members[-1] != node:
                        members.append(stack.pop())
                        on_stack.discard(members[-1])
                    if len(members) > 1:
                        found.append(sorted(members))
    return sorted(found)


def report_circles(edges, places, rooms):
    """Prints the circles, marking those that span two rooms or two libraries."""
    found = circles(edges)
    lines, across_libraries, across_rooms = [], 0, 0
    for members in found:
        libraries = sorted({places[m][0] for m in members})
        labels = sorted({rooms[library][z] if isinstance(z, int) else z
                         for library, z in map(places.get, members) if library in rooms})
        note = ""
        if len(libraries) > 1:
            across_libraries += 1
            note = "   (across libraries %s)" % ", ".join(libraries)
        elif len(labels) > 1:
            across_rooms += 1
            note = "   (across rooms %s of %s)" % (", ".join(labels), libraries[0])
        lines.append("  " + " ".join(members) + note)
    print("include circles: %d, %d across rooms, %d across libraries"
          % (len(found), across_rooms, across_libraries))
    for line in lines:
        print(line)


def check(root, levels, rooms):
    """The violations as (path, line, message), the number of includes read, the include graph
    between components and where each file stands: (library, zone)."""
    violations, count, edges, places = [], 0, {}, {}
    files = scan(root, levels, violations)
    for path in files:
        library = path.split("/")[0]
        places[path] = (library, zone(root, path, rooms))
        places[os.path.splitext(path)[0]] = places[path]
        if places[path][1] == UNDECLARED:
            message = "not in a declared room of %s (%s/rooms.txt)" % (library, library)
            violations.append((path, 1, message))
    for path, includes in files.items():
        for line, include in includes:
            count += 1
            try:
                target = resolve(root, path, include, levels)
            except ValueError:
                message = 'includes "%s", which reaches outside the source tree' % include
                violations.append((path, line, message))
                continue
            if target is None:
                continue
            target, exists = target
            if target not in places:
                there = zone(root, target, rooms) if exists else GENERATED
                places[target] = (target.split("/")[0], there)
            problem = judge(path, target, places, levels, rooms)
            if problem:
                named = '"%s"' % include + ("" if include == target else " (%s)" % target)
                violations.append((path, line, "includes %s %s" % (named, problem)))
            if exists:
                edges.setdefault(os.path.splitext(path)[0], set()).add(os.path.splitext(target)[0])
    return sorted(violations), len(files), count, edges, places


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=here, help="the source tree (default: %(default)s)")
    parser.add_argument("--circles", action="store_true", help="also list the include circles")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    try:
        levels, rooms = read_layers(root)
    except DataError as error:
        print("check_layers.py: %s" % error, file=sys.stderr)
        return 2
    violations, files, count, edges, places = check(root, levels, rooms)
    if args.circles:
        report_circles(edges, places, rooms)
    for path, line, message in violations:
        print("%s:%d: %s" % (path, line, message))
    if violations:
        plural = "" if len(violations) == 1 else "s"
        print("include layering: %d violation%s in %d files (%d includes)"
              % (len(violations), plural, files, count))
        return 1
    print("include layering: %d files, %d includes, no violation" % (files, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
