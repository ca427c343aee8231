"""Shared steps of the updater's end-to-end tests: installation folders, their listings, and the
launcher's way from a mandatory offer to a confirmed update."""

import hashlib
import os
import shutil
import signal
import socket
import threading
import time

from e2e import APP_ID, proc_stat
from test_update import Launcher, confirm_row, make_package, sha256  # noqa: F401  (re-exported)

CONFIRM = 540  # inside the confirm button of a card without the cancel button
MARKER = os.path.join("share", APP_ID, "installation")


def listing(folder):
    """Every path below folder with its kind, mode and content (a hash for files, the target for links)."""
    out = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                out.append((rel, "link", os.readlink(path)))
            elif os.path.isdir(path):
                out.append((rel, "dir", oct(st.st_mode & 0o7777)))
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                out.append((rel, "file", oct(st.st_mode & 0o7777), st.st_size, digest))
    return out


def make_installation(folder, exe, marked=True):
    """An installation folder as the installation step leaves it (marked=False: only its files)."""
    os.makedirs(os.path.join(folder, "bin"))
    os.makedirs(os.path.join(folder, "share", APP_ID))
    shutil.copyfile(exe, os.path.join(folder, "bin", "orlivo"))
    os.chmod(os.path.join(folder, "bin", "orlivo"), 0o755)
    with open(os.path.join(folder, "share", APP_ID, "installation-key"), "w") as f:
        f.write(os.urandom(16).hex() + "\n")
    if marked:
        with open(os.path.join(folder, MARKER), "w") as f:
            f.write("bin/orlivo\n")
    return os.path.join(folder, "bin", "orlivo")


def leftovers(tmp):
    return sorted(n for n in os.listdir(tmp) if n.startswith("updater-"))


def confirm_update(s, exe, env=None, shot="card"):
    """Starts the client at exe, waits for the mandatory update's card and confirms it."""
    c = s.start_client(exe=exe, cwd="/", env=env)
    ui = Launcher(s)
    pic, row = ui.wait_card(f"{shot}.png", timeout=40)
    ui.press(CONFIRM, row)
    return c, ui


def process_state(pid):
    return (proc_stat(pid) or (None,))[0]


def kill9(s, c):
    """kill -9 of the client itself, then whatever it started."""
    rest = s.descendants(c.pid)
    os.kill(c.pid, signal.SIGKILL)
    try:
        c.wait(10)
    except Exception:
        pass
    for pid in rest:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    s.wait_no_window("Orlivo", timeout=20)


class Trickle:
    """Plain-HTTP package server that announces a large body and sends 2 bytes a second."""

    def __init__(self, length=512 << 20):
        self.length = length
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.port}"

    def _serve(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            try:
                conn.recv(65536)
                conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {self.length}\r\n"
                             "Content-Type: application/gzip\r\n\r\n".encode())
                while not self.stop.is_set():
                    conn.sendall(b"\x1f\x8b")
                    time.sleep(1)
            except OSError:
                pass

    def close(self):
        self.stop.set()
        self.thread.join(5)
        self.sock.close()
