#!/usr/bin/python3
"""Unattended starts of the desktop program (-ni) over damaged and crowded settings: a user
default damaged in several ways is kept aside and replaced by the factory default without a box
that waits, a damaged settings script is kept aside before the end writes a new one, the session
files of earlier runs are pruned, and the full log holds each engine line once.

Usage: check_kivano_settings_damage.py <kivano> <gui_settings_dump> <tmp>
"""
import glob
import os
import random
import shutil
import sys

import olefile

from kivano_start_support import Checks, environment, finish, make_program_folder, read, start

if not os.environ.get("DISPLAY"):
    sys.exit("check_kivano_settings_damage.py: no DISPLAY; run it through scripts/xvfb-test")

KIVANO, SETTINGS_DUMP, TMP = (os.path.abspath(arg) for arg in sys.argv[1:4])
checks = Checks()
check = checks.check


def factory_number(path):
    """The settings file's factory tracking number, or None when it cannot be read."""
    try:
        with olefile.OleFileIO(path) as ole:
            return ole.openstream(["Config", "factorytrackingnumber.txt"]).read().decode()
    except OSError:
        return None


root = os.path.join(TMP, "kivano-settings-damage-%d" % os.getpid())
shutil.rmtree(root, ignore_errors=True)
os.makedirs(root)
program = make_program_folder(root, KIVANO, SETTINGS_DUMP)
env = environment(root)
data = os.path.join(env["XDG_DATA_HOME"], "Kivano")

models = os.path.join(root, "models")
os.makedirs(models)
with open(os.path.join(models, "m.kiv"), "w") as file:
    file.write("Main = {\n  KivFloat P = {1.5, -6.0};\n};\n")
macro = os.path.join(models, "run.kivmcr")
with open(macro, "w") as file:
    file.write("load \"%s\"\nprint Main.P\n" % os.path.join(models, "m.kiv"))


def run(label):
    status, out = finish(start(program, [macro, "-ni"], env), checks)
    check(status == 0, "%s: the start ends with status 0 (%s): %s" % (label, status, out[-2000:]))
    return out


run("the first start")
versions = os.listdir(data) if os.path.isdir(data) else []
if not check(len(versions) == 1, "one version folder in the data folder: %s" % versions):
    sys.exit(1)
folder = os.path.join(data, versions[0])
user = os.path.join(folder, "settings.kivproj")
sessions = os.path.join(folder, "sessions")
full_log = os.path.join(folder, "logs", "Kivano.full.log")
check(os.path.isfile(user) and factory_number(user) == "8", "the factory file copied to the user default")

# Each line the engine prints stands once in the full log.
full = read(full_log)
check(full.count("Main.P = {") == 1, "the printed value once in the full log:\n" + full[-3000:])
check(full.count("Macro command > print Main.P") == 1, "the macro's command once in the full log")

# A damaged user default: the unattended start ends, says which file is damaged, keeps it aside
# and goes on with the factory default, which then serves the next start without a word.
with open(user, "rb") as file:
    pristine = file.read()
rng = random.Random(1273)
flipped = bytearray(pristine)
for i in range(8):
    flipped[i] ^= 1 << (i % 8)
damages = [
    ("cut to 1,000 bytes", pristine[:1000]),
    ("cut in half", pristine[:len(pristine) // 2]),
    ("empty", b""),
    ("random bytes", bytes(rng.randrange(256) for _ in range(len(pristine)))),
    ("8 MiB of zeros", bytes(8 << 20)),
    ("bit flips in the signature", bytes(flipped)),
]
for name, damaged in damages:
    for old in glob.glob(user + ".damaged-*"):
        os.remove(old)
    with open(user, "wb") as file:
        file.write(damaged)
    out = run(name)
    check("The settings file '%s' is damaged" % user in out,
          "%s: the message names the damaged user default: %s" % (name, out[-2000:]))
    check(not any("sessions" in line and "cannot be read" in line for line in out.splitlines()),
          "%s: no message blames the session file: %s" % (name, out[-2000:]))
    kept = glob.glob(user + ".damaged-*")
    check(len(kept) == 1, "%s: the damaged file kept once: %s" % (name, kept))
    if kept:
        with open(kept[0], "rb") as file:
            check(file.read() == damaged, "%s: the kept file holds the damaged bytes" % name)
    check(os.path.isfile(user) and factory_number(user) == "8",
          "%s: the factory default in the user default's place" % name)
    again = run(name + ", the start after")
    check("damaged" not in again, "%s: the next start says nothing: %s" % (name, again[-2000:]))
for old in glob.glob(user + ".damaged-*"):
    os.remove(old)

# A damaged settings script: kept aside before the end of the run writes the defaults anew.
scripts = glob.glob(os.path.join(data, "**", "Settings.kivst"), recursive=True)
if check(len(scripts) == 1, "one settings script: %s" % scripts):
    script = scripts[0]
    pristine_script = read(script)
    with open(script, "rb") as file:
        cut = file.read()[:1000]
    with open(script, "wb") as file:
        file.write(cut)
    out = run("a damaged settings script")
    kept = glob.glob(script + ".damaged-*")
    check(len(kept) == 1, "the damaged script kept: %s" % kept)
    if kept:
        with open(kept[0], "rb") as file:
            check(file.read() == cut, "the kept script holds the damaged bytes")
        check(kept[0] in out, "the message names where the damaged script was kept: " + out[-2000:])
    check(read(script) == pristine_script, "the default settings written anew at the end")

# The session files of earlier runs: the newest ten stay, older ones go.
old_sessions = []
for i in range(15):
    path = os.path.join(sessions, "old-%02d.kivproj" % i)
    shutil.copy(user, path)
    os.utime(path, (1_600_000_000 + i, 1_600_000_000 + i))
    old_sessions.append(path)
before = sorted(glob.glob(os.path.join(sessions, "*.kivproj")), key=os.path.getmtime, reverse=True)
run("old session files")
after = glob.glob(os.path.join(sessions, "*.kivproj"))
check(len(after) == 11, "ten earlier session files and this run's: %d" % len(after))
check(all(os.path.exists(path) for path in before[:10]), "the newest ten earlier session files stay")
check(not any(os.path.exists(path) for path in old_sessions[:5]), "the oldest session files are gone")

shutil.rmtree(root, ignore_errors=True)
if checks.failures:
    print("%d checks failed" % len(checks.failures))
    sys.exit(1)
print("all checks passed")
