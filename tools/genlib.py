"""What Kivano's code generators share: C++ string literals and writing their outputs.

The generators run with the tools folder first on the module path (CMake and the tests start
them as scripts from it), so `from genlib import ...` finds this module.
"""

import os


def cpp_string(text):
    """A C++ narrow literal holding the UTF-8 bytes of text; octal escapes cannot run on."""
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '\\"':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def write_if_changed(path, text):
    """Leaves an unchanged output untouched so that nothing recompiles for nothing."""
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
