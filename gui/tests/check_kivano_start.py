#!/usr/bin/python3
"""The desktop program started end to end on the X server this script runs under (ctest starts
it through scripts/xvfb-test, so that every start shares one display, as the starts of one
desktop session do), with every
XDG folder in a test folder and a program folder of its own beside the build's installation
files: the first start's folders, logs and settings files, the non-interactive end of a start
with a macro, a model with a Python function, a second start that hands its model file to the
running instance (which comes to the front with it) and ends, a project file that starts an
instance of its own, a first start's layout and assistant, and the factory number's stamp.

Usage: check_kivano_start.py <kivano> <gui_settings_dump> <extfuns.py> <examples> <tmp>
"""
import glob
import os
import shutil
import signal
import subprocess
import sys

import olefile

import kivano_start_support as support
from kivano_start_support import BOUND, Checks, environment, read, start, wait_for

if not os.environ.get("DISPLAY"):
    sys.exit("check_kivano_start.py: no DISPLAY; run it through scripts/xvfb-test")

KIVANO, SETTINGS_DUMP, EXT_MODULE, EXAMPLES, TMP = sys.argv[1:6]
checks = Checks()
check = checks.check
failures = checks.failures


def make_program_folder(root):
    return support.make_program_folder(root, KIVANO, SETTINGS_DUMP)


def finish(process):
    return support.finish(process, checks)


def windows():
    """The names and states (_NET_WM_STATE) of the display's top-level windows."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          timeout=BOUND).stdout
    found = []
    for line in tree.splitlines()[1:]:
        word = line.strip().split(" ")[0]
        if not word.startswith("0x"):
            continue
        props = subprocess.run(["xprop", "-id", word, "WM_NAME", "_NET_WM_STATE"], capture_output=True,
                               text=True, timeout=BOUND).stdout
        found.append(props)
    return found


def factory_number(path):
    with olefile.OleFileIO(path) as ole:
        return ole.openstream(["Config", "factorytrackingnumber.txt"]).read().decode()


root = os.path.join(TMP, "kivano-start-%d" % os.getpid())
shutil.rmtree(root, ignore_errors=True)
os.makedirs(root)
program = make_program_folder(root)
env = environment(root)
data = os.path.join(env["XDG_DATA_HOME"], "Kivano")

# A model with a Python function, loaded by a start-up macro; with -ni the program ends when
# the macro has run.
models = os.path.join(root, "models")
os.makedirs(models)
shutil.copy(EXT_MODULE, os.path.join(models, "extfuns.py"))
with open(os.path.join(models, "py.kiv"), "w") as file:
    file.write("Main = {\n"
               "  KivFunEx PyScale = { KivFloat Return = {0.0, 0.0, 0.0};\n"
               "    KivFunExMonoPy scaled = { ModuleFile = \"extfuns.py\";\n"
               "      ArgList = { KivFloat v = {0.0, 0.0, 0.0}; KivFloat k = 0.0; }; }; };\n"
               "  KivFloat P = PyScale({1.5, -2.0, 0.25}, 3.0);\n"
               "  KivString Install = KIVANO_PATH_INSTALLDIR; KivString Exe = KIVANO_PATH_EXE;\n"
               "};\n")
with open(os.path.join(models, "run.kivmcr"), "w") as file:
    file.write("load \"%s\" -p KIVANO_PATH_PYTHONHOME=/usr\nprint Main.P\nprint Main.Install\nprint Main.Exe\n"
               % os.path.join(models, "py.kiv"))

status, out = finish(start(program, [os.path.join(models, "run.kivmcr"), "-ni"], env))
check(status == 0, "the first start ends with status 0 (%s): %s" % (status, out))
versions = os.listdir(data) if os.path.isdir(data) else []
check(len(versions) == 1, "one version folder in the data folder: %s" % versions)
if versions:
    folder = os.path.join(data, versions[0])
    logs = os.path.join(folder, "logs")
    check(os.path.isfile(os.path.join(logs, "Kivano.full.log")), "the full log")
    check(os.path.isfile(os.path.join(logs, "Kivano.output.log")), "the output log")
    user = os.path.join(folder, "settings.kivproj")
    check(os.path.isfile(user) and factory_number(user) == "8",
          "the factory file copied to the user default")
    sessions = os.listdir(os.path.join(folder, "sessions"))
    check(len(sessions) == 1 and sessions[0].endswith(".kivproj"), "one session file: %s" % sessions)
    full = read(os.path.join(logs, "Kivano.full.log"))
    check("Settings file was not found. It will be recreated using the default settings." in full,
          "the missing settings script is logged")
    check("Main.P = {4.5, -6, 0.75};" in full,
          "the Python function ran in the desktop: " + full[-600:])
    # Without an "InstallDir" setting the program's folder is the installation folder.
    check('Main.Install = "%s";' % os.path.dirname(program) in full, "the installation folder")
    check('Main.Exe = "%s";' % program in full, "the program's path")

# A macro named both as the file argument (in capitals) and by -mc runs once.
shutil.copy(os.path.join(models, "run.kivmcr"), os.path.join(models, "RUN2.KIVMCR"))
twice = os.path.join(models, "RUN2.KIVMCR")
full_log = os.path.join(data, versions[0], "logs", "Kivano.full.log") if versions else ""


def macro_records(args):
    """How often the full log of a start with these arguments records the macro's print."""
    status, out = finish(start(program, args, env))
    check(status == 0, "the start %s ends with status 0 (%s): %s" % (args, status, out))
    return read(full_log).count("Macro command > print Main.P") if versions else 0


