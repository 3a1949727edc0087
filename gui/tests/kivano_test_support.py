"""What the end-to-end tests of the desktop program share: a private set of folders for a start of
kivano, the remote-control service's client (Debian's python3-thrift with the Python code
generated from gui/data/zrt.thrift), bounded waits, and the X server as a user's desktop sees it
(through libX11 and libXtst with ctypes): windows by process, closing a window as a window
manager's close button does, a window named after another process, the input focus and keys.

The GUI plug-in of the tests (data/echo_plugin.py) connects back through the same client.
"""

import ctypes
import ctypes.util
import os
import socket
import time

RESULTS = {"passed": 0, "failed": 0}
TIMEOUT_MS = 30000  # every socket's time-out: a hang fails the test instead of stopping it
BOUND = 120  # seconds a start, a load or an end may take before it counts as hung


def check(condition, what):
    """Counts the check; a failed one is reported with `what`. Answers the condition."""
    if condition:
        RESULTS["passed"] += 1
    else:
        RESULTS["failed"] += 1
        print("FAILED: " + what, flush=True)
    return condition


def summary():
    """Prints "N passed, N failed" and answers the exit status: 1 after a failed check."""
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]), flush=True)
    return 1 if RESULTS["failed"] else 0


def wait_for(condition, bound=BOUND, pause=0.05):
    """Whether `condition()` came true within `bound` seconds (asked every `pause` seconds)."""
    deadline = time.monotonic() + bound
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(pause)


def private_environment(folder):
    """The environment of a kivano start whose settings, data, logs and sockets all lie in
    `folder` (made here): every XDG folder, HOME and TMPDIR. The runtime folder is
    `folder`/run_dir."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    for name in ("CONFIG_HOME", "DATA_HOME", "CACHE_HOME", "STATE_HOME", "DOCUMENTS_DIR", "RUNTIME_DIR"):
        path = os.path.join(folder, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        environment["XDG_" + name] = path
    environment["XDG_CONFIG_DIRS"] = os.path.join(folder, "etc")
    environment["XDG_DATA_DIRS"] = os.path.join(folder, "share")
    environment["HOME"] = folder
    environment["TMPDIR"] = folder
    environment.pop("QT_QPA_PLATFORM", None)
    return environment


def service_file_of(environment, pid):
    """The service file that the kivano process `pid` started with `environment` writes."""
    return os.path.join(environment["XDG_RUNTIME_DIR"], "kivano", "service-%d" % pid)


def read_service_file(path):
    """The port and the session token of a service file."""
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value
    return int(values["port"]), values["token"]


class Connection:
    """One connection to the local service, with a client for each of its services; with a token
    it authenticates first. Answers of 10^6 numbers pass the library's default limits: they are
    raised as the service raises its own."""

    def __init__(self, port, token=None):
        from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol
        from thrift.transport import TSocket, TTransport
        from thriftzrt import (KivanoModelPluginService, ModelService, PluginInfoService, SessionService,
                               ZRTCompoundService, ZRTService)

        self.socket = TSocket.TSocket("::1", port)
        self.socket.setTimeout(TIMEOUT_MS)
        self.transport = TTransport.TFramedTransport(self.socket)
        self.protocol = TBinaryProtocol.TBinaryProtocol(self.transport, string_length_limit=16 * 1024 * 1024,
                                                        container_length_limit=8 * 1000 * 1000)
        self.transport.open()

        def service(name, module):
            return module.Client(TMultiplexedProtocol.TMultiplexedProtocol(self.protocol, name))

        self.session = service("SessionService", SessionService)
        self.model = service("ModelService", ModelService)
        self.zrt = service("ZRTService", ZRTService)
        self.compound = service("ZRTCompoundService", ZRTCompoundService)
        self.model_plugin = service("KivanoModelPluginService", KivanoModelPluginService)
        self.plugin_info = service("PluginInfoService", PluginInfoService)
        if token is not None:
            self.session.Authenticate(token)

    def closed_by_peer(self):
        try:
            return self.socket.handle.recv(1) == b""
        except (ConnectionResetError, OSError):
            return True

    def close(self):
        self.transport.close()


def raw_connection(port):
    return socket.create_connection(("::1", port), timeout=TIMEOUT_MS / 1000)


def process_ended(pid):
    """Whether the process no longer runs (gone, or a zombie no one has collected yet)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError):
        return True


# --- The X server -------------------------------------------------------------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X11:
    """The display of $DISPLAY through libX11 (and libXtst for keys)."""

    IS_VIEWABLE = 2
    CLIENT_MESSAGE = 33

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_Attributes)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_Event)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                          ctypes.c_ulong]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A window may go between the moment it is listed and the moment it is asked about: the
        # request then fails (BadWindow), which libX11's default handler answers by ending the
        # process. Such a window reads as gone instead.
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [handler]
        self._ignore_errors = handler(lambda display, event: 0)
        x.XSetErrorHandler(self._ignore_errors)
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display (run through scripts/xvfb-test)")
        self.root = x.XDefaultRootWindow(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def children(self, window=None):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        items, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root if window is None else window, ctypes.byref(root),
                                 ctypes.byref(parent), ctypes.byref(items), ctypes.byref(count)):
            return []
        found = [items[i] for i in range(count.value)]
        if items:
            self.x.XFree(items)
        return found

    def property(self, window, name):
        """A property's values: a list of numbers (format 32), else its bytes; None without it."""
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.display, window, self.atom(name), 0, 1 << 16, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(form), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if form.value == 32:
                return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[:count.value])
            return ctypes.string_at(data, count.value * form.value // 8)
        finally:
            self.x.XFree(data)

    def viewable(self, window):
        attributes = _Attributes()
        return bool(self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))) and \
            attributes.map_state == self.IS_VIEWABLE

    def windows_of(self, pid):
        """The top-level windows on the screen whose _NET_WM_PID is `pid`, as (window, name)."""
        found = []
        for window in self.children():
            if self.property(window, "_NET_WM_PID") == [pid] and self.viewable(window):
                name = self.property(window, "_NET_WM_NAME") or self.property(window, "WM_NAME") or b""
                found.append((window, name.decode("utf-8", "replace")))
        return found

    def close_window(self, window):
        """Asks the window's program to close it, as a window manager's close button does."""
        event = _Event()
        event.client.type = self.CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.display, 0)

    def make_window(self, pid):
        """A mapped top-level window whose _NET_WM_PID names the process `pid`."""
        window = self.x.XCreateSimpleWindow(self.display, self.root, 20, 20, 200, 100, 0, 0, 0)
        value = ctypes.c_long(pid)
        self.x.XChangeProperty(self.display, window, self.atom("_NET_WM_PID"), 6, 32, 0,  # CARDINAL, Replace
                               ctypes.byref(value), 1)
        self.x.XMapWindow(self.display, window)
        self.x.XSync(self.display, 0)
        return window

    def destroy_window(self, window):
        self.x.XDestroyWindow(self.display, window)
        self.x.XSync(self.display, 0)

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def set_focus(self, window):
        self.x.XSetInputFocus(self.display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.x.XSync(self.display, 0)

    def key(self, keysym, down):
        """Presses (or releases) the key of the keysym, as the keyboard does."""
        code = self.x.XKeysymToKeycode(self.display, keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x.XSync(self.display, 0)

    def tap(self, keysym):
        self.key(keysym, True)
        self.key(keysym, False)


KEY_RETURN = 0xFF0D
KEY_ESCAPE = 0xFF1B
KEY_CONTROL_L = 0xFFE3
