"""The desktop's remote-control service driven by an independent client: Debian's python3-thrift
with the Python code generated from gui/data/zrt.thrift.

  service_test.py --kivano EXE --py DIR      starts kivano (under the caller's X server) with a
                                             private runtime folder, waits for its service file,
                                             runs the checks, then those that need the program
                                             itself (competing runs, few file descriptors, the
                                             end during calls) and ends kivano
  service_test.py --service-file F --py DIR  runs the checks against a service already running

The fixture models are written into a fresh folder. Every socket has a 30 s time-out, so a hang
fails the test instead of stopping it. Ends with the line "N passed, N failed".
"""

import argparse
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kivano_test_support import (BOUND, TIMEOUT_MS, Connection, check, private_environment,  # noqa: E402
                                 raw_connection, read_service_file, service_file_of, summary, wait_for)

VALUES_MODEL = """Main = {
  KivVar Scalar = 2.5;
  KivInt Grid = {{1, 2, 3}, {4, 5, 6}};
  KivSwitchVar Flag = On;
  KivDisplayPriority Priority = PriorityHigh;
  KivStringVar Text = "hello";
  KivFileVar Data = "data.txt";
  KivObjectPtr Target = &Scalar;
  KivFixedRefFrame Ground = { };
  KivVec3 Pos = DesignVar({0.0, 1.0, 0.0});
  KivDrawWidgetLin Handle = { RefFrame = &Main.Ground; Target = &Main.Pos; };
  KivFolder Group = { KivVar Inner = 1.0; };
  KivFolder &Link = Group;
  KivVector Wave = linspace(0.0, 1.0, 1000000);
  KivGUIPlugin Tool = { PluginFile = "tool.py"; DisplayName = "Tool"; ToolTip = "A tool"; Extra = "more"; };
};
"""

# A driven pendulum whose kinematic analysis takes ten steps of time, recording 2*t at each.
TIME_MODEL = """Main = {
  KivFixedRefFrame Ground = {
    KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; };
  };
  KivSeg Rod = {
    Axes0 = RotMat(0.5, z);
    Mass = 2.0;
    r0 = {0.5*sin(0.5), 1.5 - 0.5*cos(0.5), 0.0};
    Jii = {0.2, 0.001, 0.2};
    KivRefNode Top = { sRel = {0.0, 0.5, 0.0}; };
  };
  KivRevoluteJoint Hinge = {
    Axis = z;
    KivRefFrame &Pivot = Main.Ground.Pivot;
    KivRefFrame &Top = Main.Rod.Top;
  };
  KivKinEqSimpleDriver Drive = {
    KivKinMeasure &Angle = Main.Hinge;
    DriverPos = {0.5};
    DriverVel = {1.0};
  };
  KivMechStudy Study = {
    KivSeg &Rod = Main.Rod;
    KivRevoluteJoint &Hinge = Main.Hinge;
    KivKinEqSimpleDriver &Drive = Main.Drive;
    Gravity = {0.0, -9.81, 0.0};
    tEnd = 1.0;
    nStep = 10;
    KivVar Twice = 2*Main.Study.t;
  };
};
"""


def reads_end_of_file(connection):
    try:
        return connection.recv(1) == b""
    except ConnectionResetError:
        return True


def check_endpoint(port, service_file):
    listeners = subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True, text=True).stdout
    check(listeners.strip() != "" and all("[::1]:%d" % port in line for line in listeners.strip().splitlines()),
          "ss shows the port on [::1] only: " + listeners)
    try:
        socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_MS / 1000).close()
        check(False, "127.0.0.1 on the service port is refused")
    except ConnectionRefusedError:
        check(True, "")
    check(stat.S_IMODE(os.stat(service_file).st_mode) == 0o600, "the service file is mode 0600")


