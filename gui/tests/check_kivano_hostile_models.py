#!/usr/bin/python3
"""Model files that would hold the desktop program for ever, started end to end on the X server
this script runs under (ctest starts it through scripts/xvfb-test), with every XDG folder, HOME
and TMPDIR in the test's folder:

  1. A model whose includes multiply (31 files, each including the next twice): the main window
     closes, the program ends within seconds and takes its single-instance socket and service file
     with it, and a later start opens a window of its own instead of handing its file over. The
     same with a project whose main file is that model.
  2. A named pipe given as the model file: the window does not wait for a writer; the file is
     refused in a box, and the start ends once the box is answered.

Usage: check_kivano_hostile_models.py --kivano EXE --tmp DIR
Ends with the line "N passed, N failed".
"""
import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kivano_test_support as support  # noqa: E402
from kivano_test_support import check  # noqa: E402

END_BOUND = 15  # seconds from closing the window to the end of the process


class Kivano:
    """One start of the program with the test's environment; its output in a file. A start still
    running when the test ends is killed there."""

    started = []

    def __init__(self, exe, arguments, environment, folder, name):
        self.output = os.path.join(folder, name + ".out")
        self.environment = environment
        with open(self.output, "w") as out:
            self.process = subprocess.Popen([exe] + arguments, env=environment, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = self.process.pid
        Kivano.started.append(self)

    def socket_and_service_file(self):
        folder = os.path.join(self.environment["XDG_RUNTIME_DIR"], "kivano")
        return [path for path in (os.path.join(folder, "ZRT_%d" % self.pid), support.service_file_of(
            self.environment, self.pid)) if os.path.exists(path)]

    def ended_within(self, seconds):
        try:
            self.process.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    @classmethod
    def kill_all(cls):
        for kivano in cls.started:
            if kivano.process.poll() is None:
                os.killpg(kivano.pid, signal.SIGKILL)
                kivano.process.wait()


# Windows come and go while the test looks at them (a box that closes): an X error about a window
# that is gone is no failure of the test.
_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


def x11():
    x = support.X11()
    x.x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x.x.XSetErrorHandler(ctypes.cast(_IGNORE_X_ERRORS, ctypes.c_void_p))
    return x


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main_window(x, kivano):
    """The program's main window once it is on the screen (None when none came)."""
    found = []

    def shown():
        found[:] = [window for window, name in x.windows_of(kivano.pid) if "Kivano" in name]
        return bool(found) or kivano.process.poll() is not None

    support.wait_for(shown)
    return found[0] if found else None


def closes_and_ends(x, kivano, what):
    """Closes the main window as the window manager's close button does; whether the process then
    ended within END_BOUND seconds and left neither socket nor service file."""
    window = main_window(x, kivano)
    if not check(window is not None, "%s: the main window came" % what):
        return False
    # Standing: the single-instance socket is there while the program runs.
    check(support.wait_for(lambda: kivano.socket_and_service_file() != []),
          "%s: the program's socket stands while it runs" % what)
    x.close_window(window)
    ended = check(kivano.ended_within(END_BOUND),
                  "%s: the program ended within %d s of closing its window" % (what, END_BOUND))
    check(kivano.socket_and_service_file() == [],
          "%s: no socket or service file left behind: %s" % (what, kivano.socket_and_service_file()))
    return ended


def multiplying_includes(args, root):
    """1: the model whose includes multiply, started from its file and from a project."""
    environment = support.private_environment(os.path.join(root, "home"))
    models = os.path.join(root, "models")
    os.makedirs(models)
    write(os.path.join(models, "never.kiv"), "Main = {\n#include \"n1.kiv\"\n#include \"n1.kiv\"\n};\n")
    for level in range(1, 31):
        write(os.path.join(models, "n%d.kiv" % level), "#include \"n%d.kiv\"\n#include \"n%d.kiv\"\n"
              % (level + 1, level + 1))
    write(os.path.join(models, "n31.kiv"), "// the last file includes nothing\n")
    write(os.path.join(models, "ok.kiv"), "Main = {\n  KivVar X = 1;\n};\n")
    x = x11()
    try:
        never = Kivano(args.kivano, [os.path.join(models, "never.kiv")], environment, root, "never")
        closes_and_ends(x, never, "never.kiv")
        # A later start is a first instance again: its own window, not a hand-over to an orphan.
        ok = Kivano(args.kivano, [os.path.join(models, "ok.kiv")], environment, root, "ok")
        check(main_window(x, ok) is not None and ok.process.poll() is None,
              "a later start opened a window of its own")
        closes_and_ends(x, ok, "ok.kiv")

        # A project whose main file is the model.
        project = os.path.join(models, "never.kivproj")
        subprocess.run([args.settings_dump, project, os.path.join(models, "never.kiv")], check=True,
                       timeout=support.BOUND)
        from_project = Kivano(args.kivano, [project], environment, root, "project")
        closes_and_ends(x, from_project, "never.kivproj")
    finally:
        x.close()


def named_pipe(args, root):
    """2: a named pipe as the model file."""
    environment = support.private_environment(os.path.join(root, "pipe-home"))
    fifo = os.path.join(root, "fifo.kiv")
    os.mkfifo(fifo)
    # A reader that waits on the pipe is let go after a while, so that a failure ends.
    stop = threading.Event()
    released = threading.Event()

    def release():
        if stop.wait(3 * END_BOUND):
            return
        while not stop.wait(0.05):
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                released.set()
                return
            except OSError:
                pass

    threading.Thread(target=release, daemon=True).start()
    x = x11()
    try:
        kivano = Kivano(args.kivano, [fifo], environment, root, "fifo")
        # The refusal comes in a box over the main window: the window did not wait for the pipe.
        boxes = []

        def box_shown():
            shown = x.windows_of(kivano.pid)
            boxes[:] = [window for window, name in shown if x.property(window, "WM_TRANSIENT_FOR")]
            return (len(shown) >= 2 and bool(boxes)) or kivano.process.poll() is not None

        check(support.wait_for(box_shown, bound=2 * END_BOUND) and boxes,
              "the pipe is refused in a box over the main window: %s" % x.windows_of(kivano.pid))
        check(not released.is_set(), "the program did not wait for a writer of the pipe")
        if boxes:
            # The command line's file that cannot be opened ends the start once the box is answered.
            x.set_focus(boxes[0])
            x.tap(support.KEY_RETURN)
            check(kivano.ended_within(END_BOUND), "the program ended once the box was answered")
            check(kivano.socket_and_service_file() == [],
                  "no socket or service file left behind: %s" % kivano.socket_and_service_file())
    finally:
        stop.set()
        x.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kivano", required=True)
    parser.add_argument("--settings-dump", required=True)
    parser.add_argument("--tmp", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("check_kivano_hostile_models.py: no DISPLAY; run it through scripts/xvfb-test")
    root = os.path.join(os.path.abspath(args.tmp), "kivano-hostile-%d" % os.getpid())
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    try:
        multiplying_includes(args, root)
        named_pipe(args, root)
    finally:
        Kivano.kill_all()
    status = support.summary()
    if status == 0:
        shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
