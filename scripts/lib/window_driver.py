"""Drives the real Dual Console window under Xvfb the way an operator does.
Shared by the end-to-end tests (through tests/e2e/drive.py) and
scripts/screenshot.

There is no window manager: the window sits without decorations, so window
coordinates are client coordinates, and `xdotool windowactivate` fails; a
click gives the focus.  Text goes in by pasting from the clipboard (typing
drops CJK characters) and comes back with ctrl+a, ctrl+c and `xclip -o`.

    with Session(program) as s:
        s.click(150, 190)
        s.paste("你好")
        assert s.read_text(150, 190) == "你好"

Every wait is for a condition and bounded, through wait_until; a failure
raises DriveError with what the program printed.
"""

import ctypes
import ctypes.util
import hashlib
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SCREEN = (1280, 1024)
READ_TIMEOUT = 2.0    # an empty control copies nothing: this long says so
TEXT_TIMEOUT = 10.0   # bound of a wait for a text expected to show
MENU_TIMEOUT = 10.0   # bound of a wait for a menu to show or to go


class DriveError(AssertionError):
    pass


def run_script(main):
    """The entry of an end-to-end script: main(program) with the program's
    path, the one argument; a DriveError ends it with its message and status 1."""
    if len(sys.argv) != 2:
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} PATH-TO-dualconsole")
    try:
        main(sys.argv[1])
    except DriveError as e:
        print(e, file=sys.stderr)
        sys.exit(1)


class ConfigHome:
    """XDG_CONFIG_HOME for the programs a script starts (their port map and
    settings file), put back as it was by restore()."""

    def __init__(self):
        self.saved = os.environ.get("XDG_CONFIG_HOME")

    def use(self, path):
        os.environ["XDG_CONFIG_HOME"] = path

    def restore(self):
        if self.saved is None:
            os.environ.pop("XDG_CONFIG_HOME", None)
        else:
            os.environ["XDG_CONFIG_HOME"] = self.saved


def wait_until(condition, timeout, interval=0.05):
    """Calls condition() until it returns something true or timeout seconds
    have passed; what it returned last.  The one way the tests wait."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(interval)


def port_holder(port):
    """Who listens on TCP port port, as "name (pid N)" items; "" when unknown."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "0A":
                        inodes.add(fields[9])
        except OSError:
            pass
    sockets = {f"socket:[{inode}]" for inode in inodes}
    holders = []
    for pid in filter(str.isdigit, os.listdir("/proc")) if sockets else ():
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") in sockets:
                    with open(f"/proc/{pid}/comm") as f:
                        holders.append(f"{f.read().strip()} (pid {pid})")
                    break
            except OSError:
                continue   # closed meanwhile
    return ", ".join(holders)


def require_free_port(port):
    """Fails at once, naming the holder when it can, unless a server can listen
    on port on every local address (as the program's server does)."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        probe.bind(("0.0.0.0", port))
        probe.listen(1)
    except OSError as e:
        holder = port_holder(port) or "another program"
        raise DriveError(f"TCP port {port} is taken ({e.strerror}) by {holder}: "
                         f"this test needs it free, as the program's server listens on it") from None
    finally:
        probe.close()


class _NoDisplay(DriveError):
    """The program could not connect to the X server it was given."""


def end_process(proc):
    """Ends a child process: politely first, by force after 5 s."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def _require(tool):
    if shutil.which(tool) is None:
        raise DriveError(f"{tool} is not installed (scripts/install-deps installs it)")


