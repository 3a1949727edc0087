#!/usr/bin/env python3
"""Checks that the file-local names of a test program's files are unique within the program.

The test programs are compiled in batches: several test files form one unit (cmake/Kivano.cmake,
KIVANO_TEST_BATCH). Two files of one program that both define a helper `Vec` in their anonymous
namespaces then define it twice in one unit, and two helpers of one name with different parameters
become overloads of each other, so that a call may quietly reach the other file's helper. Which
files share a unit depends on the file list, so every name that a test file declares at namespace
scope (its anonymous namespace, named namespaces inside it, and the file's global scope: types,
aliases, functions, variables, macros) must be declared by no other file of its program.

A program is a library's tests/*.cpp with tests/<room>/*.cpp for each room of the library's
rooms.txt, or the library's tests/gl/*.cpp, as the build takes them. A file's 'using namespace X;'
and 'using X::Name;' outside named namespaces reach the files after it too: the names they bring
in must not be names of other files either. The check knows the names of the test files and of
the test support headers (every .h under a library's tests/); a library's own namespaces that a
test file opens (using namespace ZEP;) it does not read, and a clash with one of those shows as a
compile error. Usage:
check_test_names.py [source-root]. Exits 1 naming each name and its files when one is shared.
"""
import os
import re
import sys
from collections import defaultdict

