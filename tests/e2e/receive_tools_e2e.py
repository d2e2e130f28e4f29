#!/usr/bin/python3
"""The receive memo's tools on the real program under Xvfb, driven like an
operator through Memo3's shortcuts and the file dialogs, against a TCP peer on
127.0.0.1 that the client panel connects to: times and hex change the view
(hex copies as "48 65 ..."), find text and hex bytes, a miss and bad hex said
in the find bar, Save As raw, with times and as hex rows compared with what
was sent, a save that cannot be written brings up its box and leaves nothing,
and a log to a file survives `kill -9` in the middle of a flood as exactly a
prefix of the sent bytes, at least as long as what the memo had shown."""

import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import time

from drive import ConfigHome, DriveError, Layout, Session, run_script, wait_until

COMBOBOX2 = (529, 29)
MEMO3 = (324, 75, 285, 245)   # x, y, width, height in the window
WAIT = 10.0
SAVE_TITLE = "^另存为$"
LOG_TITLE = "^记录到文件$"
# A click into the memo puts the caret after the text: a find from there wraps.
FOUND = ("已找到", "已到末尾，从开头继续")
TIME_PREFIX = re.compile(rb"^[0-2]\d:[0-5]\d:[0-5]\d\.\d{3} ")


class Peer:
    """The far end: listens on an ephemeral port, takes the panel's connection."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.sent = bytearray()
        self.flooding = None

    def accept(self):
        self.listener.settimeout(WAIT)
        self.conn, _ = self.listener.accept()

    def send(self, data):
        self.conn.sendall(data)
        self.sent += data

    def flood(self):
        """Sends numbered lines until the connection breaks, in a thread: at
        most about 10 MB/s, so that what the memo shows stays a few MB to copy."""
        def run():
            n = 0
            try:
                while True:
                    block = b"".join(b"%010d the quick brown fox jumps over the lazy dog\n" % (n + i)
                                     for i in range(256))
                    n += 256
                    self.conn.sendall(block)
                    self.sent += block
                    time.sleep(0.001)
            except OSError:
                pass

        self.flooding = threading.Thread(target=run, daemon=True)
        self.flooding.start()

    def close(self):
        for sock in (self.conn, self.listener):
            if sock is not None:
                sock.close()


def hex_tokens(data):
    return [f"{b:02X}" for b in data]


class Operator:
    """Memo3 and its tools, as an operator uses them."""

    def __init__(self, session, work):
        self.s = session
        self.work = work

    def check(self, condition, message):
        if not condition:
            self.s.fail(message)

    def memo_center(self):
        return Layout.MEMO3

    def focus_memo(self):
        self.s.click(*Layout.MEMO3)

    def memo_pixels(self):
        x, y, w, h = MEMO3
        return self.s.grab(x, y, w, h)

    def copy(self, timeout=2.0):
        """ctrl+c where the focus is; what reached the clipboard, or ""."""
        sentinel = f"<nothing copied {id(self)} {os.getpid()}>"
        self.s.set_clipboard(sentinel)
        self.s.key("ctrl+c")
        text = wait_until(lambda: (lambda t: None if t in (None, sentinel) else t)(self.s.clipboard()), timeout)
        return text or ""

    def connect(self, peer):
        self.s.click(*COMBOBOX2)
        self.s.key("Up")
        self.s.key("Return")
        self.s.enter_text(*Layout.EDIT1, "127.0.0.1")
        self.s.enter_text(*Layout.EDIT2, str(peer.port))
        self.s.click(*Layout.BUTTON4)
        peer.accept()

    # ---- the find bar ----

    def status_point(self):
        """Where the find bar's status line is: its second row, after the arrows."""
        x, y, w, h = MEMO3
        return (x + 110, y + h - 12)

    def find_status(self):
        """What the find bar says, read as an operator copies it."""
        self.s.click(*self.status_point())
        self.s.key("ctrl+a")
        return self.copy(timeout=0.5)

    def wait_status(self, predicate, what):
        last = ""

        def holds():
            nonlocal last
            last = self.find_status()
            return predicate(last)

        wait_until(holds, WAIT, interval=0)
        self.check(predicate(last), f"{what}: the find bar says {last!r}")
        return last

    def find(self, text, tick_hex=False):
        """ctrl+F, the text (hex ticked or not), Enter; what the bar said once done."""
        self.focus_memo()
        self.s.key("ctrl+f")
        if tick_hex:
            self.s.key("Tab", "space", "shift+Tab")   # to the Hex box, tick, back
        self.s.paste(text)
        self.s.key("Return")
        return self.wait_status(lambda t: t != "" and not t.startswith("正在查找"), f"finding {text!r}")

    def close_find(self):
        self.s.key("Escape")

    # ---- the file dialogs ----

    def answer_file_dialog(self, title, path, type_index):
        """Names the file, picks the type-th file type, presses Save."""
        dialog = wait_until(lambda: self.s.find_visible(title), WAIT, interval=0.1)
        self.check(dialog, f"no dialog {title}")
        self.s.run("xdotool", "mousemove", "--window", dialog, "5", "5", "click", "1")
        self.s.key("ctrl+a")
        self.s.paste(path)
        self.s.key("Tab", "Home", *(["Down"] * type_index))   # the file type list
        self.s.key("Return")
        self.check(wait_until(lambda: self.s.find_visible(title) != dialog, WAIT, interval=0.1),
                   f"the dialog {title} stayed open")

    def save_as(self, path, type_index):
        self.focus_memo()
        self.s.key("ctrl+s")
        self.answer_file_dialog(SAVE_TITLE, path, type_index)

    def saved(self, path):
        """The file's bytes once the save has renamed it into place."""
        self.check(wait_until(lambda: os.path.exists(path), WAIT), f"{path} was not written")
        with open(path, "rb") as f:
            return f.read()


