#!/usr/bin/python3
"""GUI plug-ins of a model started by the desktop program end to end, on the X server this script
runs under (ctest starts it through scripts/xvfb-test), with every XDG folder, HOME and TMPDIR in
the test's folder and PATH the system's (its python3 runs the plug-ins). The plug-in is
data/echo_plugin.py, a real python3 process that connects back through the local service.

  1. A start-up macro, the program ending when it has run (-ni): a plug-in that reads its
     properties and Main.X through the service with the token from its environment; the default
     command's output; "Start Plug-in" with "true", "FALSE", "no" and no argument.
  2. A plug-in that sleeps: loading another model from the service is refused while it runs and
     its window comes to the front; closing the main window ends it with the program.
  3. SIGTERM ends the program and its plug-in.
  4. A plug-in that a macro started and that fails at once: the "Plugin Error" box, then a
     second start with Python's -i.
  5. SIGKILL: the plug-in ends all the same, and the next start removes the killed one's service
     file.
  6. Runtime and temporary folders open to other users: the log says why no service file is
     written, and no temporary folder is made in the open one.

Usage: check_kivano_plugins.py --kivano EXE --py DIR --tmp DIR
Ends with the line "N passed, N failed".
"""
import argparse
import hashlib
import json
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

# Plug-ins that wait until the test releases them show whether the macro waited for them.
# The last one holds the program's end (-ni) until the others have connected.
WAITING = ("Held", "FreeFalse", "FreeNo", "FreeNone", "Last")

MODEL = """Main = {
  KivVar X = 2.5;
  KivGUIPlugin Echo = { PluginFile = "echo_plugin.py"; DisplayName = "Echo"; ToolTip = "Echoes"; Extra = "exit"; };
  KivGUIPlugin Default = { DisplayName = "Default"; ToolTip = "Prints its port and id"; };
  KivGUIPlugin Sleeper = { PluginFile = "echo_plugin.py"; DisplayName = "Sleeper"; ToolTip = "Sleeps"; Extra = "sleep"; };
%s};
""" % "".join('  KivGUIPlugin %s = { PluginFile = "echo_plugin.py"; DisplayName = "%s"; ToolTip = "Waits";'
              ' Extra = "wait"; };\n' % (name, name) for name in WAITING)


def plugin_id(main_file, name):
    return hashlib.new("ripemd160", (main_file + name).encode()).hexdigest()


def read_json(path):
    with open(path) as f:
        return json.load(f)


