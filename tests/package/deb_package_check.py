#!/usr/bin/python3
"""Builds the Debian package with scripts/package into a tree of its own and
checks what a user's system gets from it: the files where a desktop looks for
them, a valid menu entry and AppStream metadata, the dependencies, the MIT
license where Debian and AppStream look for it, no lintian errors, and a program that starts from the unpacked files and shows its window.

    deb_package_check.py SOURCE-DIR BUILD-DIR
"""

import glob
import gzip
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
FONTS = ("fonts-wqy-microhei", "fonts-liberation2", "fonts-symbola")
WINDOW_TIMEOUT = 30


class CheckError(AssertionError):
    pass


def run(*args, cwd=None, env=None, timeout=1500):
    r = subprocess.run(list(args), cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=timeout)
    return r.returncode, r.stdout.decode(errors="replace")


def must_run(*args, **kwargs):
    code, out = run(*args, **kwargs)
    if code != 0:
        raise CheckError(f"{' '.join(args)} failed with {code}:\n{out}")
    return out


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise CheckError(f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


def build_package(source, build, out):
    must_run(os.path.join(source, "scripts", "package"), "--build-dir", build, "--out", out, cwd=source)
    debs = glob.glob(os.path.join(out, "dualconsole_*_amd64.deb"))
    if len(debs) != 1:
        raise CheckError(f"expected one dualconsole_<version>_amd64.deb in {out}, found {os.listdir(out)}")
    return debs[0]


def check_control(deb):
    version = must_run("dpkg-deb", "-f", deb, "Version").strip()
    if os.path.basename(deb) != f"dualconsole_{version}_amd64.deb":
        raise CheckError(f"{os.path.basename(deb)} does not carry the package's version {version}")
    depends = [d.strip().split(" ")[0] for d in must_run("dpkg-deb", "-f", deb, "Depends").split(",")]
    for needed in ("libqt6widgets6",) + FONTS:
        if needed not in depends:
            raise CheckError(f"Depends lacks {needed}: {depends}")
    recommends = must_run("dpkg-deb", "-f", deb, "Recommends")
    if "qt6-translations-l10n" not in recommends:
        raise CheckError(f"Recommends lacks qt6-translations-l10n: {recommends!r}")


def check_files(root):
    """The files where the desktop, the menu, the software centre and man look."""
    expected = ["usr/bin/dualconsole", "usr/share/icons/hicolor/scalable/apps/dualconsole.svg",
                "usr/share/man/man1/dualconsole.1.gz", "usr/share/doc/dualconsole/copyright",
                "usr/share/doc/dualconsole/changelog.gz"]
    expected += [f"usr/share/icons/hicolor/{n}x{n}/apps/dualconsole.png" for n in ICON_SIZES]
    missing = [p for p in expected if not os.path.isfile(os.path.join(root, p))]
    if missing:
        raise CheckError(f"missing from the package: {missing}")
    if not os.access(os.path.join(root, "usr/bin/dualconsole"), os.X_OK):
        raise CheckError("usr/bin/dualconsole is not executable")
    for n in ICON_SIZES:
        size = png_size(os.path.join(root, f"usr/share/icons/hicolor/{n}x{n}/apps/dualconsole.png"))
        if size != (n, n):
            raise CheckError(f"the {n}x{n} icon is {size[0]}x{size[1]}")

    desktops = glob.glob(os.path.join(root, "usr/share/applications/*.desktop"))
    metainfos = glob.glob(os.path.join(root, "usr/share/metainfo/*.xml"))
    if len(desktops) != 1 or len(metainfos) != 1:
        raise CheckError(f"expected one desktop entry and one metainfo file: {desktops} {metainfos}")
    must_run("desktop-file-validate", desktops[0])
    entry = open(desktops[0], encoding="utf-8").read().splitlines()
    for line in ("Exec=dualconsole", "Icon=dualconsole", "Name=Dual Console"):
        if line not in entry:
            raise CheckError(f"{os.path.basename(desktops[0])} lacks {line}")
    out = must_run("appstreamcli", "validate", "--no-net", "--no-color", metainfos[0])
    desktop_id = os.path.basename(desktops[0])
    if f'<launchable type="desktop-id">{desktop_id}</launchable>' not in open(metainfos[0], encoding="utf-8").read():
        raise CheckError(f"the metainfo does not launch {desktop_id}:\n{out}")

    with gzip.open(os.path.join(root, "usr/share/man/man1/dualconsole.1.gz"), "rt", encoding="utf-8") as f:
        page = f.read()
    for topic in ("/dev/serial/by-id", "ttyUSB", "ttyACM", "dialout", "XDG_CONFIG_HOME", "8234", "standard error"):
        if topic.replace("-", "\\-") not in page and topic not in page:
            raise CheckError(f"the manual page does not mention {topic}")


def check_license(source, root):
    """The package says what LICENSE says: the MIT license, in the copyright
    file (machine-readable; the format calls it Expat) and in the AppStream
    metadata, whose own license is CC0-1.0."""
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        license_text = f.read()
    notice = license_text[license_text.find("Permission is hereby granted"):]
    with open(os.path.join(root, "usr/share/doc/dualconsole/copyright"), encoding="utf-8") as f:
        copyright_file = f.read()
    if "License: Expat" not in copyright_file.splitlines():
        raise CheckError(f"the copyright file does not name the Expat (MIT) license:\n{copyright_file}")
    words = " ".join(copyright_file.replace("\n .\n", "\n\n").split())
    if not notice or " ".join(notice.split()) not in words:
        raise CheckError(f"the copyright file lacks the permission notice of LICENSE:\n{copyright_file}")

    metainfo = ElementTree.parse(glob.glob(os.path.join(root, "usr/share/metainfo/*.xml"))[0]).getroot()
    licenses = (metainfo.findtext("project_license"), metainfo.findtext("metadata_license"))
    if licenses != ("MIT", "CC0-1.0"):
        raise CheckError(f"the metainfo's project and metadata licenses are {licenses}, not MIT and CC0-1.0")


def check_lintian(deb):
    code, out = run("lintian", "--fail-on", "error", deb, timeout=600)
    errors = [line for line in out.splitlines() if line.startswith("E:")]
    if code != 0 or errors:
        raise CheckError(f"lintian found errors (exit {code}):\n{out}")
    # Warnings and notes are shown, not failed on; lintian's remark about root is not one.
    tags = [line for line in out.splitlines() if line[:2] in ("W:", "I:", "P:", "N:")]
    if tags:
        print("lintian:\n" + "\n".join(tags))


def check_starts(source, program):
    """Starts the unpacked program on an X server of its own, waits for its
    window, ends it with SIGTERM: it must have run until then and end by that
    signal, not by a crash."""
    sys.path.insert(0, os.path.join(source, "scripts", "lib"))
    from window_driver import Xvfb, end_process

    with Xvfb() as xvfb, tempfile.TemporaryDirectory(prefix="dc-package-home-") as home:
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=xvfb.display, QT_QPA_PLATFORM="xcb", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        log = tempfile.TemporaryFile()
        proc = subprocess.Popen([program], env=env, stdout=log, stderr=log)

        def output():
            log.seek(0)
            return log.read().decode(errors="replace")

        try:
            deadline = time.monotonic() + WINDOW_TIMEOUT
            while True:
                if proc.poll() is not None:
                    raise CheckError(f"the program ended with {proc.returncode} before its window showed:\n{output()}")
                code, ids = run("xdotool", "search", "--onlyvisible", "--name", "^Form1$", env=env, timeout=10)
                if code == 0 and ids.split():
                    break
                if time.monotonic() > deadline:
                    raise CheckError(f"no window named Form1 after {WINDOW_TIMEOUT} s:\n{output()}\n{xvfb.report()}")
                time.sleep(0.1)
            proc.send_signal(signal.SIGTERM)
            try:
                status = proc.wait(10)
            except subprocess.TimeoutExpired:
                raise CheckError("the program did not end on SIGTERM")
            if status not in (0, -signal.SIGTERM):
                raise CheckError(f"the program ended with {status} on SIGTERM:\n{output()}")
        finally:
            end_process(proc)
            log.close()


def main(source, build):
    with tempfile.TemporaryDirectory(prefix="dc-package-") as tmp:
        deb = build_package(source, build, os.path.join(tmp, "dist"))
        check_control(deb)
        root = os.path.join(tmp, "root")
        must_run("dpkg-deb", "-x", deb, root)
        check_files(root)
        check_license(source, root)
        check_lintian(deb)
        check_starts(source, os.path.join(root, "usr/bin/dualconsole"))
    print(f"package check: {os.path.basename(deb)} passed")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: deb_package_check.py SOURCE-DIR BUILD-DIR")
    try:
        main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    except (CheckError, AssertionError, subprocess.TimeoutExpired) as e:
        print(e, file=sys.stderr)
        sys.exit(1)