once = macro_records([twice, "-ni"])
check(once > 0, "the start-up macro ran")
check(macro_records([twice, "-mc", twice, "-ni"]) == once, "the macro named twice ran once")

# On Qt's offscreen platform the display's OpenGL contexts are there, but the platform composes no
# OpenGL widgets: the program starts without its model and chart views, runs the macro and ends.
offscreen_env = dict(env, QT_QPA_PLATFORM="offscreen")
status, out = finish(start(program, [twice, "-ni"], offscreen_env))
check(status == 0, "the start on the offscreen platform ends with status 0 (%s): %s" % (status, out[-2000:]))
check("QOpenGLWidget is not supported" not in out, "no OpenGL widget on the offscreen platform: " + out[-600:])
# Each start writes its own full log.
check(not versions or read(full_log).count("Macro command > print Main.P") == once,
      "the macro ran on the offscreen platform")

# A start with the pendulum's main file: the main window maximised with the file in the editor
# (its title names it). A running instance takes the model file of a second start; the second
# ends at once, without a window.
with open(os.path.join(models, "other.kiv"), "w") as file:
    file.write("Main = {};\n")
pendulum = os.path.join(EXAMPLES, "pendulum", "pendulum.kiv")
first = start(program, [pendulum], env)
sockets = os.path.join(env["XDG_RUNTIME_DIR"], "kivano")
check(wait_for(lambda: os.path.isdir(sockets) and os.path.exists(os.path.join(sockets, "ZRT_%d" % first.pid))),
      "the first instance's socket")


def main_window_shown():
    return any(pendulum in props and "_NET_WM_STATE_MAXIMIZED_HORZ, _NET_WM_STATE_MAXIMIZED_VERT" in props
               for props in windows())


check(wait_for(lambda: os.path.exists(os.path.join(sockets, "service-%d" % first.pid))),
      "the local service started last")
check(wait_for(main_window_shown), "the main window maximised with the model file: %s" % windows())
# The main file of a first start is offered before any load, so it is loaded.
check(not versions or wait_for(lambda: 'Loading  Main  :  "%s"' % pendulum in read(full_log)),
      "the command line's main file loaded")