def runs_plugin_of(pid, root):
    """Whether the process runs one of this test's plug-in files (its command line names one
    under the test's folder)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            arguments = f.read().split(b"\0")
    except (FileNotFoundError, ProcessLookupError):
        return False
    prefix = os.path.join(root, "").encode()
    return any(a.startswith(prefix) and a.endswith(b"echo_plugin.py") for a in arguments)


class Kivano:
    """One start of the program with the test's environment; its output in a file. A start
    still running when the test ends is killed there."""

    started = []

    def __init__(self, exe, arguments, environment, folder, name):
        self.output = os.path.join(folder, name + ".out")
        with open(self.output, "w") as out:
            self.process = subprocess.Popen([exe] + arguments, env=environment, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        self.service_file = support.service_file_of(environment, self.pid)
        Kivano.started.append(self)

    def service(self):
        """The port and token of its service, once the service file stands."""
        if not check(support.wait_for(lambda: os.path.exists(self.service_file) or self.process.poll() is not None)
                     and os.path.exists(self.service_file), "kivano wrote its service file"):
            raise RuntimeError("no service")
        return support.read_service_file(self.service_file)

    def wait(self):
        try:
            return self.process.wait(timeout=support.BOUND)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            check(False, "kivano ended within %d s" % support.BOUND)
            return None


def full_log(environment):
    logs = []
    for root, _, files in os.walk(environment["XDG_DATA_HOME"]):
        logs += [os.path.join(root, f) for f in files if f.endswith(".log")]
    text = ""
    for path in logs:
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


def check_macro_starts(exe, environment, folder):
    main_file = os.path.join(folder, "plugins.kiv")
    macro = os.path.join(folder, "starts.kivmcr")
    lines = ['load "%s"' % main_file,
             'classoperation Main.Echo "Start Plug-in"',
             'classoperation Main.Default "Start Plug-in"']
    for name, argument in (("Held", " --blocking=true"), ("FreeFalse", " --blocking=FALSE"),
                           ("FreeNo", " --blocking=no"), ("FreeNone", ""), ("Last", " --blocking=TRUE")):
        lines += ['classoperation Main.%s "Start Plug-in"%s' % (name, argument),
                  'classoperation Main "Save Values" --file="%s"' % os.path.join(folder, "after-%s.txt" % name)]
    with open(macro, "w") as f:
        f.write("\n".join(lines) + "\n")

    # Started on the model file, as users start it, with the macro as an option: the assistant
    # stays closed (while it is open, calls that need the windows wait).
    kivano = Kivano(exe, ["-mc", macro, "-ni", main_file], environment, folder, "starts")
    port, token = kivano.service()

    # The echo plug-in: its command line, its properties and the model's value, read through the
    # service with the token of its environment.
    echo = os.path.join(folder, "Echo.json")
    if check(support.wait_for(lambda: os.path.exists(echo)), "the echo plug-in wrote what it read"):
        found = read_json(echo)
        script = os.path.join(folder, "echo_plugin.py")
        check(found["argv"] == [script, "-p", str(port), "-id", plugin_id(main_file, "Main.Echo")],
              "the plug-in's arguments: %r" % found["argv"])
        check(found["port"] == port, "the port is the service file's")
        check(found["properties"] == {"PluginFile": script, "DisplayName": "Echo", "Extra": "exit"},
              "the plug-in's properties: %r" % found["properties"])
        check(found["x"] == [2.5], "Main.X through the service: %r" % found["x"])
        check(found["cwd"] == folder, "the script's folder is the working folder")
        check(all(token not in item for item in found["cmdline"]), "the token is not on the command line")

    # With no file and the default command, Python prints the port and the id.
    default = "Lauched new interface on port:%d and id:%s" % (port, plugin_id(main_file, "Main.Default"))
    check(support.wait_for(lambda: default in full_log(environment)), "the default command's output")

    client = support.Connection(port, token)
    for name in WAITING:
        description = os.path.join(folder, name + ".json")
        after = os.path.join(folder, "after-%s.txt" % name)
        if not check(support.wait_for(lambda: os.path.exists(description)), name + " started"):
            break
        pid = read_json(description)["pid"]
        ended = os.path.join(folder, "ended-%d" % pid)
        if name in ("Held", "Last"):
            # The plug-in read Main.X on the worker after its start command; one more call there
            # comes after the command that followed it, unless that command is held back.
            check(client.model.GetKivObject("Main.X").Object is not None, "the service answers meanwhile")
            check(not os.path.exists(after), "a blocking start holds the next command while the plug-in runs")
        else:
            check(support.wait_for(lambda: os.path.exists(after)) and not os.path.exists(ended),
                  name + ": the next command runs while the plug-in runs")
        with open(os.path.join(folder, "release-%d" % pid), "w") as f:
            f.write("go\n")
        check(support.wait_for(lambda: os.path.exists(after)), name + ": the next command ran")
        if name in ("Held", "Last") and os.path.exists(after) and os.path.exists(ended):
            check(os.stat(after).st_mtime_ns >= os.stat(ended).st_mtime_ns,
                  "the held command ran after the plug-in ended")
        check(support.wait_for(lambda: support.process_ended(pid)), name + " ended")
    client.close()

    check(kivano.wait() == 0, "the start with the macro ends with status 0")
    log = full_log(environment)
    check(token not in log, "the token is not in the logs")
    check(not os.path.exists(kivano.service_file), "the service file is gone at the end")


def check_running_plugin(exe, environment, folder):
    from thrift.Thrift import TApplicationException  # noqa: F401  (a refused call would raise it)

    main_file = os.path.join(folder, "plugins.kiv")
    other = os.path.join(folder, "other", "other.kiv")
    os.makedirs(os.path.dirname(other))
    with open(other, "w") as f:
        f.write("Main = { KivVar Other = 1.0; };\n")
    macro = os.path.join(folder, "sleeper.kivmcr")
    with open(macro, "w") as f:
        f.write('load "%s"\nclassoperation Main.Sleeper "Start Plug-in"\n' % main_file)

    x11 = support.X11()
    kivano = Kivano(exe, ["-mc", macro, main_file], environment, folder, "sleeper")
    port, token = kivano.service()
    description = os.path.join(folder, "Sleeper.json")
    if not check(support.wait_for(lambda: os.path.exists(description)), "the sleeping plug-in started"):
        return
    sleeper = read_json(description)["pid"]
    check(read_json(description)["id"] == plugin_id(main_file, "Main.Sleeper"), "the sleeper's id")
    check(support.wait_for(lambda: len(x11.windows_of(kivano.pid)) > 0), "kivano's main window")
    main_window = x11.windows_of(kivano.pid)[0][0]

    # The plug-in's window: the test's own, named after the plug-in's process.
    plugin_window = x11.make_window(sleeper)
    x11.set_focus(main_window)
    check(x11.focus() == main_window, "the main window has the focus first")

    # Another model while the plug-in runs: a box says so, and once it is closed the plug-in's
    # window comes to the front; the model is not loaded.
    client = support.Connection(port, token)
    answers = []

    def load_other():
        try:
            client.zrt.LoadModel(other, False)
            answers.append("returned")
        except Exception as error:  # reported below
            answers.append(repr(error))

    loading = threading.Thread(target=load_other)
    loading.start()

    def box():
        return [w for w, _ in x11.windows_of(kivano.pid) if w != main_window]

    if check(support.wait_for(lambda: box() != []), "a box refuses the other model"):
        x11.set_focus(box()[0])
        x11.tap(support.KEY_RETURN)
    loading.join(timeout=support.BOUND)
    check(answers == ["returned"], "the remote load returns once the box is closed: %r" % answers)
    check(support.wait_for(lambda: x11.focus() == plugin_window),
          "the running plug-in's window comes to the front (focus %#x, window %#x)" % (x11.focus(), plugin_window))
    check(client.model.GetKivObject("Main.Other").Object is None, "the other model is not loaded")
    check(client.model.GetKivObject("Main.Sleeper").Object is not None, "the plug-in's model stays")
    check(not support.process_ended(sleeper), "the plug-in runs on")
    client.close()

    # Closing the main window ends the program and the plug-in with it.
    x11.close_window(main_window)
    check(kivano.wait() == 0, "kivano ends with status 0 when its window is closed")
    check(support.process_ended(sleeper), "the sleeping plug-in ended with the program")
    x11.destroy_window(plugin_window)
    x11.close()


def check_terminated(exe, environment, folder):
    """SIGTERM takes the program down its orderly way: the plug-in ends, the service file goes."""
    main_file = os.path.join(folder, "plugins.kiv")
    macro = os.path.join(folder, "sleeper.kivmcr")
    with open(macro, "w") as f:
        f.write('load "%s"\nclassoperation Main.Sleeper "Start Plug-in"\n' % main_file)
    kivano = Kivano(exe, ["-mc", macro, main_file], environment, folder, "terminated")
    kivano.service()
    description = os.path.join(folder, "Sleeper.json")
    if not check(support.wait_for(lambda: os.path.exists(description)), "the sleeping plug-in started"):
        return
    sleeper = read_json(description)["pid"]
    os.kill(kivano.pid, signal.SIGTERM)
    check(kivano.wait() == 0, "kivano ends with status 0 after SIGTERM")
    check(support.wait_for(lambda: support.process_ended(sleeper)), "the plug-in ended with the program")
    check(not os.path.exists(kivano.service_file), "the service file is gone after SIGTERM")
    check("received: the program ends." in full_log(environment), "the log says why the program ended")


FAILING = """import os, sys
with open("/proc/self/cmdline", "rb") as f:
    command = f.read().decode("utf-8", "replace").split("\\0")
