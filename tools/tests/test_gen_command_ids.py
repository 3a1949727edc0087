"""Tests of tools/gen_command_ids.py: the named ids it writes from the command table and the
tables it refuses; and the desktop's own table passes."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
SCRIPT = os.path.join(TOOLS, "gen_command_ids.py")
TABLE = os.path.join(ROOT, "gui", "data", "commands.json")
sys.path.insert(0, TOOLS)

import gen_command_ids  # noqa: E402


def table(**changes):
    data = {
        "commands": [
            {"id": 57603, "name": "FileSave", "menu": "&File", "text": "&Save"},
            {"id": 0, "menu": "&File"},
            {"id": 32876, "name": "Layouts", "menu": "", "text": "Layouts\tF2"},
        ],
        "paneCommands": [{"id": 1602, "name": "OperationBarExecute", "text": "Execute"}],
        "layoutMenu": [{"id": 32876, "text": "Standard"}],
        "toolbars": {"127": [57603, 0, 32876]},
    }
    data.update(changes)
    return data


class GeneratorTest(unittest.TestCase):
    def test_every_named_command_becomes_one_constant_in_the_order_of_the_table(self):
        text = gen_command_ids.header(gen_command_ids.load(table()))
        self.assertIn("namespace CommandId {", text)
        constants = [line for line in text.splitlines() if line.startswith("inline constexpr int ")]
        self.assertEqual(constants, [
            "inline constexpr int FileSave = 57603; // Save",
            "inline constexpr int Layouts = 32876; // Layouts F2",
            "inline constexpr int OperationBarExecute = 1602; // Execute",
        ])

    def test_a_table_with_a_missing_a_bad_or_a_doubled_name_or_id_fails_the_build(self):
        save = {"id": 57603, "name": "FileSave", "text": "&Save"}
        cases = {
            "no name": table(commands=[{"id": 57603, "text": "&Save"}]),
            "not an identifier": table(commands=[{"id": 57603, "name": "File Save", "text": "&Save"}]),
            "a named separator": table(commands=[save, {"id": 0, "name": "Gap"}]),
            "a name twice": table(paneCommands=[{"id": 1602, "name": "FileSave", "text": "Execute"}]),
            "an id twice": table(paneCommands=[{"id": 57603, "name": "OperationBarExecute"}]),
            "an unnamed button": table(toolbars={"127": [57603, 4710]}),
            "an unnamed layout": table(layoutMenu=[{"id": 32878, "text": "Standard"}]),
        }
        for name, data in cases.items():
            with self.subTest(name), self.assertRaises(SystemExit):
                gen_command_ids.load(data)

    def test_the_desktops_table_names_every_command_once(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, SCRIPT, "--data", TABLE, "--out", out], check=True)
            with open(os.path.join(out, "CommandIds.h"), encoding="utf-8") as f:
                text = f.read()
        with open(TABLE, encoding="utf-8") as f:
            data = json.load(f)
        for entry in data["commands"] + data["paneCommands"]:
            if entry["id"] != 0:
                self.assertIn("inline constexpr int %s = %d;" % (entry["name"], entry["id"]), text)


if __name__ == "__main__":
    unittest.main()