class Xvfb:
    """An X server of its own on a free display, ended on exit.

    The display counts as up only once a client has connected to it: the
    number Xvfb reports can name a display that a client still cannot reach
    (seen once on a fresh CI machine), so a server that does not take a
    connection within 10 s is ended and another one started."""

    ATTEMPTS = 3

    def __enter__(self):
        _require("Xvfb")
        self.proc = None
        self.log = tempfile.TemporaryFile()
        for _ in range(self.ATTEMPTS):
            if self._start() and self._accepts_clients():
                return self
            self._stop()
        raise DriveError(f"Xvfb did not start a display that takes clients\n{self.report()}")

    def _start(self):
        """Starts Xvfb on a display it picks; True once it reported one."""
        # Xvfb writes the display's number to the pipe once it listens.
        # -noreset: the probe's disconnect must not reset the server under
        # the program that connects next.
        ready_read, ready_write = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(ready_write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                stdout=self.log, stderr=self.log, start_new_session=True, pass_fds=(ready_write,))
            os.close(ready_write)
            ready_write = -1
            number = b""
            ended = False

            def reported():
                nonlocal number, ended
                if select.select([ready_read], [], [], 0.1)[0]:
                    chunk = os.read(ready_read, 16)
                    ended = not chunk   # Xvfb ended without a display
                    number += chunk
                return ended or number.endswith(b"\n")

            wait_until(reported, 10, interval=0)
        finally:
            os.close(ready_read)
            if ready_write >= 0:
                os.close(ready_write)
        if not number.strip().isdigit():
            return False
        self.display = ":" + number.strip().decode()
        return True

    def _accepts_clients(self):
        return wait_until(lambda: not self.alive() or _can_open_display(self.display), 10) and self.alive()

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def report(self):
        """The server's state and what it printed, for failure messages."""
        state = "running" if self.alive() else f"ended with {self.proc.returncode if self.proc else None}"
        self.log.seek(0)
        printed = self.log.read().decode(errors="replace")
        return f"--- X server {getattr(self, 'display', '?')}: {state} ---\n{printed}"

    def _stop(self):
        end_process(self.proc)

    def __exit__(self, *exc):
        self._stop()
        self.log.close()