with open("fail-starts.txt", "a") as f:
    f.write(" ".join(command).strip() + "\\n")
sys.exit(3)
"""


def lines_of(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def check_failing_start(exe, environment, folder):
    """A plug-in that a macro started and that fails at once is shown in the "Plugin Error" box
    and, once the box is closed, started again with Python's -i so that the error can be read."""
    main_file = os.path.join(folder, "failing.kiv")
    with open(main_file, "w") as f:
        f.write('Main = {\n  KivVar X = 2.5;\n  KivGUIPlugin Failing = { PluginFile = "fail.py"; '
                'DisplayName = "Failing"; ToolTip = "Fails"; };\n};\n')
    with open(os.path.join(folder, "fail.py"), "w") as f:
        f.write(FAILING)
    macro = os.path.join(folder, "failing.kivmcr")
    with open(macro, "w") as f:
        f.write('load "%s"\nclassoperation Main.Failing "Start Plug-in"\n' % main_file)
    starts = os.path.join(folder, "fail-starts.txt")
    x11 = support.X11()
    kivano = Kivano(exe, ["-mc", macro, main_file], environment, folder, "failing")
    kivano.service()
    check(support.wait_for(lambda: len(lines_of(starts)) >= 1), "the failing plug-in started")
    check(support.wait_for(lambda: len(x11.windows_of(kivano.pid)) > 0), "kivano's main window")
    main_window = x11.windows_of(kivano.pid)[0][0]

    def boxes():
        return [(w, name) for w, name in x11.windows_of(kivano.pid) if w != main_window]

    if check(support.wait_for(lambda: boxes() != [], bound=60), "a box shows the failed plug-in"):
        window, name = boxes()[0]
        check(name == "Plugin Error", "the box's title: %r" % name)
        x11.set_focus(window)
        x11.tap(support.KEY_RETURN)
    check(support.wait_for(lambda: len(lines_of(starts)) >= 2), "the plug-in is started again")
    again = lines_of(starts)[1:2]
    check(again != [] and again[0].split()[1:3] == ["-i", os.path.join(folder, "fail.py")],
          "the second start keeps Python's prompt after the error: %r" % again)
    x11.close_window(main_window)
    check(kivano.wait() == 0, "kivano ends with status 0 when its window is closed")
    x11.close()


