#!/usr/bin/env python3
"""Start-up of the real client: the main window, profiles and the lock, the web views' data variables,
and the fatal exit on an argument that is not UTF-8."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import Session, build_dir_from_argv  # noqa: E402


def holds_open(pid, path):
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            if os.readlink(os.path.join(fd_dir, fd)) == path:
                return True
        except OSError:
            pass
    return False


def main(build):
    with Session(build, "startup") as s:
        appdata = os.path.join(s.root, "appdata")
        app_dir = os.path.join(appdata, "com.velmora.www")
        lock = os.path.join(app_dir, "primary.lock")
        profiles = os.path.join(app_dir, "profiles")

        print("check: the main window appears, titled Orlivo, 900x600 inside, and paints the launcher")
        primary = s.start_client(appdata=appdata)
        xid = s.wait_window("Orlivo", timeout=60)
        _, title, x, y, w, h = s.window("Orlivo")
        assert (w, h) == (900, 600), f"inner size {w}x{h}"
        # Painted: the launcher's gradient, logo and texts give thousands of colours; a blank or
        # half-loaded view gives a handful.
        shot = s.wait_for(lambda: (lambda p: p if s.colours(p) > 500 else None)(s.screenshot(xid, "main.png")),
                          timeout=40, what="the launcher to paint")
        print(f"  {s.colours(shot)} colours in {shot}")

        print("check: with APPDATA set the first instance holds the lock and gets profiles/default")
        assert os.path.isfile(lock), f"no lock file at {lock}"
        assert holds_open(primary.pid, lock), "the primary instance does not keep the lock file open"
        want = os.path.join(profiles, "default")
        got = s.wait_for(lambda: s.data_vars_of(primary), timeout=30, what="the web processes of the primary")
        assert got == (want, want), f"variables {got}, expected both {want}"

        print("check: a second instance gets instance_<seconds> and does not keep the lock open")
        before = int(time.time())
        second = s.start_client(appdata=appdata)
        got = s.wait_for(lambda: s.data_vars_of(second), timeout=40, what="the web processes of the second")
        after = int(time.time())
        name = os.path.basename(got[0])
        assert got[0] == got[1] and os.path.dirname(got[0]) == profiles, got
        assert name.startswith("instance_") and name[len("instance_"):].isdigit(), name
        assert before <= int(name[len("instance_"):]) <= after, f"{name} not within [{before}, {after}]"
        assert not holds_open(second.pid, lock), "a secondary instance must close the lock file at once"

        print("check: --profile work gets profiles/work")
        third = s.start_client(args=["--profile", "work"], appdata=appdata)
        got = s.wait_for(lambda: s.data_vars_of(third), timeout=40, what="the web processes of the third")
        assert got == (os.path.join(profiles, "work"),) * 2, got

        print("check: without APPDATA no variable is set and no lock is taken")
        plain = s.start_client(appdata=None)
        s.wait_for(lambda: len(s.descendants(plain.pid)) >= 2, timeout=40, what="the web processes of the fourth")
        time.sleep(1)
        assert s.data_vars_of(plain) is None, "variables set although APPDATA is unset"

        for c in (primary, second, third, plain):
            assert c.running(), f"client {c.pid} ended early: {c.stderr_text()[-500:]}"

        print("check: an argument that is not UTF-8 ends the client with status 101")
        bad = s.start_client(args=[b"--note", b"caf\xe9"], appdata=appdata)
        rc = bad.wait(timeout=30)
        assert rc == 101, f"exit status {rc}, stderr {bad.stderr_text()!r}"
        assert "UTF-8" in bad.stderr_text(), bad.stderr_text()
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