def check_token(port, token, fixture):
    from thrift.Thrift import TApplicationException
    from thriftzrt.ttypes import InvalidInput

    first = Connection(port)
    try:
        first.model.GetKivObject("Main.Scalar")
        check(False, "a first call without the token is refused")
    except TApplicationException as error:
        check(error.message == "Session token required", "refusal text: %r" % error.message)
    check(first.closed_by_peer(), "the connection closes after the refusal")

    wrong = Connection(port)
    try:
        wrong.session.Authenticate("0" * 64)
        check(False, "a wrong token is refused")
    except InvalidInput as error:
        check(error.message == "Invalid session token", "wrong token text: %r" % error.message)
    check(wrong.closed_by_peer(), "the connection closes after a wrong token")

    unauthenticated = Connection(port)
    try:
        unauthenticated.model.LoadModel(os.path.join(fixture, "time.kiv"))
    except TApplicationException:
        pass
    right = Connection(port, token)
    # The desktop may have loaded its command line's model; the time study's is not loaded.
    check(right.model.GetKivObject("Main.Study").Object is None, "an unauthenticated load loads nothing")
    right.close()


def check_values(port, token, fixture):
    import numpy
    from thriftzrt.ttypes import KivVarType

    client = Connection(port, token)
    check(client.model.LoadModel(os.path.join(fixture, "broken.kiv")) is False, "a broken model answers false")
    check(client.model.LoadModel(os.path.join(fixture, "values.kiv")) is True, "the fixture loads")
    cases = [
        ("Main.Scalar", KivVarType.FLOAT, [], "kiv_float_list", [2.5]),
        ("Main.Grid", KivVarType.INT, [2, 3], "kiv_int_list", [1, 2, 3, 4, 5, 6]),
        ("Main.Flag", KivVarType.SWITCH, [], "kiv_switch_list", [True]),
        ("Main.Priority", KivVarType.ENUM_STRING, [], "kiv_string_list", ["PriorityHigh"]),
        ("Main.Text", KivVarType.STRING, [], "kiv_string_list", ["hello"]),
        ("Main.Data", KivVarType.PATH_STRING, [], "kiv_string_list", ["data.txt"]),
        ("Main.Target", KivVarType.OBJECT_PTR_STRING, [], "kiv_string_list", ["Main.Scalar"]),
        # The handle's optional RelPos, which the model leaves without a target.
        ("Main.Handle.RelPos", KivVarType.OBJECT_PTR_STRING, [], "kiv_string_list", [""]),
    ]
    for name, kind, dimensions, member, values in cases:
        result = client.model.GetKivObject(name).Object
        check(result is not None and result.completeName == name and result.data is not None, name + " found")
        if result is None or result.data is None:
            continue
        check(result.data.KivVarType == kind, "%s type %r" % (name, result.data.KivVarType))
        check(list(result.data.dimensions or []) == dimensions, "%s dimensions" % name)
        check(list(getattr(result.data.array, member)) == values, "%s values" % name)
    group = client.model.GetKivObject("Main.Group").Object
    check(group is not None and group.isFolder and group.data is None, "a folder has no data")
    link = client.model.GetKivObject("Main.Link").Object
    check(link is not None and link.reference_completeName == "Main.Link" and link.completeName == "Main.Group",
          "a reference describes its target")
    check(client.model.GetKivObject("Main.NoSuchThing").Object is None, "an unknown name has no Object")
    wave = client.model.GetKivObject("Main.Wave").Object.data.array.kiv_float_list
    check(len(wave) == 1000000 and float(numpy.max(numpy.abs(numpy.array(wave) - numpy.linspace(0, 1, 1000000))))
          <= 1e-15, "linspace's million floats equal numpy's")
    check(client.model_plugin.GetConfigurationFolder() == fixture, "the configuration folder is the main file's")
    client.close()


def check_services(port, token, fixture):
    from thriftzrt.ttypes import InvalidInput, PluginIDUnavailable

    client = Connection(port, token)
    missing = os.path.join(fixture, "missing.kiv")
    for call in (client.zrt.SaveBuffer, client.zrt.ReloadFileInBackground):
        try:
            call(missing)
            check(False, "a missing file is refused")
        except InvalidInput as error:
            check(error.message == "File does not exist: " + missing, "missing file text")
        check(call(os.path.join(fixture, "data.txt")) is True, "a file not open answers true")
    for plugin_id, text in (("", "Required parameter pluginID is empty"),
                            ("0123", "Plugin not found or not loaded. Plugin id: 0123")):
        try:
            client.plugin_info.GetStringProperties(plugin_id)
            check(False, "plug-in id %r is refused" % plugin_id)
        except PluginIDUnavailable as error:
            check(error.message == text, "plug-in refusal %r" % error.message)
    client.close()