def check_killed(exe, environment, folder):
    """SIGKILL takes the program down at once: its plug-in ends all the same, and the next start
    removes the service file the killed one left behind."""
    main_file = os.path.join(folder, "plugins.kiv")
    macro = os.path.join(folder, "sleeper.kivmcr")
    with open(macro, "w") as f:
        f.write('load "%s"\nclassoperation Main.Sleeper "Start Plug-in"\n' % main_file)
    killed = Kivano(exe, ["-mc", macro, main_file], environment, folder, "killed")
    killed.service()
    description = os.path.join(folder, "Sleeper.json")
    if not check(support.wait_for(lambda: os.path.exists(description)), "the sleeping plug-in started"):
        return
    sleeper = read_json(description)["pid"]
    os.kill(killed.pid, signal.SIGKILL)
    killed.process.wait()
    check(support.wait_for(lambda: support.process_ended(sleeper), bound=30),
          "the plug-in ends when the program is killed")
    check(os.path.exists(killed.service_file), "the killed program left its service file")
    following = Kivano(exe, [main_file], environment, folder, "following")
    following.service()
    check(not os.path.exists(killed.service_file), "the next start removed the stale service file")
    os.kill(following.pid, signal.SIGTERM)
    check(following.wait() == 0, "the next start ends with status 0 after SIGTERM")