# Another program's window above the main window: the forwarded file brings the instance to the
# front (xwininfo lists the display's windows from the top down).
cover = subprocess.Popen(["xmessage", "-title", "Cover window", "covering the desktop"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def depth(name):
    """How many windows lie above the first one whose properties hold `name` (None: none has)."""
    for place, props in enumerate(windows()):
        if name in props:
            return place
    return None


def above(upper, lower):
    upper_depth, lower_depth = depth(upper), depth(lower)
    return upper_depth is not None and lower_depth is not None and upper_depth < lower_depth


check(wait_for(lambda: above("Cover window", pendulum)),
      "a window above the main window: %s" % windows())
other = os.path.join(models, "other.kiv")
status, out = finish(start(program, [other], env))
check(status == 0, "the second start ends with status 0 (%s): %s" % (status, out))
check(first.poll() is None, "the first instance runs on")
check(sum("Kivano" in props for props in windows()) == 1, "the second start made no window: %s" % windows())
check(wait_for(lambda: above(other, "Cover window")),
      "the first instance opened other.kiv and came to the front: %s" % windows())
cover.kill()
cover.wait()

# A project file is not handed over: it starts an instance of its own, with its own socket and
# main window.
project = os.path.join(models, "x.kivproj")
if versions:
    shutil.copy(os.path.join(data, versions[0], "settings.kivproj"), project)
own = start(program, [project], env)
check(wait_for(lambda: os.path.exists(os.path.join(sockets, "ZRT_%d" % own.pid))),
      "the project file's instance has a socket of its own")
check(wait_for(lambda: sum("_NET_WM_STATE_MAXIMIZED_HORZ" in props and "Kivano" in props
                           for props in windows()) == 2),
      "the project file's instance shows a main window of its own: %s" % windows())
check(own.poll() is None and first.poll() is None, "both instances run")
for process in (own, first):
    os.killpg(process.pid, signal.SIGTERM)
    finish(process)

# A first start in a home of its own, without arguments: the main window maximised in the
# standard layout, and the assistant on its start page.
fresh_root = os.path.join(root, "fresh")
os.makedirs(fresh_root)
fresh_env = environment(fresh_root)
fresh = start(program, [], fresh_env)


def assistant_over_main_window():
    shown = windows()
    return (any('WM_NAME(STRING) = "Kivano Assistant"' in props for props in shown)
            and any("Kivano" in props and "_NET_WM_STATE_MAXIMIZED_VERT" in props for props in shown))


check(wait_for(assistant_over_main_window), "the first start shows the assistant: %s" % windows())
fresh_sessions = glob.glob(os.path.join(fresh_env["XDG_DATA_HOME"], "Kivano", "*", "sessions", "*.kivproj"))
check(len(fresh_sessions) == 1, "the first start's session file: %s" % fresh_sessions)
if fresh_sessions:
    with olefile.OleFileIO(fresh_sessions[0]) as ole:
        layout = ole.openstream(["ZRT_UI", "LayoutSetting", "activelayoutname.txt"]).read().decode()
    check(layout == "L1", "the first start opens in layout L1, not %s" % layout)
os.killpg(fresh.pid, signal.SIGTERM)
finish(fresh)

# --factory-number 9 stamps the user default file and says so in a box.
stamping = start(program, ["--factory-number", "9"], fresh_env)
check(wait_for(lambda: any('WM_NAME(STRING) = "Factory Number written"' in props for props in windows())),
      "the factory number's box: %s" % windows())
fresh_user = glob.glob(os.path.join(fresh_env["XDG_DATA_HOME"], "Kivano", "*", "settings.kivproj"))
check(len(fresh_user) == 1 and factory_number(fresh_user[0]) == "9",
      "the user default file carries factory number 9")
os.killpg(stamping.pid, signal.SIGTERM)
finish(stamping)

shutil.rmtree(root, ignore_errors=True)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
