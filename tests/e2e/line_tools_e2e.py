#!/usr/bin/python3
"""The panels' line tools in the real program under Xvfb, driven like an
operator: a right-click on the port box opens "端口设置…", whose choices
(2 stop bits, XON/XOFF) reach the port; a setting the port refuses brings one
box "提示" and the port keeps what it had; with "设备恢复时自动重新打开" on,
a socat pair mapped as COM4 that goes away (socat ended) and comes back (socat
started again with the same links) leaves a mark in the history, turns the
lamp silver, and is reopened with the same settings.  Then the TCP client
with "断线后自动重新连接" on, against a loopback server that closes and
listens again on its port: it reconnects, with marks and a countdown in the
status bar.

A mark is drawn in the history, not part of the text: it shows as a change of
the memo's pixels while its copied text stays the same.  The status bar is
read the same way: its pixels, compared with what it showed before."""

import ctypes
import os
import shutil
import socket
import sys
import tempfile
import termios
import time

from drive import ConfigHome, DriveError, Layout, Session, load_xlib, run_script, wait_until
from serial_e2e import COMBO1, COMBO3, FarEnd

BOX_TITLE = "^提示$"
DIALOG_TITLE = "^端口设置$"
COMBOBOX2 = (529, 29)
WAIT = 10.0

# Regions in window coordinates: (x, y, width, height).
LAMP1 = (24, 24, 10, 10)
LAMP2 = (320, 24, 10, 10)
MEMO1 = (24, 77, 261, 241)
MEMO3 = (326, 77, 281, 241)
STATUS = (2, 514, 296, 15)