class Session:
    """The program running on its own Xvfb, with its window found."""

    def __init__(self, program, title="^Form1$", args=()):
        self.program = program
        self.title = title
        self.args = list(args)

    def __enter__(self):
        for tool in ("xdotool", "xclip"):
            _require(tool)
        # A program that cannot reach a display that a probe just reached is
        # started once more on a new X server; the second failure is final.
        try:
            return self._start()
        except _NoDisplay as first:
            print(f"starting once more on a new X server after:\n{first}", file=sys.stderr)
            return self._start()

    def _start(self):
        self.xvfb = Xvfb().__enter__()
        self.proc = None
        self.runtime = tempfile.mkdtemp(prefix="dc-e2e-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, DISPLAY=self.xvfb.display, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        # The program's settings: a folder of the run's own unless the caller
        # gave one, so that no run reads the user's or leaves any behind.
        if "XDG_CONFIG_HOME" not in os.environ:
            self.env["XDG_CONFIG_HOME"] = os.path.join(self.runtime, "config")
        self.log = tempfile.TemporaryFile()
        self.clip = None
        # Whatever fails from here on (the program missing, its window never
        # showing), the X server goes with it.
        try:
            self.proc = subprocess.Popen([self.program] + self.args, env=self.env, stdout=self.log, stderr=self.log)
            self.window = self._find_window()
        except Exception as e:
            no_display = isinstance(e, DriveError) and "could not connect to display" in self.output()
            report = str(e)
            self.__exit__(None, None, None)
            if no_display:
                raise _NoDisplay(report) from None
            raise
        return self

    def __exit__(self, *exc):
        end_process(self.proc)
        self._end_clipboard_server()
        self.xvfb.__exit__(*exc)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def output(self):
        """What the program printed so far."""
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def fail(self, message):
        raise DriveError(f"{message}\n--- windows shown ---\n{self._shown_windows()}\n"
                         f"--- program output ---\n{self.output()}\n{self.xvfb.report()}")

    def _shown_windows(self):
        """The program's visible windows by name ("" for a menu): a dialog or a
        menu left open explains a click that did nothing."""
        try:
            names = []
            for window in sorted(self.windows()):
                r = subprocess.run(["xdotool", "getwindowname", window], env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, timeout=10)
                names.append(f"{window.decode()} {r.stdout.decode(errors='replace').strip()!r}")
            return "\n".join(names) or "none"
        except (OSError, subprocess.SubprocessError) as e:
            return f"unknown ({e})"

    # ---- X tools ----

    def run(self, *args, input=None, timeout=10):
        try:
            r = subprocess.run(list(args), env=self.env, input=input, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"{args[0]} did not return: {' '.join(args)}")
        if r.returncode != 0:
            self.fail(f"{' '.join(args)} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout.decode(errors="replace")

    def _find_window(self):
        def shown():
            if self.proc.poll() is not None:
                self.fail(f"the program ended with {self.proc.returncode} before its window showed")
            return self.find_visible(self.title)

        window = wait_until(shown, 20, interval=0.1)
        if not window:
            self.fail(f"no visible window named {self.title}")
        return window

    def find_visible(self, title):
        """The id of a visible window whose name matches title, or None."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        ids = r.stdout.split()
        return ids[0].decode() if ids else None

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    # The pauses after a click and a key give the program the time an
    # operator's hand does; nothing shows that it has taken the input, and
    # every check after them waits for what it looks for.

    def click(self, x, y):
        """A left click at window coordinates."""
        self.run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1")
        time.sleep(0.1)

    def right_click(self, x, y):
        """A right click at window coordinates (a control's menu)."""
        self.run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "3")
        time.sleep(0.1)

    def key(self, *keys):
        self.run("xdotool", "key", "--clearmodifiers", *keys)
        time.sleep(0.05)

    def windows(self):
        """The program's visible windows (a menu has no name to find it by)."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "dualconsole"], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        return set(r.stdout.split())

    def menu(self, x, y, *keys):
        """Right-clicks (x, y), types keys into the menu once it shows (its
        item), and returns when the menu has gone: the next click or key
        meets the window, not a menu still open or one that is yet to show."""
        before = self.windows()
        self.right_click(x, y)
        menu = wait_until(lambda: self.windows() - before, MENU_TIMEOUT, interval=0.05)
        if not menu:
            self.fail(f"no menu showed at ({x}, {y})")
        self.key(*keys)
        if not wait_until(lambda: not (self.windows() & menu), MENU_TIMEOUT, interval=0.05):
            self.fail(f"the menu at ({x}, {y}) stayed after {' '.join(keys)}")

    def set_clipboard(self, text):
        """Makes text the clipboard's content; returns once an xclip of ours
        owns the clipboard.  It serves every paste until something else takes
        the clipboard, and tells in its log how many it has served."""
        self._end_clipboard_server()
        self.clip_log = tempfile.TemporaryFile()
        self.clip = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-verbose"], env=self.env,
                                     stdin=subprocess.PIPE, stdout=self.clip_log, stderr=subprocess.STDOUT)
        self.clip.stdin.write(text.encode())
        self.clip.stdin.close()
        if not wait_until(lambda: self._pastes_served() >= 0, 10):
            self.fail("xclip did not take the clipboard")

    def _pastes_served(self):
        """How many pastes our xclip has served; -1 before it owns the clipboard."""
        self.clip_log.seek(0)
        return self.clip_log.read().count(b"Waiting for selection request number") - 1

    def _end_clipboard_server(self):
        if self.clip is not None:
            end_process(self.clip)
            self.clip_log.close()
            self.clip = None

    def clipboard(self):
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=10)
        return r.stdout.decode(errors="replace") if r.returncode == 0 else None

    # ---- operator actions ----

    def paste(self, text):
        """Pastes text where the focus is; returns once the program has fetched
        it, so that the clipboard may change again."""
        self.set_clipboard(text)
        self.key("ctrl+v")
        if not wait_until(lambda: self._pastes_served() >= 1, 10):
            self.fail(f"the program did not fetch the pasted text {text!r}")

    def enter_text(self, x, y, text):
        """Replaces the text of the field or memo at (x, y) with text."""
        self.click(x, y)
        self.key("ctrl+a")
        self.paste(text)

    def read_text(self, x, y, timeout=READ_TIMEOUT):
        """The whole text of the field or memo at (x, y), CR LF as LF; "" when
        nothing was copied within the timeout (an empty control copies nothing)."""
        sentinel = f"<nothing copied {time.monotonic()}>"
        self.set_clipboard(sentinel)
        self.click(x, y)
        self.key("ctrl+a")
        self.key("ctrl+c")

        def copied():
            text = self.clipboard()
            return None if text in (None, sentinel) else text

        text = wait_until(copied, timeout)
        return text.replace("\r\n", "\n") if text else ""

    def wait_for_text(self, x, y, predicate, timeout=TEXT_TIMEOUT):
        """Reads (x, y) until predicate(text) holds or timeout passes; the last text."""
        last = ""
        deadline = time.monotonic() + timeout
        copy_time = 0.5

        def holds():
            nonlocal last, copy_time
            last = self.read_text(x, y, timeout=copy_time)
            if not last:
                # Nothing copied: an empty control, or a program too busy to
                # copy in time.  The next read gives it longer, as a copy that
                # lands after its read has ended is lost to the next read's
                # sentinel.
                copy_time = max(0.5, min(copy_time * 2, deadline - time.monotonic()))
            return predicate(last)

        wait_until(holds, timeout, interval=0)
        return last

    def grab(self, x, y, width, height):
        """A digest of what the window shows in the rectangle (window
        coordinates): equal digests, equal pixels."""
        return _grab_digest(self.env["DISPLAY"], int(self.window), x, y, width, height)

    def alive(self):
        return self.proc.poll() is None

    def close_window(self):
        """Asks the window to close as its close button does (WM_DELETE_WINDOW;
        there is no window manager to press it)."""
        _send_delete_window(self.env["DISPLAY"], int(self.window))

    def wait_exit(self, timeout=5.0):
        """The program's exit status, or None if it still runs after timeout."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def load_xlib():
    """Xlib through ctypes, with the calls used here declared."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def _grab_digest(display_name, window, x, y, width, height):
    xlib = load_xlib()
    xlib.XGetImage.restype = ctypes.POINTER(_XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise DriveError(f"cannot open display {display_name}")
    try:
        image = xlib.XGetImage(display, window, x, y, width, height, 0xFFFFFFFF, 2)   # AllPlanes, ZPixmap
        if not image:
            raise DriveError(f"cannot read the window's pixels at {x},{y} {width}x{height}")
        try:
            pixels = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        finally:
            xlib.XDestroyImage(image)
    finally:
        xlib.XCloseDisplay(display)
    return hashlib.sha256(pixels).hexdigest()


def _can_open_display(display_name):
    xlib = load_xlib()
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        return False
    xlib.XCloseDisplay(display)
    return True


def _send_delete_window(display_name, window):
    xlib = load_xlib()
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise DriveError(f"cannot open display {display_name}")
    try:
        event = _ClientMessage()
        event.type = 33   # ClientMessage
        event.window = window
        event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0   # CurrentTime
        xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


IPV4 = re.compile(r"^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$")


class Layout:
    """Centres of the window's controls, in window coordinates."""
    MEMO1 = (150, 190)
    BUTTON5 = (241, 339)
    MEMO2 = (150, 425)
    BUTTON2 = (241, 483)
    MEMO3 = (460, 190)
    BUTTON6 = (563, 339)
    MEMO4 = (460, 425)
    BUTTON3 = (563, 483)
    EDIT1 = (386, 30)
    EDIT2 = (460, 30)
    BUTTON1 = (256, 29)
    BUTTON4 = (596, 29)