def without_times(data):
    out = b""
    for line in data.splitlines(keepends=True):
        if not TIME_PREFIX.match(line):
            raise DriveError(f"a line without its time: {line!r}")
        out += line[13:]
    return out


def from_hex_rows(text):
    out = bytearray()
    for row in text.decode().splitlines():
        columns = row.split("  ", 1)[1][:16 * 3]
        out += bytes.fromhex(columns)
    return bytes(out)


def scenario(program, work):
    peer = Peer()
    try:
        with Session(program) as s:
            op = Operator(s, work)
            op.connect(peer)
            data = b"Hello\r\nWorld 55\xAA\r\n" + "你好".encode("gbk") + b" tail\x00\xFF\r\n"
            peer.send(data)
            got = s.wait_for_text(*Layout.MEMO3, lambda t: t.endswith(" tail\x00\n") or "tail" in t)
            op.check("tail" in got, f"Memo3 shows {got!r}")

            # Times: the view changes, the text stays the bytes.
            op.focus_memo()
            before = op.memo_pixels()
            s.key("ctrl+t")
            op.check(wait_until(lambda: op.memo_pixels() != before, WAIT), "ctrl+T changed nothing shown")
            text = s.read_text(*Layout.MEMO3)
            op.check(text.startswith("Hello\nWorld 55"), f"with times the text reads {text!r}")
            s.key("ctrl+t")

            # Hex: the view changes and a copy gives the bytes in hex.
            before = op.memo_pixels()
            s.key("ctrl+h")
            op.check(wait_until(lambda: op.memo_pixels() != before, WAIT), "ctrl+H changed nothing shown")
            s.key("ctrl+a")
            hex_copy = op.copy()
            op.check(hex_copy.split() == hex_tokens(data), f"the hex view copies {hex_copy!r}")
            s.key("ctrl+h")

            # Find text, then hex bytes: the match is selected once the bar closes.
            said = op.find("World")
            op.check(said in FOUND, f"finding World: {said!r}")
            op.close_find()
            op.check(op.copy() == "World", "the match World is not the selection")
            said = op.find("6F 72", tick_hex=True)
            op.check(said in FOUND, f"finding 6F 72: {said!r}")
            op.close_find()
            op.check(op.copy() == "or", "the hex match 6F 72 is not the selection")
            # A miss and bad hex (Hex is still ticked).
            said = op.find("5G")
            op.check(said == "第 2 个字符不是十六进制数字", f"bad hex: {said!r}")
            s.key("Escape")
            said = op.find("99 99")
            op.check(said == "未找到", f"a miss: {said!r}")
            s.key("Escape")

            # Save As: raw, with times, hex rows; the whole history.
            raw = os.path.join(work, "saved raw.bin")
            op.save_as(raw, 0)
            op.check(op.saved(raw) == data, "the raw save is not what was sent")
            timed = os.path.join(work, "saved-times.txt")
            op.save_as(timed, 1)
            op.check(without_times(op.saved(timed)) == data, "the save with times is not what was sent")
            rows = os.path.join(work, "saved-hex.txt")
            op.save_as(rows, 2)
            op.check(from_hex_rows(op.saved(rows)) == data, "the hex save is not what was sent")

            # A name whose folder is a regular file (root writes anywhere else):
            # the box, and nothing under the name.
            plain = os.path.join(work, "plain")
            with open(plain, "wb") as f:
                f.write(b"a file")
            op.save_as(os.path.join(plain, "saved.txt"), 0)
            box = wait_until(lambda: s.find_visible(SAVE_TITLE), WAIT, interval=0.1)
            op.check(box, "no box for a save that cannot be written")
            s.key("Return")
            op.check(wait_until(lambda: not s.find_visible(SAVE_TITLE), WAIT, interval=0.1), "the box stayed")
            with open(plain, "rb") as f:
                op.check(f.read() == b"a file", "the failed save changed the file in its way")
            op.check(sorted(os.listdir(work)) == ["config", "plain", "saved raw.bin", "saved-hex.txt",
                                                  "saved-times.txt"],
                     f"the failed save left something: {sorted(os.listdir(work))}")

            # Log to a file, flood, kill -9 in the middle.  The memo is
            # cleared first, so that it shows the flood's bytes alone.
            log = os.path.join(work, "flood.log")
            op.focus_memo()
            s.key("ctrl+l")
            op.answer_file_dialog(LOG_TITLE, log, 0)
            s.click(*Layout.BUTTON6)
            start = len(peer.sent)
            peer.flood()
            op.check(wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > (1 << 20), WAIT),
                     "the log did not grow")
            op.focus_memo()
            s.key("ctrl+a")
            shown = op.copy(timeout=WAIT).encode()
            s.proc.kill()
            s.proc.wait()
            flood = bytes(peer.sent[start:])
            with open(log, "rb") as f:
                logged = f.read()
            op.check(len(shown) > 0, "the memo showed nothing of the flood")
            op.check(flood.startswith(shown), "what the memo showed is not what was sent")
            op.check(flood.startswith(logged), f"the log ({len(logged)} bytes) is not a prefix of what was sent")
            op.check(len(logged) >= len(shown),
                     f"the log holds {len(logged)} bytes, less than the {len(shown)} the memo showed")
            print(f"flood: {len(flood)} bytes sent, {len(shown)} shown, {len(logged)} in the log at kill -9")
    finally:
        peer.close()


def main(program):
    work = tempfile.mkdtemp(prefix="dc-receive-tools-e2e-")
    config_home = ConfigHome()
    try:
        # The dialogs remember their folders in the program's settings: not the machine's.
        config_home.use(os.path.join(work, "config"))
        scenario(program, work)
    finally:
        config_home.restore()
        shutil.rmtree(work, ignore_errors=True)
    print("receive tools e2e: passed")


if __name__ == "__main__":
    run_script(main)