SILVER = (192, 192, 192)
GREEN = (0, 128, 0)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def grab(session, region):
    """The pixels of region of the window, as bytes (BGRX rows)."""
    xlib = load_xlib()
    xlib.XGetImage.restype = ctypes.POINTER(_XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(session.env["DISPLAY"].encode())
    if not display:
        session.fail("cannot open the display to read pixels")
    try:
        x, y, w, h = region
        image = xlib.XGetImage(display, int(session.window), x, y, w, h, 0xFFFFFFFF, 2)   # ZPixmap
        if not image:
            session.fail(f"no image of {region}")
        img = image.contents
        if img.bits_per_pixel != 32:
            session.fail(f"{img.bits_per_pixel} bits per pixel")
        rows = [ctypes.string_at(ctypes.addressof(img.data.contents) + r * img.bytes_per_line, w * 4)
                for r in range(h)]
        xlib.XFree(img.data)
        xlib.XFree(image)
        return b"".join(rows)
    finally:
        xlib.XCloseDisplay(display)


def colour(session, region):
    """The colour most of region shows, as (r, g, b)."""
    pixels = grab(session, region)
    counts = {}
    for i in range(0, len(pixels), 4):
        rgb = (pixels[i + 2], pixels[i + 1], pixels[i])
        counts[rgb] = counts.get(rgb, 0) + 1
    return max(counts, key=counts.get)


class Operator:
    def __init__(self, session):
        self.s = session

    def check(self, condition, message):
        if not condition:
            self.s.fail(message)

    def menu_item(self, box, downs):
        """Right-clicks box and takes the menu's item number downs (from 1)."""
        self.s.menu(*box, *(["Down"] * downs), "Return")

    def dialog(self):
        """Opens the port settings dialog from the port box's menu."""
        self.menu_item(COMBO1, 1)
        found = wait_until(lambda: self.s.find_visible(DIALOG_TITLE), WAIT, interval=0.1)
        self.check(found, "the port settings dialog did not open")
        return found

    def dialog_closed(self, timeout=WAIT):
        return wait_until(lambda: self.s.find_visible(DIALOG_TITLE) is None, timeout, interval=0.1)

    def box(self, timeout):
        return wait_until(lambda: self.s.find_visible(BOX_TITLE), timeout, interval=0.1)

    def wait_colour(self, region, rgb, what):
        got = wait_until(lambda: colour(self.s, region) == rgb, WAIT, interval=0.05)
        self.check(got, f"{what}: {region} shows {colour(self.s, region)}, not {rgb}")

    def memo1_shows(self, expected, what):
        got = self.s.wait_for_text(*Layout.MEMO1, lambda t: t == expected, timeout=WAIT)
        self.check(got == expected, f"{what}: Memo1 holds {got!r}, expected {expected!r}")

    def still(self, region, focus_elsewhere):
        """The pixels of region once nothing moves there: the focus goes to
        focus_elsewhere first, so that no caret blinks and no selection shows."""
        self.s.click(*focus_elsewhere)
        last = None

        def steady():
            nonlocal last
            now = grab(self.s, region)
            same = now == last
            last = now
            return same

        # Two grabs a caret's blink apart that agree.
        self.check(wait_until(steady, WAIT, interval=0.6), f"{region} never stood still")
        return last

    def pixels_change(self, region, before, what, timeout=WAIT):
        changed = wait_until(lambda: grab(self.s, region) != before, timeout, interval=0.05)
        self.check(changed, f"{what}: nothing changed in {region}")


def near_end_settings(far):
    """The port's terminal settings as the kernel holds them, read through a
    second open of the program's end; None where the system refuses that open
    (the program set TIOCEXCL, which only root passes)."""
    try:
        fd = os.open(far.port, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        return None
    try:
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def check_line(op, far, what):
    """The port runs with 2 stop bits and XON/XOFF: an XOFF from the far end
    holds the program's output, which XON lets go, and the XOFF itself never
    reaches Memo1."""
    attrs = near_end_settings(far)
    if attrs is not None:
        op.check(attrs[2] & termios.CSTOPB, f"{what}: the port does not have 2 stop bits")
        op.check(attrs[0] & termios.IXON and attrs[0] & termios.IXOFF, f"{what}: the port has no XON/XOFF")
    far.send(b"\x13")
    op.s.enter_text(*Layout.MEMO2, "held")
    op.s.click(*Layout.BUTTON2)
    got = far.receive(4, timeout=1.0)
    op.check(got == b"", f"{what}: the output went on after XOFF: {got!r}")
    far.send(b"\x11")
    got = far.receive(4, timeout=WAIT)
    op.check(got == b"held", f"{what}: after XON the far end got {got!r}")


def serial_scenario(s, far):
    op = Operator(s)
    op.s.click(*COMBO1)
    op.s.key("Home", "Down", "Down", "Down", "Return")   # COM4
    op.s.click(*COMBO3)
    op.s.key("End", "Return")                            # 115200
    s.click(*Layout.BUTTON1)
    op.check(op.box(0.5) is None, "opening COM4 brought a box")
    op.wait_colour(LAMP1, GREEN, "the port opened")

    # 2 stop bits and XON/XOFF, chosen in the dialog with the keyboard:
    # data bits, parity, stop bits, flow control, DTR, RTS, OK, Cancel.
    op.dialog()
    s.key("Tab", "Tab", "End")           # stop bits: 2
    s.key("Tab", "Down", "Down")         # flow control: XON/XOFF
    s.key("Return")                      # OK
    op.check(op.dialog_closed(), "the dialog stayed open after OK")
    op.check(op.box(0.5) is None, "a box after settings the port takes")
    check_line(op, far, "after the dialog")
    got = s.read_text(*Layout.MEMO1)
    op.check(got == "", f"XOFF and XON reached Memo1: {got!r}")

    # 1.5 stop bits with 8 data bits: the port refuses; one box, the dialog
    # stays, and the port keeps 2 stop bits.
    op.dialog()
    s.key("Tab", "Tab", "Home", "Down")  # stop bits: 1.5
    s.key("Return")
    box = op.box(WAIT)
    op.check(box is not None, "no box for a setting the port refuses")
    s.key("Return")
    op.check(op.box(0.5) is None, "more than one box, or it stayed")
    op.check(s.find_visible(DIALOG_TITLE) is not None, "the dialog closed although the setting was refused")
    s.key("Escape")
    op.check(op.dialog_closed(), "the dialog did not go with Escape")
    check_line(op, far, "after the refusal")

    # Reopening on; data, then the device goes away: a mark, the lamp silver.
    # Memo1 is still empty (XOFF and XON never reach it), so no clear that
    # could come after the data.
    op.menu_item(COMBO3, 2)
    far.send(b"before\r\n")
    op.memo1_shows("before\n", "data before the loss")
    memo = op.still(MEMO1, Layout.MEMO2)
    far.stop()
    op.wait_colour(LAMP1, SILVER, "the device went away")
    op.pixels_change(MEMO1, memo, "no mark in Memo1 at the loss")
    gone = op.still(MEMO1, Layout.MEMO2)
    op.memo1_shows("before\n", "the mark changed the text")

    # socat again with the same links: reopened with the same settings.
    far.start()
    started = time.monotonic()
    op.wait_colour(LAMP1, GREEN, "the device came back")
    print(f"reopened {time.monotonic() - started:.2f} s after socat made its links again "
          f"(shared machine)")
    op.pixels_change(MEMO1, gone, "no mark in Memo1 at the return")
    op.still(MEMO1, Layout.MEMO2)
    far.send(b"after\r\n")
    op.memo1_shows("before\nafter\n", "data after the return")
    check_line(op, far, "after the return")

    # The button still closes.
    s.click(*Layout.BUTTON1)
    op.wait_colour(LAMP1, SILVER, "closing")


def reserve_port():
    """A loopback port held bound (not listening) for the run, so that no
    other program takes it while the server does not listen."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", 0))
    return holder


def listen_on(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    listener.settimeout(WAIT)
    return listener


def network_scenario(s):
    op = Operator(s)
    holder = reserve_port()
    port = holder.getsockname()[1]
    listener = listen_on(port)
    try:
        s.click(*COMBOBOX2)
        s.key("Up", "Return")                    # TCP Client
        s.enter_text(*Layout.EDIT1, "127.0.0.1")
        s.enter_text(*Layout.EDIT2, str(port))
        op.menu_item(Layout.BUTTON4, 1)          # 断线后自动重新连接
        s.click(*Layout.BUTTON4)                 # 连接
        try:
            peer, _ = listener.accept()
        except socket.timeout:
            s.fail("the client did not connect")
        op.wait_colour(LAMP2, GREEN, "connected")
        connected_status = grab(s, STATUS)
        peer.sendall(b"first\r\n")
        got = s.wait_for_text(*Layout.MEMO3, lambda t: t == "first\n", timeout=WAIT)
        op.check(got == "first\n", f"Memo3 holds {got!r}")
        memo = op.still(MEMO3, Layout.MEMO4)

        # The server closes and stops listening: a mark, a countdown.
        listener.close()
        peer.close()
        op.wait_colour(LAMP2, SILVER, "the server closed")
        op.pixels_change(MEMO3, memo, "no mark in Memo3 at the loss")
        waiting = grab(s, STATUS)
        op.check(waiting != connected_status, "the status bar still reads as connected")
        op.pixels_change(STATUS, waiting, "the status bar does not count down", timeout=5)
        lost = op.still(MEMO3, Layout.MEMO4)

        # It listens again: the client is back, the status as when it first connected.
        listener = listen_on(port)
        try:
            peer, _ = listener.accept()
        except socket.timeout:
            s.fail("the client did not reconnect")
        op.wait_colour(LAMP2, GREEN, "reconnected")
        same = wait_until(lambda: grab(s, STATUS) == connected_status, WAIT, interval=0.05)
        op.check(same, "the status bar does not read as connected again")
        op.pixels_change(MEMO3, lost, "no mark in Memo3 at the return")
        peer.sendall(b"again\r\n")
        got = s.wait_for_text(*Layout.MEMO3, lambda t: t == "first\nagain\n", timeout=WAIT)
        op.check(got == "first\nagain\n", f"Memo3 holds {got!r} after the reconnect")

        # The button disconnects as before.
        s.click(*Layout.BUTTON4)                 # 断开
        op.wait_colour(LAMP2, SILVER, "disconnected by the operator")
        peer.settimeout(WAIT)
        op.check(peer.recv(1) == b"", "the client did not disconnect")
        peer.close()
    finally:
        listener.close()
        holder.close()


def main(program):
    work = tempfile.mkdtemp(prefix="dc-line-e2e-")
    far = FarEnd(work)
    config_home = ConfigHome()
    try:
        config = os.path.join(work, "config")
        ports = os.path.join(config, "dualconsole", "ports")
        os.makedirs(ports)
        os.symlink(far.port, os.path.join(ports, "COM4"))
        config_home.use(config)   # the port map and the settings file
        far.start()
        with Session(program) as s:
            serial_scenario(s, far)
            network_scenario(s)
            if not s.alive():
                s.fail("the program ended")
        settings = os.path.join(config, "dualconsole", "dualconsole.conf")
        with open(settings, encoding="utf-8") as f:
            kept = f.read()
        for line in ("stopBits=2", "flow=xonxoff", "serial=true", "network=true"):
            if line not in kept:
                raise DriveError(f"the settings file lacks {line}:\n{kept}")
    finally:
        far.stop()
        config_home.restore()
        shutil.rmtree(work, ignore_errors=True)
    print("line tools e2e: passed")


if __name__ == "__main__":
    run_script(main)
