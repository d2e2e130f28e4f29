#!/usr/bin/python3
"""The send tools of both panels on the real program under Xvfb, driven like
an operator (the send memos' right-click menus, their shortcuts, the file and
pacing dialogs), against a socat pseudo-terminal pair mapped as COM4 and a TCP
peer on 127.0.0.1 that the program connects to: each send option compared
byte for byte at the far ends, bad hex, a 256 MiB file through the
pseudo-terminal and a file through TCP compared by digest, an unreadable file,
repeat with slow readers (every message whole, no pile-up).  Then the command
line: bad values end the program with exit code 2 before it touches a
display, --help prints the usage, --log-dir logs both panels' sessions,
--server starts the server on 8234."""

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

from drive import ConfigHome, DriveError, Layout, Session, end_process, require_free_port, run_script, wait_until

WAIT = 10.0
BOX = "^提示$"
SERVER_PORT = 8234
BIG_FILE = 256 << 20
NET_FILE = 32 << 20


def gbk(text):
    return text.encode("gbk")


class Reader:
    """Reads what the program sent on a descriptor, without blocking."""

    def __init__(self, fd):
        self.fd = fd

    def read_some(self, most=1 << 20, wait=0.1):
        if not select.select([self.fd], [], [], wait)[0]:
            return b""
        try:
            return os.read(self.fd, most)
        except (BlockingIOError, InterruptedError):
            return b""

    def receive(self, count, timeout=WAIT):
        got = b""

        def complete():
            nonlocal got
            got += self.read_some(count - len(got))
            return len(got) >= count

        wait_until(complete, timeout, interval=0)
        return got

    def nothing_more(self, wait=0.5):
        return self.receive(1, timeout=wait) == b""

    def digest(self, count, timeout):
        """The SHA-256 of the next count bytes, read as they come."""
        h = hashlib.sha256()
        left = count

        def complete():
            nonlocal left
            chunk = self.read_some(min(left, 1 << 20))
            h.update(chunk)
            left -= len(chunk)
            return left <= 0

        wait_until(complete, timeout, interval=0)
        return h.hexdigest() if left == 0 else f"only {count - left} of {count} bytes came"