def check_open_folders(exe, environment, folder):
    """Runtime and temporary folders that other users may open: the program says why it writes
    no service file, and makes no temporary folder in the open one."""
    opened = dict(environment)
    runtime = os.path.join(folder, "run")
    temporary = os.path.join(folder, "tmp")
    root = os.path.join(temporary, "kivano-%d" % os.getuid())
    for path in (os.path.join(runtime, "kivano"), root):
        os.makedirs(path)
        os.chmod(path, 0o755)
    os.chmod(runtime, 0o700)
    opened.update(XDG_RUNTIME_DIR=runtime, TMPDIR=temporary, XDG_DATA_HOME=os.path.join(folder, "data"))
    os.makedirs(opened["XDG_DATA_HOME"], mode=0o700)
    kivano = Kivano(exe, [os.path.join(folder, "plugins.kiv")], opened, folder, "open")
    said = support.wait_for(lambda: "No service file is written: " in full_log(opened) or
                            kivano.process.poll() is not None)
    check(said and "No service file is written: " in full_log(opened), "the log says why no service file is written")
    check(os.listdir(os.path.join(runtime, "kivano")) == [], "no service file in the open runtime folder")
    check(not os.path.exists(os.path.join(root, "process-%d" % kivano.pid)),
          "no temporary folder in the open temporary root: %r" % os.listdir(root))
    os.kill(kivano.pid, signal.SIGTERM)
    check(kivano.wait() == 0, "kivano ends with status 0 after SIGTERM")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kivano", required=True)
    parser.add_argument("--py", required=True, help="the folder of the generated thriftzrt package")
    parser.add_argument("--tmp", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("check_kivano_plugins.py: no DISPLAY; run it through scripts/xvfb-test")
    args.py, args.kivano = os.path.abspath(args.py), os.path.abspath(args.kivano)
    sys.path.insert(0, args.py)
    root = os.path.join(args.tmp, "kivano-plugins-%d" % os.getpid())
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root, mode=0o700)
    environment = support.private_environment(root)
    # The system's python3 runs the plug-ins, and they find the test's client beside them.
    environment["PATH"] = "/usr/bin:/bin"
    environment["PYTHONPATH"] = HERE + ":" + args.py
    try:
        for step, check_step in (("starts", check_macro_starts), ("running", check_running_plugin),
                                 ("terminated", check_terminated), ("failing", check_failing_start),
                                 ("killed", check_killed), ("open", check_open_folders)):
            folder = os.path.join(root, step)
            os.makedirs(folder)
            shutil.copy(os.path.join(HERE, "data", "echo_plugin.py"), folder)
            with open(os.path.join(folder, "plugins.kiv"), "w") as f:
                f.write(MODEL)
            try:
                check_step(args.kivano, environment, folder)
            except Exception as error:
                import traceback
                traceback.print_exc()
                check(False, "%s ended with %r" % (step, error))
    finally:
        for kivano in Kivano.started:
            if kivano.process.poll() is None:
                check(False, "kivano %d still ran at the end" % kivano.pid)
                kivano.process.kill()
                kivano.process.wait()
        # No plug-in is left behind, whatever failed.
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(".json"):
                    pid = read_json(os.path.join(folder, name))["pid"]
                    # A description outlives its plug-in (the killed program's sleeper): its
                    # pid may since belong to another program, which is never signalled.
                    if not support.process_ended(pid) and runs_plugin_of(pid, root):
                        os.kill(pid, signal.SIGKILL)
        status = support.summary()
        if status == 0:
            shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