IDENT = re.compile(r"[A-Za-z_]\w*")
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\d[\w.']*|\S")
DECL_KEYWORDS = {"struct", "class", "union", "enum"}
SKIPPED_WORDS = {"static", "inline", "constexpr", "const", "extern", "thread_local", "consteval",
                 "constinit", "volatile", "mutable", "typename", "unsigned", "signed", "long",
                 "short", "auto", "virtual", "explicit", "friend", "noexcept", "override", "final"}


def strip_code(text):
    """The text with comments, string and character literals blanked (newlines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # a digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def macros_of(code):
    names = set()
    undefined = set()
    for m in re.finditer(r"^[ \t]*#[ \t]*(define|undef)[ \t]+([A-Za-z_]\w*)", code, re.M):
        (names if m.group(1) == "define" else undefined).add(m.group(2))
    # A macro the file removes again before it ends stays inside the file.
    return names - undefined


def declared_name(tokens):
    """The name a namespace-scope declaration (its tokens up to ';' or '{') declares, or None."""
    t = list(tokens)
    # Leading attributes and template heads.
    while t:
        if t[0] == "[" and len(t) > 1 and t[1] == "[":
            depth = 0
            for k, tok in enumerate(t):
                depth += tok == "["
                depth -= tok == "]"
                if depth == 0:
                    t = t[k + 1:]
                    break
            else:
                return None
        elif t[0] == "template" and len(t) > 1 and t[1] == "<":
            depth = 0
            for k in range(1, len(t)):
                depth += t[k] == "<"
                depth -= t[k] == ">"
                if depth == 0:
                    t = t[k + 1:]
                    break
            else:
                return None
        else:
            break
    if not t:
        return None
    if t[0] in ("using",):
        if len(t) > 2 and t[1] != "namespace" and t[2] == "=":
            return t[1]
        return None
    if t[0] in ("typedef",):
        names = [x for x in t if IDENT.fullmatch(x)]
        return names[-1] if names else None
    # A declaration of something defined elsewhere (extern char** environ;) may stand in any
    # number of files.
    if t[0] in ("static_assert", "namespace", "extern"):
        return None
    # gtest's and our own macros at namespace scope (TEST, TEST_F, INSTANTIATE_TEST_SUITE_P...).
    if re.fullmatch(r"[A-Z][A-Z0-9_]*", t[0]) and len(t) > 1 and t[1] == "(":
        return None
    k = 0
    while k < len(t) and t[k] in SKIPPED_WORDS:
        k += 1
    if k < len(t) and t[k] in DECL_KEYWORDS:
        k += 1
        if k < len(t) and t[k] in ("class", "struct"):
            k += 1
        while k < len(t) and t[k] == "[":
            k += 1
        # A type defined here: struct Name {...}, struct Name : Base {...}; a variable of an
        # unnamed type or a declaration of a variable of a named one: struct Name var;
        if k < len(t) and IDENT.fullmatch(t[k]):
            rest = t[k + 1:]
            if not rest or rest[0] in ("{", ":", "final", ";"):
                return t[k]
            t = t[k:]
            k = 0
        else:
            return None
    # A function or a variable: the identifier before the first top-level '(' , '=', '{', '[' or
    # the end; 'operator' names take their symbol.
    depth = 0
    last = None
    qualified = False
    for j in range(k, len(t)):
        tok = t[j]
        if tok == "<":
            depth += 1
        elif tok == ">" and depth:
            depth -= 1
        elif depth == 0:
            if tok == "operator":
                # Operators of a file's own types (operator<< for its table's rows) are overloads
                # that no other file's call can reach; two of the same types fail to compile.
                return None
            if tok in ("(", "=", "{", "[", ";", ","):
                # A qualified name (Fixture::Helper) defines a member of something declared
                # elsewhere.
                return None if qualified else last
            if IDENT.fullmatch(tok):
                last = tok
                qualified = j > 0 and t[j - 1] == "::"
    return None if qualified else last


def names_of(code, directives=None, imports=None):
    """The names the file declares at namespace scope, outside functions and classes; the
    namespaces it opens to everything after it (using namespace at namespace scope) go into
    `directives`, the names it brings in from a namespace (using other::Name;) into `imports`."""
    tokens = TOKEN.findall(re.sub(r"^[ \t]*#.*?(?<!\\)$", " ", code, flags=re.M | re.S))
    names = set()
    scopes = []  # prefixes of the namespaces open ("" for the anonymous one)
    statement = []
    i = 0
    while i < len(tokens):
        tok = tokens[i]
        if tok == "namespace" and not statement:
            j = i + 1
            parts = []
            while j < len(tokens) and (IDENT.fullmatch(tokens[j]) or tokens[j] == "::" or tokens[j] == "inline"):
                if IDENT.fullmatch(tokens[j]) and tokens[j] != "inline":
                    parts.append(tokens[j])
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                scopes.append("::".join(parts))
                i = j + 1
                continue
            # namespace alias or using: an ordinary statement
        if tok == "}" and not statement and scopes:
            scopes.pop()
            i += 1
            continue
        if (not statement and re.fullmatch(r"[A-Z][A-Z0-9_]*", tok) and i + 1 < len(tokens)
                and tokens[i + 1] == "("):
            # A macro call at namespace scope that needs no ';' (KIV_DEFINE_TEST_CLASS(...)) ends
            # at its ')' unless a body or a ';' follows.
            depth = 0
            j = i + 1
            while j < len(tokens):
                depth += tokens[j] == "("
                depth -= tokens[j] == ")"
                j += 1
                if depth == 0:
                    break
            if j >= len(tokens) or tokens[j] not in ("{", ";"):
                i = j
                continue
        if tok == "{" or tok == ";":
            statement.append(tok)
            if directives is not None and statement[:2] == ["using", "namespace"] and tok == ";":
                # Only a directive outside named namespaces reaches the files after this one.
                if all(not s for s in scopes):
                    directives.add("".join(statement[2:-1]).lstrip(":"))
            elif (imports is not None and statement[0] == "using" and tok == ";" and "=" not in statement
                  and "::" in statement and all(not s for s in scopes)):
                imports.add("".join(statement[1:-1]).lstrip(":"))
            name = declared_name(statement)
            if name:
                prefix = "::".join(s for s in scopes if s)
                names.add(prefix + "::" + name if prefix else name)
            if tok == "{":
                # Skip the body (a function's, a class's or an initialiser's), then what follows
                # it up to the statement's end (a class's variables, an initialiser's ';').
                depth = 1
                i += 1
                while i < len(tokens) and depth:
                    depth += tokens[i] == "{"
                    depth -= tokens[i] == "}"
                    i += 1
                if i < len(tokens) and tokens[i] in (";", ",", ")"):
                    while i < len(tokens) and tokens[i] != ";" and tokens[i] != "{" and tokens[i] != "}":
                        i += 1
                    if i < len(tokens) and tokens[i] == ";":
                        i += 1
                statement = []
                continue
            statement = []
            i += 1
            continue
        statement.append(tok)
        i += 1
    return names


def programs(root):
    """Test program name -> (its .cpp files as cmake/Kivano.cmake globs them, the test support
    headers of its library: every .h under the library's tests/)."""
    result = {}
    for lib in sorted(os.listdir(root)):
        tests = os.path.join(root, lib, "tests")
        if not os.path.isdir(tests) or not os.path.isfile(os.path.join(root, lib, "CMakeLists.txt")):
            continue
        headers = sorted(os.path.join(folder, name) for folder, _, names in os.walk(tests)
                         for name in names if name.endswith(".h"))
        rooms = []
        rooms_file = os.path.join(root, lib, "rooms.txt")
        if os.path.isfile(rooms_file):
            for line in open(rooms_file, encoding="utf-8"):
                line = line.strip()
                if line and not line.startswith("#"):
                    rooms.append(line)
        folders = [tests] + [os.path.join(tests, room) for room in rooms]
        files = [os.path.join(f, name) for f in folders if os.path.isdir(f)
                 for name in sorted(os.listdir(f)) if name.endswith(".cpp")]
        if files:
            result[lib + "_tests"] = (files, headers)
        gl = os.path.join(tests, "gl")
        if os.path.isdir(gl):
            files = [os.path.join(gl, n) for n in sorted(os.listdir(gl)) if n.endswith(".cpp")]
            if files:
                result[lib + "_gl_tests"] = (files, headers)
    return result


def read_code(path):
    return strip_code(open(path, encoding="utf-8", errors="replace").read())


def shared_names(files, headers=(), root="/"):
    """Problem -> the files it involves: names declared by more than one of the files; names of
    one file that a namespace another file opens to the files after it (using namespace, at
    namespace scope) also declares, in a support header or a test file; names of one file that
    another brings in from a namespace (using other::Name;)."""
    where = defaultdict(list)
    directives = defaultdict(list)  # namespace -> the files opening it
    imports = defaultdict(list)  # other::Name -> the files bringing it in
    for path in files:
        code = read_code(path)
        opened = set()
        brought = set()
        for name in names_of(code, opened, brought):
            where[name].append(path)
        for name in brought:
            imports[name].append(path)
        for name in macros_of(code):
            where["#" + name].append(path)
        for namespace in opened:
            directives[namespace].append(path)
    problems = {"'%s' is declared by %d test files" % (name, len(paths)): paths
                for name, paths in where.items() if len(paths) > 1}
    in_namespace = defaultdict(set)  # namespace -> names declared in it
    for path in headers:
        for name in names_of(read_code(path)):
            if "::" in name:
                namespace, _, plain = name.rpartition("::")
                in_namespace[namespace].add(plain)
    for name in where:
        if "::" in name:
            namespace, _, plain = name.rpartition("::")
            in_namespace[namespace].add(plain)
    for namespace, openers in sorted(directives.items()):
        for plain in sorted(in_namespace.get(namespace, ())):
            for path in where.get(plain, []):
                first = sorted(set(openers))[0]
                others = len(set(openers)) - 1
                key = "'%s' is also %s::%s, which 'using namespace %s' brings into every file after %s%s" % (
                    plain, namespace, plain, namespace, os.path.relpath(first, root),
                    " (and %d more files)" % others if others else "")
                problems.setdefault(key, []).append(path)
    for qualified, importers in sorted(imports.items()):
        plain = qualified.rpartition("::")[2]
        for path in where.get(plain, []):
            if path in importers:
                continue
            first = sorted(set(importers))[0]
            others = len(set(importers)) - 1
            key = "'%s' is also %s, which 'using %s;' brings into every file after %s%s" % (
                plain, qualified, qualified, os.path.relpath(first, root),
                " (and %d more files)" % others if others else "")
            problems.setdefault(key, []).append(path)
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    failed = False
    for program, (files, headers) in programs(root).items():
        for problem, paths in sorted(shared_names(files, headers, root).items()):
            failed = True
            rel = ", ".join(os.path.relpath(p, root) for p in paths)
            print(f"{program}: {problem}: {rel}")
    if failed:
        print("Test files are compiled together in batches: give each file's own helpers names "
              "no other test file of its program uses.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
