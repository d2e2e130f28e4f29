#!/usr/bin/python3
"""The real program under Xvfb: the window opens centred at its fixed size,
the host field holds an IPv4 address, text typed into a receive memo shows,
each clear button empties its own receive memo only, and closing the window
ends the program."""

import sys

from drive import IPV4, SCREEN, DriveError, Layout, Session, run_script


def check(session, condition, message):
    if not condition:
        session.fail(message)


def main(program):
    with Session(program) as s:
        x, y, width, height = s.geometry()
        check(s, (width, height) == (630, 531), f"client area {width}x{height}")
        check(s, (x, y) == ((SCREEN[0] - 630) // 2, (SCREEN[1] - 531) // 2), f"window at {x},{y}, not centred")

        host = s.read_text(*Layout.EDIT1)
        check(s, IPV4.match(host) is not None, f"host field holds {host!r}")
        check(s, s.wait_for_text(*Layout.EDIT2, lambda t: t == "8234") == "8234", "port field")

        sample = s.read_text(*Layout.MEMO2)
        check(s, sample.endswith("\n") and sample.count("\n") == 1, f"send memo holds {sample!r}")

        serial_text = "串口 receive 你好"
        network_text = "网络 receive"
        s.enter_text(*Layout.MEMO1, serial_text)
        s.enter_text(*Layout.MEMO3, network_text)
        got = s.wait_for_text(*Layout.MEMO1, lambda t: t == serial_text)
        check(s, got == serial_text, f"Memo1 holds {got!r}")

        s.click(*Layout.BUTTON5)   # "清 空" of the serial receive area
        check(s, s.read_text(*Layout.MEMO1) == "", "Memo1 not emptied")
        got = s.wait_for_text(*Layout.MEMO3, lambda t: t == network_text)
        check(s, got == network_text, f"Button5 touched Memo3: it holds {got!r}")
        got = s.wait_for_text(*Layout.MEMO2, lambda t: t == sample)
        check(s, got == sample, f"Button5 touched Memo2: it holds {got!r}")

        s.click(*Layout.BUTTON6)   # "清 空" of the network receive area
        check(s, s.read_text(*Layout.MEMO3) == "", "Memo3 not emptied")
        got = s.wait_for_text(*Layout.MEMO4, lambda t: t == sample)
        check(s, got == sample, f"Button6 touched Memo4: it holds {got!r}")
        check(s, s.alive(), "the program ended")

        s.close_window()           # the close button: FormClose runs, the program ends
        status = s.wait_exit()
        check(s, status == 0, f"after closing the window the program {'still runs' if status is None else f'ended with {status}'}")
    print("window e2e: passed")


if __name__ == "__main__":
    run_script(main)
