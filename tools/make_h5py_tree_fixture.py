#!/usr/bin/python3
"""Writes a small data file in Kivano's tree layout with h5py, as another program would.

The file is committed under KivStd/tests/data; the tests check that Kivano loads it. Run again
only to change the fixture:

    /usr/bin/python3 tools/make_h5py_tree_fixture.py KivStd/tests/data/h5py_tree.kivdata.h5
"""
import sys

import h5py
import numpy as np


def text_attribute(obj, name, text):
    """A scalar ASCII attribute of exactly the text's length, null-terminated padding."""
    data = text.encode("ascii")
    type_id = h5py.h5t.C_S1.copy()
    type_id.set_size(len(data))
    type_id.set_strpad(h5py.h5t.STR_NULLTERM)
    type_id.set_cset(h5py.h5t.CSET_ASCII)
    attribute = h5py.h5a.create(obj.id, name.encode("ascii"), type_id, h5py.h5s.create(h5py.h5s.SCALAR))
    attribute.write(np.array(data, dtype="S%d" % len(data)), mtype=type_id)


def describe(obj, name, complete_name, class_name):
    text_attribute(obj, "Name", name)
    text_attribute(obj, "CompleteName", complete_name)
    text_attribute(obj, "ClassName", class_name)


def dataset(group, name, data, class_name, root):
    ds = group.create_dataset(name, data=data)
    describe(ds, name, root + "." + name, class_name)
    return ds


def main(path):
    root = "Main.Study.Output"
    with h5py.File(path, "w") as f:
        top = f.create_group("Output")
        text_attribute(top, "FileType", "Tree")
        describe(top, "Output", root, "KivOutputFolder")
        abscissa = top.create_group("Abscissa")
        describe(abscissa, "Abscissa", root + ".Abscissa", "KivAbscissaFolder")
        dataset(abscissa, "t", np.arange(4, dtype="<f8") * 0.25, "KivOutputFloat", root + ".Abscissa")
        dataset(abscissa, "StateCountData", np.ones(4, dtype="<i4"), "KivInt", root + ".Abscissa")
        model = top.create_group("Model")
        describe(model, "Model", root + ".Model", "KivFolder")
        force = (np.arange(12, dtype="<f8") + 0.5).reshape(4, 3)
        dataset(model, "force", force, "KivOutputFloat", root + ".Model")
        # numpy's default integers (64 bits) and single-precision floats, as scripts often write.
        dataset(model, "count", np.arange(3), "KivInt", root + ".Model")
        dataset(model, "ratio", np.array([0.5, 0.25], dtype="<f4"), "KivFloat", root + ".Model")
        dataset(top, "gain", np.float64(1.5), "KivFloatVar", root)


if __name__ == "__main__":
    main(sys.argv[1])