def check_time_study(port, token, fixture):
    from thriftzrt.ttypes import Error

    client = Connection(port, token)
    check(client.model.LoadModel(os.path.join(fixture, "time.kiv")) is True, "the time study's model loads")
    try:
        client.compound.SelectAndRunOperation("Main.Study.Kinematics", False)
        answered = "answered"
    except Error as error:
        answered = error.message
    check(answered == "answered", "the time study runs: %r" % answered)

    def recorded(name):
        result = client.model.GetKivObject(name).Object
        return [] if result is None or result.data is None else list(result.data.array.kiv_float_list)

    times = recorded("Main.Study.Output.Abscissa.t")
    twice = recorded("Main.Study.Output.Twice")
    # Every one of the ten steps is recorded, from 0 to tEnd.
    check(len(times) == 10 and times[0] == 0.0 and times[-1] == 1.0, "the recorded times reach tEnd: %r" % times)
    # Doubling a binary floating-point number is exact, so 2*t equals 2t without a tolerance.
    check(len(twice) == len(times) and all(x == 2.0 * t for x, t in zip(twice, times)),
          "the recorded 2*t equals 2t at every step: %r" % twice)
    client.close()


def check_wire(port, token):
    from thrift.Thrift import TApplicationException, TMessageType
    from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol

    client = Connection(port, token)
    protocol = TMultiplexedProtocol.TMultiplexedProtocol(client.protocol, "ModelService")
    protocol.writeMessageBegin("Nope", TMessageType.CALL, 77)
    protocol.writeStructBegin("Nope_args")
    protocol.writeFieldStop()
    protocol.writeStructEnd()
    protocol.writeMessageEnd()
    client.transport.flush()
    name, kind, sequence = client.protocol.readMessageBegin()
    error = TApplicationException()
    error.read(client.protocol)
    client.protocol.readMessageEnd()
    check((name, kind, sequence) == ("Nope", TMessageType.EXCEPTION, 77), "unknown method reply header")
    check(error.type == 1 and error.message == "Invalid method name: 'Nope'", "unknown method text")
    check(client.model.GetKivObject("Main.Scalar").Object is not None, "the connection serves the next call")

    other = Connection(port, token)
    stray = TMultiplexedProtocol.TMultiplexedProtocol(other.protocol, "X")
    stray.writeMessageBegin("Foo", TMessageType.CALL, 5)
    stray.writeStructBegin("Foo_args")
    stray.writeFieldStop()
    stray.writeStructEnd()
    stray.writeMessageEnd()
    other.transport.flush()
    other.protocol.readMessageBegin()
    error = TApplicationException()
    error.read(other.protocol)
    check(error.message == "TMultiplexedProcessor: Unknown service: X. Did you forget to call registerProcessor()?",
          "unknown service text %r" % error.message)
    check(other.closed_by_peer(), "an unknown service closes the connection")

    for frame in (struct.pack(">I", 8) + b"garbage!", struct.pack(">I", 0x7FFFFFFF)):
        connection = raw_connection(port)
        connection.sendall(frame)
        check(reads_end_of_file(connection), "a bad frame ends its connection")
        connection.close()
    check(Connection(port, token).model.GetKivObject("Main.Scalar").Object is not None,
          "the next connection is served")


def check_concurrency(port, token):
    errors = []

    def run(index):
        try:
            client = Connection(port, token)
            for _ in range(50):
                result = client.model.GetKivObject("Main.Scalar").Object
                if result is None or result.data.array.kiv_float_list != [2.5]:
                    errors.append(index)
            client.close()
        except Exception as error:  # reported below with the others
            errors.append(repr(error))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not errors, "eight clients with 50 calls each: %r" % errors[:3])


