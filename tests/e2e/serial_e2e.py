#!/usr/bin/python3
"""The real program under Xvfb with a socat pseudo-terminal pair mapped as
COM4, driven like an operator: pick the port and the rate, open, see the far
end's bytes in Memo1, send Memo2, close and reopen; the far end going away
while open leaves the program running, and once it is back a close and a
reopen work; a port that is not there brings up the box "提示"."""

import os
import select
import shutil
import subprocess
import sys
import tempfile

from drive import ConfigHome, DriveError, Layout, Session, end_process, run_script, wait_until

COMBO1 = (86, 29)    # port name, COM1..COM9
COMBO3 = (171, 30)   # baud rate, 300..115200
BOX_TITLE = "^提示$"
WAIT = 10.0


def gbk(text):
    return text.encode("gbk")


class FarEnd:
    """A socat pseudo-terminal pair: the program opens the end linked as
    `port`, the test holds the other one, the equipment at the far end of the
    cable.  Stopping socat removes both links and hangs both ends up."""

    def __init__(self, directory):
        self.port = os.path.join(directory, "port")
        self.far = os.path.join(directory, "far")
        self.proc = None
        self.fd = None

    def start(self):
        self.proc = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.port}", f"pty,raw,echo=0,link={self.far}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        made = wait_until(lambda: self.proc.poll() is not None or (os.path.exists(self.port) and os.path.exists(self.far)),
                          WAIT, interval=0.02)
        if not made or self.proc.poll() is not None:
            raise DriveError("socat did not make its pseudo-terminal pair")
        self.fd = os.open(self.far, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def stop(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        end_process(self.proc)
        self.proc = None

    def send(self, data):
        done = 0

        def sent():
            nonlocal done
            if select.select([], [self.fd], [], 0.1)[1]:
                try:
                    done += os.write(self.fd, data[done:])
                except BlockingIOError:
                    pass
            return done >= len(data)

        if not wait_until(sent, WAIT, interval=0):
            raise DriveError("the far end could not send")

    def receive(self, count, timeout=WAIT):
        """What the program sent, until count bytes came or timeout passed."""
        got = b""

        def complete():
            nonlocal got
            if select.select([self.fd], [], [], 0.1)[0]:
                try:
                    got += os.read(self.fd, count - len(got))
                except BlockingIOError:
                    pass
            return len(got) >= count

        wait_until(complete, timeout, interval=0)
        return got


class SerialOperator:
    """The serial panel's controls, as an operator uses them."""

    def __init__(self, session):
        self.s = session

    def check(self, condition, message):
        if not condition:
            self.s.fail(message)

    def pick(self, combo, key, downs=0):
        """Opens the list, goes to its first ("Home") or last ("End") item,
        then down, and takes it."""
        self.s.click(*combo)
        self.s.key(key)
        for _ in range(downs):
            self.s.key("Down")
        self.s.key("Return")

    def pick_port(self, number):
        self.pick(COMBO1, "Home", number - 1)

    def press_open_close(self):
        self.s.click(*Layout.BUTTON1)

    def press_send(self):
        self.s.click(*Layout.BUTTON2)

    def clear_memo1(self):
        self.s.click(*Layout.BUTTON5)

    def box(self, timeout):
        """The id of the message box "提示" once it shows, or None."""
        return wait_until(lambda: self.s.find_visible(BOX_TITLE), timeout, interval=0.1)

    def expect_no_box(self, what):
        self.check(self.box(0.5) is None, f"{what}: the box 提示 showed")

    def memo1_shows(self, expected, what):
        got = self.s.wait_for_text(*Layout.MEMO1, lambda t: t == expected, timeout=WAIT)
        self.check(got == expected, f"{what}: Memo1 holds {got!r}, expected {expected!r}")


def scenario(program, far):
    with Session(program) as s:
        op = SerialOperator(s)
        op.pick_port(4)
        op.pick(COMBO3, "End")   # 115200

        # Open; the far end's bytes show in Memo1.
        op.press_open_close()
        op.expect_no_box("opening COM4")
        far.send(b"hello\r\n" + gbk("串口你好") + b"\r\n")
        op.memo1_shows("hello\n串口你好\n", "first data")

        # "发 送" sends Memo2's bytes unchanged, CR LF included, nothing added.
        op.press_send()
        sample = b"Dual Console test line\r\n"
        got = far.receive(len(sample) + 1, timeout=2)
        op.check(got == sample, f"sending the sample line gave {got!r}")
        s.enter_text(*Layout.MEMO2, "发送测试 send")
        op.press_send()
        want = gbk("发送测试 send")
        got = far.receive(len(want) + 1, timeout=2)
        op.check(got == want, f"sending the pasted text gave {got!r}")

        # Close: a send now goes nowhere.
        op.press_open_close()
        op.press_send()
        op.check(far.receive(1, timeout=0.5) == b"", "something was sent while closed")

        # Reopen.
        op.clear_memo1()
        op.press_open_close()
        op.expect_no_box("reopening COM4")
        far.send(b"again\r\n")
        op.memo1_shows("again\n", "data after the reopen")

        # The far end goes away while open: the program runs on.
        far.stop()
        op.press_send()
        op.check(s.wait_exit(1.0) is None, "the program ended when the far end went away")
        op.expect_no_box("far end gone")

        # Once it is back, a close and a reopen work.
        far.start()
        op.press_open_close()
        op.clear_memo1()
        op.press_open_close()
        op.expect_no_box("reopening once the far end is back")
        far.send(b"back\r\n")
        op.memo1_shows("back\n", "data from the far end that came back")
        s.enter_text(*Layout.MEMO2, "out")
        op.press_send()
        got = far.receive(4, timeout=2)
        op.check(got == b"out", f"sending to the far end that came back gave {got!r}")
        op.press_open_close()

        # A port that is not there: the box, then the panel is still closed,
        # so the next press opens.
        op.pick(COMBO1, "End")   # COM9
        op.press_open_close()
        box = op.box(WAIT)
        op.check(box is not None, "no box for a missing port")
        s.key("Return")
        op.check(op.box(0.5) is None, "the box did not go away with Return")
        op.check(s.alive(), "the program ended after the box")

        op.pick_port(4)
        op.clear_memo1()
        op.press_open_close()
        op.expect_no_box("opening COM4 after the box")
        far.send(b"last\r\n")
        op.memo1_shows("last\n", "data after the box")
        op.press_open_close()
        op.check(s.alive(), "the program ended")


def main(program):
    work = tempfile.mkdtemp(prefix="dc-serial-e2e-")
    far = FarEnd(work)
    config_home = ConfigHome()
    try:
        # The program finds COMn through links in its configuration folder.
        ports = os.path.join(work, "config", "dualconsole", "ports")
        os.makedirs(ports)
        os.symlink(far.port, os.path.join(ports, "COM4"))
        os.symlink(os.path.join(work, "no-such-device"), os.path.join(ports, "COM9"))
        config_home.use(os.path.join(work, "config"))
        far.start()
        scenario(program, far)
    finally:
        far.stop()
        config_home.restore()
        shutil.rmtree(work, ignore_errors=True)
    print("serial e2e: passed")


if __name__ == "__main__":
    run_script(main)