class PtyFarEnd(Reader):
    """A socat pseudo-terminal pair; the program opens the end linked as COM4."""

    def __init__(self, directory):
        self.port = os.path.join(directory, "port")
        far = os.path.join(directory, "far")
        self.proc = subprocess.Popen(["socat", f"pty,raw,echo=0,link={self.port}", f"pty,raw,echo=0,link={far}"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: self.proc.poll() is not None or (os.path.exists(self.port) and os.path.exists(far)),
                          WAIT, interval=0.02) or self.proc.poll() is not None:
            raise DriveError("socat did not make its pseudo-terminal pair")
        super().__init__(os.open(far, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))

    def stop(self):
        os.close(self.fd)
        end_process(self.proc)


class TcpPeer(Reader):
    """A server on 127.0.0.1 on a port the kernel picks; the program connects."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None

    def accept(self):
        if not select.select([self.listener], [], [], WAIT)[0]:
            raise DriveError("the program did not connect to the TCP peer")
        self.conn, _ = self.listener.accept()
        # A reader that holds little, so that a slow one is felt soon.
        self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        self.conn.setblocking(False)
        super().__init__(self.conn.fileno())

    def stop(self):
        if self.conn:
            self.conn.close()
        self.listener.close()


class Panel:
    """One panel's send side: its send memo, its send button, its far end."""

    def __init__(self, s, name, memo, button, far):
        self.s, self.name, self.memo, self.button, self.far = s, name, memo, button, far

    def check(self, condition, message):
        if not condition:
            self.s.fail(f"{self.name}: {message}")

    def send(self, text):
        self.s.enter_text(*self.memo, text)
        self.s.click(*self.button)

    def expect(self, wire, what):
        got = self.far.receive(len(wire))
        self.check(got == wire, f"{what}: the far end got {got!r}, expected {wire!r}")
        self.check(self.far.nothing_more(0.3), f"{what}: more than {wire!r} came")

    def menu(self, ups, downs=None):
        """The send memo's menu, item `ups` from its end; downs: in its submenu."""
        self.s.click(*self.memo)
        keys = ["Up"] * ups
        if downs is not None:
            keys += ["Right"] + ["Down"] * downs
        self.s.menu(*self.memo, *keys, "Return")

    # Items counted from the menu's end (separators are passed over).
    def line_breaks(self, index):
        self.menu(6, index)      # 0 CR LF, 1 LF, 2 CR

    def ending(self, index):
        self.menu(5, index)      # 0 none, 1 CR, 2 LF, 3 CR LF

    def shortcut(self, keys):
        self.s.click(*self.memo)
        self.s.key(keys)

    def dialog(self, title):
        window = wait_until(lambda: self.s.find_visible(title), WAIT, interval=0.05)
        self.check(window, f"the dialog {title} did not show")
        return window

    def gone(self, title, timeout=WAIT):
        return wait_until(lambda: not self.s.find_visible(title), timeout, interval=0.1)

    def pacing(self, byte_ms, line_ms):
        self.menu(3)
        self.dialog("^发送延时$")
        for value in (byte_ms, line_ms):
            self.s.key("ctrl+a")
            self.s.run("xdotool", "type", str(value))
            self.s.key("Tab")
        self.s.key("Return")
        self.check(self.gone("^发送延时$"), "the pacing dialog stayed")

    def send_file(self, path):
        self.shortcut("ctrl+shift+f")
        self.dialog("^发送文件$")
        # The dialog may show before its name field takes keys (slow under a
        # sanitizer): paste again, over what is there, until it was fetched.
        self.s.set_clipboard(path)
        for _ in range(10):
            self.s.key("ctrl+a")
            self.s.key("ctrl+v")
            if wait_until(lambda: self.s._pastes_served() >= 1, 2):
                break
        else:
            self.s.fail(f"{self.name}: the file dialog did not take the path")
        self.s.key("Return")
        self.check(self.gone("^发送文件$"), "the file dialog stayed")

    def start_repeat(self, interval_ms):
        self.menu(1)
        self.dialog("^定时重复发送$")
        self.s.key("ctrl+a")
        self.s.run("xdotool", "type", str(interval_ms))
        self.s.key("Return")
        self.check(self.gone("^定时重复发送$"), "the interval dialog stayed")

    def stop_repeat(self):
        self.shortcut("ctrl+shift+r")


def each_option(p):
    """Every send option of one panel, as the far end receives it."""
    p.send("a\nb")
    p.expect(b"a\r\nb", "the default send")
    p.line_breaks(1)
    p.send("a\nb")
    p.expect(b"a\nb", "LF line breaks")
    p.line_breaks(2)
    p.ending(3)
    p.send("a\nb")
    p.expect(b"a\rb\r\n", "CR line breaks with CR LF appended")
    p.ending(1)
    p.send("c")
    p.expect(b"c\r", "CR appended")
    p.ending(2)
    p.shortcut("ctrl+shift+h")   # send as hex
    p.send("55 aa\n0D0a ff 00")
    p.expect(b"\x55\xaa\r\n\xff\x00\n", "hex with LF appended")

    p.send("55 G1")
    box = p.dialog(BOX)
    p.s.key("Return")
    p.check(p.gone(BOX), "the bad hex box stayed")
    p.check(p.far.nothing_more(), "bad hex sent something")

    p.shortcut("ctrl+shift+h")   # text again
    p.ending(0)
    p.line_breaks(0)
    p.pacing(1, 40)
    p.send("x\ny\nz")
    p.expect(b"x\r\ny\r\nz", "a paced send")
    p.pacing(0, 0)
    p.s.enter_text(*p.memo, "by the shortcut")
    p.s.key("ctrl+Return")
    p.expect(b"by the shortcut", "ctrl+Return")
    return box


def kernel_send_buffer():
    """The most a TCP connection's kernel buffers hold on this machine: what a
    send counts as gone once the kernel has taken it."""
    with open("/proc/sys/net/ipv4/tcp_wmem") as f:
        return int(f.read().split()[2]) + 4 * 65536


def repeat_with_slow_reader(p, message_size, interval_ms, messages, buffers):
    """Repeat to a reader that takes a little at a time: every message comes
    whole and in turn, and ticks while one is on its way are skipped, not
    piled up behind it.  buffers: what the way to the reader holds beyond
    the program."""
    message = "<" + "r" * message_size + ">"
    p.s.enter_text(*p.memo, message)
    p.start_repeat(interval_ms)
    got = b""

    def read_slowly():
        nonlocal got
        got += p.far.read_some(4096, wait=0.02)
        return len(got) >= messages * len(message)

    p.check(wait_until(read_slowly, 120, interval=0.02), f"fewer than {messages} messages came")
    p.stop_repeat()
    at_stop = len(got)

    def drained():
        nonlocal got
        chunk = p.far.read_some()
        got += chunk
        return not chunk and len(got) % len(message) == 0

    p.check(wait_until(drained, 60, interval=0.2), "the repeat did not stop")
    for at in range(0, len(got), len(message)):
        p.check(got[at:at + len(message)] == message.encode(), f"the message at {at} is not whole")
    # Without the skips, the ticks of a reading this slow would have piled up
    # many times this behind the message on its way.
    limit = buffers + 2 * len(message)
    p.check(len(got) - at_stop <= limit, f"{len(got) - at_stop} bytes came after the stop (at most {limit})")


def file_sends(serial, network, work):
    big = os.path.join(work, "image.bin")
    with open(big, "wb") as f:
        f.truncate(0)
        block = os.urandom(1 << 20)
        h = hashlib.sha256()
        for i in range(BIG_FILE >> 20):
            chunk = bytes([i & 0xFF]) + block[1:]
            f.write(chunk)
            h.update(chunk)
    serial.send_file(big)
    serial.dialog("^正在发送文件$")
    digest = serial.far.digest(BIG_FILE, 240)
    serial.check(digest == h.hexdigest(), f"the 256 MiB file arrived changed: {digest}")
    serial.check(serial.gone("^正在发送文件$"), "the progress box stayed")
    serial.check(not serial.s.find_visible(BOX), "a box showed after the file")

    small = os.path.join(work, "net.bin")
    data = os.urandom(NET_FILE)
    with open(small, "wb") as f:
        f.write(data)
    network.send_file(small)
    digest = network.far.digest(NET_FILE, 120)
    network.check(digest == hashlib.sha256(data).hexdigest(), f"the file through TCP arrived changed: {digest}")
    network.check(network.gone("^正在发送文件$"), "the progress box stayed")

    # A file whose reading fails: the box, nothing sent, the program runs on.
    serial.send_file("/proc/self/mem")
    serial.dialog(BOX)
    serial.s.key("Return")
    serial.check(serial.gone(BOX), "the box about the unreadable file stayed")
    serial.check(serial.far.nothing_more(), "the unreadable file sent something")


def operator_run(program, work, pty, peer):
    args = ["--port", "COM4", "--baud", "115200", "--open", "--connect", f"127.0.0.1:{peer.port}"]
    with Session(program, args=args) as s:
        peer.accept()
        serial = Panel(s, "serial", Layout.MEMO2, Layout.BUTTON2, pty)
        network = Panel(s, "network", Layout.MEMO4, Layout.BUTTON3, peer)
        serial.check(not s.find_visible(BOX), "--open brought up a box")
        each_option(serial)
        each_option(network)
        repeat_with_slow_reader(serial, 50000, 10, 20, 1 << 20)
        repeat_with_slow_reader(network, 50000, 10, 20, kernel_send_buffer())
        file_sends(serial, network, work)
        serial.check(s.alive(), "the program ended")


def command_line(program):
    # Bad values: exit code 2 and the reason, before any display is touched
    # (there is none here: a program that tried would fail otherwise).
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["QT_QPA_PLATFORM"] = "xcb"
    a_file = os.path.abspath(__file__)
    bad = [["--bogus"], ["--port", "COM10"], ["--baud", "12345"], ["--connect", "nohost"],
           ["--connect", "127.0.0.1:1", "--server"], ["--log-dir", "/nonexistent/logs"], ["--log-dir", a_file],
           ["--open", "stray"]]
    for args in bad:
        r = subprocess.run([program] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        err = r.stderr.decode(errors="replace")
        if r.returncode != 2 or not err.startswith("dualconsole: ") or "--help" not in err or r.stdout:
            raise DriveError(f"{args}: exit {r.returncode}, stdout {r.stdout!r}, stderr {err!r}")
    r = subprocess.run([program, "--help"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if r.returncode != 0 or not r.stdout.startswith(b"Usage: dualconsole") or r.stderr:
        raise DriveError(f"--help: exit {r.returncode}, stdout {r.stdout[:200]!r}, stderr {r.stderr!r}")

    # --server starts the server: a client is taken and served.
    require_free_port(SERVER_PORT)
    with Session(program, args=["--server"]) as s:
        client = None

        def joined():
            nonlocal client
            try:
                client = socket.create_connection(("127.0.0.1", SERVER_PORT), timeout=1)
                return True
            except OSError:
                return False

        if not wait_until(joined, WAIT, interval=0.1):
            s.fail("--server: nothing listens on 8234")
        client.setblocking(False)
        panel = Panel(s, "network (--server)", Layout.MEMO4, Layout.BUTTON3, Reader(client.fileno()))
        # The start shows in the button once the client is seen.
        panel.send("to the client")
        panel.expect(b"to the client", "a send to the client of --server")
        client.close()


def log_dir_sessions(program, work, pty):
    """--log-dir logs each panel's session from its first received byte into a
    file of its own, named for the port or host_port and the session's start."""
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    peer = TcpPeer()
    try:
        args = ["--log-dir", logs, "--port", "COM4", "--open", "--connect", f"127.0.0.1:{peer.port}"]
        with Session(program, args=args) as s:
            peer.accept()
            serial_bytes = bytes(range(256)) * 4
            network_bytes = b"net \x00\xff line\r\n" * 64
            os.write(pty.fd, serial_bytes)
            peer.conn.setblocking(True)
            peer.conn.sendall(network_bytes)

            def logged(stem, data):
                names = [n for n in os.listdir(logs) if re.fullmatch(re.escape(stem) + r"-\d{8}-\d{6}\.log", n)]
                if len(names) != 1:
                    return False
                with open(os.path.join(logs, names[0]), "rb") as f:
                    return f.read() == data

            if not wait_until(lambda: logged("COM4", serial_bytes) and logged(f"127.0.0.1_{peer.port}", network_bytes),
                              WAIT, interval=0.05):
                s.fail(f"--log-dir: the logs are not what came: {sorted(os.listdir(logs))}")
    finally:
        peer.stop()


def main(program):
    work = tempfile.mkdtemp(prefix="dc-send-e2e-")
    config_home = ConfigHome()
    pty = peer = None
    try:
        ports = os.path.join(work, "config", "dualconsole", "ports")
        os.makedirs(ports)
        pty = PtyFarEnd(work)
        os.symlink(pty.port, os.path.join(ports, "COM4"))
        config_home.use(os.path.join(work, "config"))
        peer = TcpPeer()
        operator_run(program, work, pty, peer)
        log_dir_sessions(program, work, pty)
        command_line(program)
    finally:
        if pty:
            pty.stop()
        if peer:
            peer.stop()
        config_home.restore()
        shutil.rmtree(work, ignore_errors=True)
    print("send tools e2e: passed")


if __name__ == "__main__":
    run_script(main)