def write_fixture(folder):
    with open(os.path.join(folder, "values.kiv"), "w") as f:
        f.write(VALUES_MODEL)
    with open(os.path.join(folder, "time.kiv"), "w") as f:
        f.write(TIME_MODEL)
    with open(os.path.join(folder, "broken.kiv"), "w") as f:
        f.write("Main = { KivVar x = ; };\n")
    for name in ("data.txt", "tool.py"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("1\n")


def log_text(environment):
    text = ""
    for root, _, files in os.walk(environment["XDG_DATA_HOME"]):
        for name in files:
            if name == "Kivano.full.log":
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    text += f.read()
    return text


def check_closing(process, environment, service_file, fixture):
    """Closing the main window while a client waits on the worker for its long operation: the
    operation ends with the worker, the call is answered "The application is closing" (an
    application exception), and the program ends with status 0. (The worker serves other
    clients' calls between the steps, so none waits unstarted here; the host's own tests answer
    such calls at the close.)"""
    from thrift.Thrift import TApplicationException
    from kivano_test_support import X11

    port, token = read_service_file(service_file)
    with open(os.path.join(fixture, "long.kiv"), "w") as f:
        f.write(TIME_MODEL.replace("nStep = 10;", "nStep = 1000000;"))
    runner = Connection(port, token)
    # A million steps take their time to load on a busy machine: the hang guard is the bound.
    runner.socket.setTimeout(BOUND * 1000)
    check(runner.model.LoadModel(os.path.join(fixture, "long.kiv")) is True, "the long study loads")
    started = log_text(environment).count("Kinematic analysis...")
    answers = {}

    def call(name, client, function):
        try:
            function(client)
            answers[name] = "returned"
        except TApplicationException as error:
            answers[name] = error.message
        except Exception as error:  # any other answer is reported as it is
            answers[name] = repr(error)

    running = threading.Thread(target=call, args=(
        "run", runner, lambda c: c.compound.SelectAndRunOperation("Main.Study.Kinematics", False)))
    running.start()
    check(wait_for(lambda: log_text(environment).count("Kinematic analysis...") > started),
          "the long study runs")
    x11 = X11()
    windows = x11.windows_of(process.pid)
    check(len(windows) == 1, "kivano's main window: %r" % windows)
    if windows:
        x11.close_window(windows[0][0])
    x11.close()
    try:
        status = process.wait(timeout=120)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, "kivano ends with status 0 when its window is closed during the calls: %r" % status)
    running.join(timeout=60)
    check(answers.get("run") == "The application is closing",
          "the call waiting on the worker is answered at the close: %r" % answers.get("run"))


# The pendulum twice: a study whose inverse dynamics runs long, and a quick one of three steps.
COMPETING_MODEL = TIME_MODEL.replace("nStep = 10;", "nStep = 20000;").replace(
    "    KivVar Twice = 2*Main.Study.t;\n", "").replace("""  };
};
""", """  };
  KivMechStudy Quick = {
    KivSeg &Rod = Main.Rod;
    KivRevoluteJoint &Hinge = Main.Hinge;
    KivKinEqSimpleDriver &Drive = Main.Drive;
    Gravity = {0.0, -9.81, 0.0};
    tEnd = 1.0;
    nStep = 3;
  };
};
""")


def call_answer(function):
    """What a call answered: "returned", the text of the error it raised, or its exception."""
    from thrift.Thrift import TApplicationException
    from thriftzrt.ttypes import Error, PluginIDUnavailable

    try:
        function()
        return "returned"
    except (Error, PluginIDUnavailable) as error:
        return error.message
    except TApplicationException as error:
        return error.message
    except Exception as error:  # a time-out or a closed connection, reported as it is
        return repr(error)


def start_long_run(port, token, fixture, answers, name):
    """Loads the competing studies and starts the long one on a thread of its own; its answer goes
    to answers[name]. Answers the thread once the study's time has left 0, or None."""
    runner = Connection(port, token)
    if not check(runner.model.LoadModel(os.path.join(fixture, "competing.kiv")) is True, "the studies load"):
        return None
    thread = threading.Thread(target=lambda: answers.__setitem__(name, call_answer(
        lambda: runner.compound.SelectAndRunOperation("Main.Study.InverseDynamics", False))))
    thread.start()
    watcher = Connection(port, token)

    def time_of(study):
        result = watcher.model.GetKivObject(study + ".t").Object
        return None if result is None else result.data.value.kiv_float

    running = wait_for(lambda: (time_of("Main.Study") or 0.0) > 0.0 or name in answers, bound=60)
    check(running and name not in answers, "the long study runs: %r" % answers.get(name))
    watcher.close()
    return thread


