"""What the end-to-end checks of the desktop program share: a program folder of the test's own
beside the build's installation files, every XDG folder in a test folder, and starts bounded in
time. The checks run under an X server of their own (scripts/xvfb-test)."""
import os
import shutil
import signal
import subprocess
import time

BOUND = 60  # seconds a start may take before it counts as hung


class Checks:
    """Collects failed checks; each is printed when it fails."""

    def __init__(self):
        self.failures = []

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAILED:", what, flush=True)
        return condition


def make_program_folder(root, kivano, settings_dump):
    """The program and its installation files in a folder of the test's (linked, not copied),
    with a factory settings file of tracking number 8 in its Assist folder."""
    program = os.path.join(root, "program")
    os.makedirs(program)
    built = os.path.dirname(os.path.realpath(kivano))
    for name in os.listdir(built):
        if name not in ("Documentation", "Kivano.Python"):
            continue
        os.symlink(os.path.join(built, name), os.path.join(program, name))
    shutil.copytree(os.path.join(built, "Assist"), os.path.join(program, "Assist"), symlinks=True)
    subprocess.run([settings_dump, os.path.join(program, "Assist", "settings.kivproj")], check=True,
                   timeout=BOUND)
    try:
        os.link(os.path.realpath(kivano), os.path.join(program, "kivano"))
    except OSError:
        shutil.copy2(os.path.realpath(kivano), os.path.join(program, "kivano"))
    return os.path.join(program, "kivano")


def environment(root):
    """The environment of a start whose every XDG folder lies in `root`."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    for name in ("CONFIG_HOME", "DATA_HOME", "CACHE_HOME", "STATE_HOME", "RUNTIME_DIR",
                 "DOCUMENTS_DIR"):
        folder = os.path.join(root, name.lower())
        os.makedirs(folder, mode=0o700, exist_ok=True)
        env["XDG_" + name] = folder
    env["XDG_CONFIG_DIRS"] = os.path.join(root, "etc")
    env["XDG_DATA_DIRS"] = os.path.join(root, "share")
    env["TMPDIR"] = root
    env.pop("QT_QPA_PLATFORM", None)
    # Libraries preloaded into the program's processes only (scripts/test-asan): a sanitizer's
    # run-time, whose report at a normal end fails the start's status, and the OpenGL driver.
    if os.environ.get("KIVANO_TEST_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["KIVANO_TEST_PRELOAD"]
    return env


def start(program, args, env, **kwargs):
    return subprocess.Popen([program] + args,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True, **kwargs)


def finish(process, checks, bound=BOUND):
    """The status and output of a start; one still running after `bound` seconds is killed and
    fails the check."""
    try:
        out, _ = process.communicate(timeout=bound)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        checks.check(False, "the start ended within %d seconds: %s" % (bound, out[-2000:]))
    return process.returncode, out


def wait_for(condition, bound=BOUND):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def read(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()
