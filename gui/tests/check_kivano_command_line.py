#!/usr/bin/python3
"""The desktop program's command line end to end, on the X server this script runs under (ctest
starts it through scripts/xvfb-test), with every XDG folder, HOME and TMPDIR in the test's folder:
a model file, a start-up macro and an operation act in the order a user means them (the model
loads, then the macro runs, then the operation), and with -ni the program ends when all of them
have ended, with status 1 when one failed and its failure in the output log; a model file
handed over by a second start reaches the main window while the assistant is open.

Each start works on its own copy of the pendulum example, whose inverse dynamics writes
pendulum_out.txt.

Usage: check_kivano_command_line.py --kivano EXE --examples DIR --tmp DIR
Ends with the line "N passed, N failed".
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kivano_test_support as support  # noqa: E402
from kivano_test_support import check  # noqa: E402

OPERATION = "Main.Study.InverseDynamics"


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def run(exe, arguments, folder):
    """Starts the program with its own folders in `folder` and waits for its end: (status, the
    output log's text)."""
    environment = support.private_environment(os.path.join(folder, "home"))
    process = subprocess.Popen([exe] + arguments, env=environment, cwd=folder, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        process.communicate(timeout=support.BOUND)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        check(False, "%s ended within %d seconds" % (arguments, support.BOUND))
    logs = glob.glob(os.path.join(environment["XDG_DATA_HOME"], "Kivano", "*", "logs", "Kivano.output.log"))
    return process.returncode, read(logs[0]) if logs else ""


def in_order(text, pieces):
    """Whether the pieces stand in the text in this order."""
    at = 0
    for piece in pieces:
        at = text.find(piece, at)
        if at < 0:
            return False
        at += len(piece)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kivano", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--tmp", required=True)
    options = parser.parse_args()
    root = os.path.join(options.tmp, "kivano-command-line-%d" % os.getpid())
    shutil.rmtree(root, ignore_errors=True)

    def example(name):
        folder = os.path.join(root, name)
        shutil.copytree(os.path.join(options.examples, "pendulum"), folder)
        with open(os.path.join(folder, "load.kivmcr"), "w") as f:
            f.write('load "pendulum.kiv"\n')
        with open(os.path.join(folder, "broken.kiv"), "w") as f:
            f.write("Main = {\n  KivSegg Rod = {};\n};\n")
        return folder

    # The model file, then the operation: the model loads, the operation runs and writes its file.
    folder = example("model")
    model = os.path.join(folder, "pendulum.kiv")
    status, log = run(options.kivano, [model, "-op", OPERATION, "-ni"], folder)
    check(status == 0, "model and operation end with status 0, not %s:\n%s" % (status, log[-2000:]))
    check(in_order(log, ['Loading  Main  :  "%s"' % model, "Macro command > operation " + OPERATION,
                         "Macro command > run", "Inverse dynamic analysis completed"]),
          "the model loads before the operation runs:\n" + log[-3000:])
    check(os.path.isfile(os.path.join(folder, "pendulum_out.txt")), "the operation wrote its output file")

    # A start-up macro that loads the model, then the operation, and -ni after both.
    folder = example("macro")
    status, log = run(options.kivano, ["-mc", os.path.join(folder, "load.kivmcr"), "-op", OPERATION, "-ni"],
                      folder)
    check(status == 0, "macro and operation end with status 0, not %s:\n%s" % (status, log[-2000:]))
    check(in_order(log, ['Macro command > load "pendulum.kiv"', "Loaded successfully.",
                         "Macro command > operation " + OPERATION, "Macro command > run",
                         "Inverse dynamic analysis completed"]),
          "the macro's load ends before the operation runs:\n" + log[-3000:])
    check(os.path.isfile(os.path.join(folder, "pendulum_out.txt")), "the operation after the macro wrote its file")

    # Failures end an unattended start with status 1 and stand in the output log.
    failures = [
        ("an operation that the model lacks", [model, "-op", "Main.Study.Missing", "-ni"],
         "Error : Main.Study.Missing : Unresolved object."),
        ("a model that does not load", [os.path.join(folder, "broken.kiv"), "-op", OPERATION, "-ni"],
         "ERROR(PRS6)"),
        ("a start-up macro that is missing", [os.path.join(folder, "missing.kivmcr"), "-ni"],
         "Cannot open macro file."),
    ]
    for name, arguments, text in failures:
        case = example("failure-%d" % failures.index((name, arguments, text)))
        arguments = [a.replace(folder, case) for a in arguments]
        status, log = run(options.kivano, arguments, case)
        check(status == 1, "%s ends with status 1, not %s:\n%s" % (name, status, log[-2000:]))
        check(text in log, "%s is told in the output log (%s):\n%s" % (name, text, log[-2000:]))

    # A first start shows the assistant; a second start hands its model file over, and the main
    # window takes it at once, the assistant still open beside it.
    folder = example("handover")
    environment = support.private_environment(os.path.join(folder, "home"))
    first = subprocess.Popen([options.kivano], env=environment, cwd=folder, stdout=subprocess.DEVNULL,
                             stderr=subprocess.STDOUT, start_new_session=True)
    display = support.X11()
    try:
        def names():
            return [name for _, name in display.windows_of(first.pid)]
        check(support.wait_for(lambda: "Kivano Assistant" in names()), "the first start shows the assistant: %s"
              % names())
        model = os.path.join(folder, "pendulum.kiv")
        second = subprocess.run([options.kivano, model], env=environment, cwd=folder, timeout=support.BOUND,
                                stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        check(second.returncode == 0, "the second start hands the file over and ends with 0")
        check(support.wait_for(lambda: any(model in name for name in names()), bound=30),
              "the main window shows the handed-over file while the assistant was open: %s" % names())
    finally:
        display.close()
        os.killpg(first.pid, signal.SIGTERM)
        try:
            first.wait(timeout=support.BOUND)
        except subprocess.TimeoutExpired:
            os.killpg(first.pid, signal.SIGKILL)
            first.wait()

    shutil.rmtree(root, ignore_errors=True)
    return support.summary()


if __name__ == "__main__":
    sys.exit(main())