def check_competing_runs(port, token, fixture):
    """A second run asked for while a long one runs is refused at once, every other call stays
    answered, a run that breaks it off takes its place, and the broken run does not report
    success."""
    import time

    with open(os.path.join(fixture, "competing.kiv"), "w") as f:
        f.write(COMPETING_MODEL)
    answers = {}
    thread = start_long_run(port, token, fixture, answers, "long")
    if thread is None:
        return
    second = Connection(port, token)
    started = time.monotonic()
    refused = call_answer(lambda: second.compound.SelectAndRunOperation("Main.Quick.Kinematics", False))
    check(refused == "Failed to select the operation: Another operation is running; call again when it has "
          "ended, or ask to break it off", "a second run is refused: %r" % refused)
    check(time.monotonic() - started < 10, "the refusal comes at once (%.1f s)" % (time.monotonic() - started))

    # A third client (a plug-in starting, say) is answered meanwhile, on the user interface's
    # thread too.
    third = Connection(port, token)
    third.socket.setTimeout(20000)
    check(call_answer(third.zrt.ShowModelWindow) == "returned", "the model window is shown meanwhile")
    check(call_answer(lambda: third.plugin_info.GetStringProperties("0123")) ==
          "Plugin not found or not loaded. Plugin id: 0123", "plug-in information is answered meanwhile")
    check("long" not in answers, "the long run goes on: %r" % answers.get("long"))

    # A run that asks for the break takes the long one's place and runs to its end; the long
    # one does not report success.
    breaker = Connection(port, token)
    breaker.socket.setTimeout(120000)
    taken = call_answer(lambda: breaker.compound.SelectAndRunOperation("Main.Quick.Kinematics", True))
    check(taken == "returned", "the breaking run is answered: %r" % taken)
    thread.join(timeout=60)
    check(answers.get("long") == "The operation was interrupted",
          "the broken run says so: %r" % answers.get("long"))
    quick = third.model.GetKivObject("Main.Quick.t").Object
    check(quick is not None and quick.data.value.kiv_float == 1.0, "the quick study reached its end")
    long_time = third.model.GetKivObject("Main.Study.t").Object
    check(long_time is not None and long_time.data.value.kiv_float < 1.0, "the long study did not")
    for client in (second, third, breaker):
        client.close()


def check_terminated_while_a_run_waits(kivano, fixture):
    """SIGTERM while a long run goes on and a second one was asked for: kivano ends, the run's
    call is answered."""
    folder = tempfile.mkdtemp(prefix="kivano-service-term-")
    environment = private_environment(folder)
    process = subprocess.Popen([kivano, os.path.join(fixture, "values.kiv")], env=environment)
    try:
        service_file = service_file_of(environment, process.pid)
        if not check(wait_for(lambda: os.path.exists(service_file) or process.poll() is not None)
                     and os.path.exists(service_file), "the second kivano wrote its service file"):
            return
        port, token = read_service_file(service_file)
        answers = {}
        thread = start_long_run(port, token, fixture, answers, "long")
        if thread is None:
            return
        second = Connection(port, token)
        call_answer(lambda: second.compound.SelectAndRunOperation("Main.Quick.Kinematics", False))
        process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "kivano ends with status 0 after SIGTERM during the calls: %r" % status)
        thread.join(timeout=30)
        check(answers.get("long") not in (None, "returned"), "the long run does not report success: %r"
              % answers.get("long"))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(folder, ignore_errors=True)


def plugin_warnings(environment):
    return sum(1 for line in log_text(environment).splitlines() if "PLUGIN" in line and "WARNING" in line)


