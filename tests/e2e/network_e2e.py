#!/usr/bin/python3
"""The real program under Xvfb as a TCP console, against peers on 127.0.0.1:
the server on 8234 takes two clients whose bytes show in Memo3, and the send
button sends Memo4's text with its CR LF to the first client only; then, in
client mode, it connects to a loopback server, shows what that server sends
and sends it Memo4's text."""

import socket
import sys

from drive import DriveError, Layout, Session, require_free_port, run_script, wait_until

SERVER_PORT = 8234
COMBOBOX2 = (529, 29)
WAIT = 5.0


def check(session, condition, message):
    if not condition:
        session.fail(message)


def connect_with_retry(session, port):
    error = None

    def connected():
        nonlocal error
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        except OSError as e:
            error = e
            return None

    sock = wait_until(connected, WAIT, interval=0.1)
    if sock is None:
        session.fail(f"no connection to 127.0.0.1:{port}: {error}")
    return sock


def receive(sock, count, timeout=WAIT):
    """Up to count bytes, or fewer once timeout has passed or the peer closed."""
    data = b""
    ended = False

    def complete():
        nonlocal data, ended
        sock.settimeout(0.1)
        try:
            chunk = sock.recv(count - len(data))
        except socket.timeout:
            return False
        ended = not chunk
        data += chunk
        return ended or len(data) >= count

    wait_until(complete, timeout, interval=0)
    return data


def closed_by_program(sock):
    sock.settimeout(WAIT)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def pick_mode(session, index):
    """Opens ComboBox2's list and picks an item with the keyboard."""
    session.click(*COMBOBOX2)
    session.key("Up" if index == 0 else "Down")
    session.key("Return")


def main(program):
    require_free_port(SERVER_PORT)
    with Session(program) as s:
        sample = s.read_text(*Layout.MEMO4)
        check(s, sample.endswith("\n"), f"send memo holds {sample!r}")
        sample_bytes = sample.replace("\n", "\r\n").encode("gbk")

        # ---- server mode (the mode at start) ----
        s.click(*Layout.BUTTON4)   # "启动"
        first = connect_with_retry(s, SERVER_PORT)
        second = connect_with_retry(s, SERVER_PORT)

        first.sendall("alpha 甲乙\r\n".encode("gbk"))
        got = s.wait_for_text(*Layout.MEMO3, lambda t: t == "alpha 甲乙\n", timeout=WAIT)
        check(s, got == "alpha 甲乙\n", f"Memo3 holds {got!r} after the first client sent")
        second.sendall(b"beta\r\n")
        got = s.wait_for_text(*Layout.MEMO3, lambda t: t == "alpha 甲乙\nbeta\n", timeout=WAIT)
        check(s, got == "alpha 甲乙\nbeta\n", f"Memo3 holds {got!r} after the second client sent")

        s.click(*Layout.BUTTON3)   # "发 送"
        sent = receive(first, len(sample_bytes))
        check(s, sent == sample_bytes, f"the first client got {sent!r}, not {sample_bytes!r}")
        stray = receive(second, 1, timeout=0.5)
        check(s, stray == b"", f"the second client got {stray!r}")

        # ---- client mode: picking it stops the server ----
        pick_mode(s, 0)
        check(s, closed_by_program(first) and closed_by_program(second), "the server kept its clients")
        first.close()
        second.close()
        s.click(*Layout.BUTTON6)   # empty Memo3

        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(WAIT)
        s.enter_text(*Layout.EDIT1, "127.0.0.1")
        s.enter_text(*Layout.EDIT2, str(listener.getsockname()[1]))
        s.click(*Layout.BUTTON4)   # "连接"
        try:
            peer, _ = listener.accept()
        except socket.timeout:
            s.fail("the client did not connect")
        peer.sendall("from the server 你好\r\n".encode("gbk"))
        got = s.wait_for_text(*Layout.MEMO3, lambda t: t == "from the server 你好\n", timeout=WAIT)
        check(s, got == "from the server 你好\n", f"Memo3 holds {got!r} in client mode")

        s.click(*Layout.BUTTON3)
        sent = receive(peer, len(sample_bytes))
        check(s, sent == sample_bytes, f"the server got {sent!r}, not {sample_bytes!r}")

        s.click(*Layout.BUTTON4)   # "断开"
        check(s, closed_by_program(peer), "the client did not disconnect")
        peer.close()
        listener.close()
        check(s, s.alive(), "the program ended")
    print("network e2e: passed")


if __name__ == "__main__":
    run_script(main)