def check_descriptors(process, environment, service_file):
    """With few file descriptors left, connections that never present the token are bounded and
    timed out, a connection that cannot be accepted is closed and the service goes on listening,
    and bad connections do not fill the log."""
    import resource
    import select

    port, token = read_service_file(service_file)
    in_use = len(os.listdir("/proc/%d/fd" % process.pid))
    soft, hard = resource.prlimit(process.pid, resource.RLIMIT_NOFILE)
    resource.prlimit(process.pid, resource.RLIMIT_NOFILE, (in_use + 100, hard))
    try:
        # 300 idle connections without the token: the service keeps answering a client with it.
        idle = [raw_connection(port) for _ in range(300)]
        client = Connection(port, token)
        client.socket.setTimeout(5000)
        check(call_answer(lambda: client.model.GetKivObject("Main.Scalar")) == "returned",
              "an authenticated client is answered beside 300 idle connections")
        client.close()

        def closed(connection):
            ready, _, _ = select.select([connection], [], [], 0)
            return bool(ready) and reads_end_of_file(connection)

        # Most are closed at once, the rest at their deadline for the token.
        check(wait_for(lambda: all(closed(c) for c in idle), bound=60),
              "every idle connection without the token is closed in time")
        for connection in idle:
            connection.close()

        # Authenticated connections until no descriptor is left: the ones that cannot be
        # accepted are closed, and once the others end the service serves again.
        held = []
        for _ in range(150):
            try:
                held.append(Connection(port, token))
            except Exception:  # refused or closed: no descriptor was left for it
                pass
        check(len(held) < 150, "the descriptors ran out (%d connections held)" % len(held))
        for connection in held:
            connection.close()
        served = wait_for(lambda: call_answer(lambda: Connection(port, token).model.GetKivObject("Main.Scalar"))
                          == "returned", bound=30, pause=0.5)
        check(served, "the service serves again once descriptors are free")
        check("TServerTransport died" not in log_text(environment), "the service never stopped listening")
        check(read_service_file(service_file)[0] == port, "the service file names the listening port")

        # Bad connections by the hundred write a bounded number of lines.
        before = plugin_warnings(environment)
        for _ in range(200):
            connection = raw_connection(port)
            connection.sendall(struct.pack(">I", 8) + b"garbage!")
            reads_end_of_file(connection)
            connection.close()
        written = plugin_warnings(environment) - before
        check(written <= 25, "200 bad connections write %d lines to the log" % written)
    finally:
        resource.prlimit(process.pid, resource.RLIMIT_NOFILE, (soft, hard))


def run_checks(service_file, fixture):
    port, token = read_service_file(service_file)
    check_endpoint(port, service_file)
    check_token(port, token, fixture)
    check_values(port, token, fixture)
    check_services(port, token, fixture)
    check_wire(port, token)
    check_concurrency(port, token)
    # Last: it loads another model than the one the checks above read.
    check_time_study(port, token, fixture)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--py", required=True, help="the folder of the generated thriftzrt package")
    parser.add_argument("--kivano")
    parser.add_argument("--service-file")
    args = parser.parse_args()
    sys.path.insert(0, args.py)
    folder = tempfile.mkdtemp(prefix="kivano-service-test-")
    os.chmod(folder, 0o700)
    fixture = os.path.join(folder, "fixture")
    os.mkdir(fixture)
    write_fixture(fixture)
    process = None
    try:
        if args.service_file:
            run_checks(args.service_file, fixture)
        else:
            # Every folder the program writes to lies in the test's folder: its settings, data,
            # logs and sockets never reach the user's own.
            environment = private_environment(folder)
            # Started on the fixture model, as a user opens one: the assistant stays closed.
            process = subprocess.Popen([args.kivano, os.path.join(fixture, "values.kiv")], env=environment)
            service_file = service_file_of(environment, process.pid)
            wait_for(lambda: os.path.exists(service_file) or process.poll() is not None)
            check(os.path.exists(service_file), "kivano wrote its service file")
            if os.path.exists(service_file):
                run_checks(service_file, fixture)
                check_competing_runs(*read_service_file(service_file), fixture)
                check_descriptors(process, environment, service_file)
                check_closing(process, environment, service_file, fixture)
                check_terminated_while_a_run_waits(args.kivano, fixture)
    except Exception as error:
        import traceback
        traceback.print_exc()
        check(False, "the checks ended with %r" % error)
    finally:
        if process is not None and process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                check(False, "kivano ends when asked")
        shutil.rmtree(folder, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
