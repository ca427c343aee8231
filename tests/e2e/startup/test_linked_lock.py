#!/usr/bin/env python3
"""A primary.lock that is a symbolic link is not followed: the client creates and locks nothing outside
its application folder, takes no profile of its own from such a lock, and still starts."""

import fcntl
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402


def opened_by(pids, path):
    for pid in pids:
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
    return False


def locked(path):
    with open(path, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        fcntl.flock(f, fcntl.LOCK_UN)
        return False


def main(build):
    with Session(build, "linked_lock") as s:
        ck = Checks()
        elsewhere = os.path.join(s.root, "elsewhere")
        os.makedirs(elsewhere)
        cases = [
            # (what, target of the link, content of the target before, or None: no target)
            ("a dangling link to a file elsewhere", os.path.join(elsewhere, "made-by-client.lock"), None),
            ("a link to an existing file elsewhere", os.path.join(elsewhere, "existing.lock"), b"keep me\n"),
        ]
        for n, (what, target, content) in enumerate(cases, 1):
            appdata = os.path.join(s.root, f"appdata-{n}")
            app_dir = os.path.join(appdata, "com.velmora.www")
            os.makedirs(app_dir)
            lock = os.path.join(app_dir, "primary.lock")
            os.symlink(target, lock)
            if content is not None:
                with open(target, "wb") as f:
                    f.write(content)
            print(f"check: primary.lock is {what}", flush=True)
            c = s.start_client(appdata=appdata)
            s.wait_window("Orlivo", timeout=60)
            s.wait_for(lambda: len(s.descendants(c.pid)) >= 2, timeout=40, what="the web processes")
            time.sleep(1)
            pids = [c.pid] + s.descendants(c.pid)
            if content is None and os.path.lexists(target):
                ck.fail(f"{what}: the client created {target}")
            if content is not None:
                with open(target, "rb") as f:
                    if f.read() != content:
                        ck.fail(f"{what}: the file behind the link changed")
                if opened_by(pids, target) or locked(target):
                    ck.fail(f"{what}: the client opened or locked the file behind the link")
            if not os.path.islink(lock) or os.readlink(lock) != target:
                ck.fail(f"{what}: the link itself was changed")
            got = s.data_vars_of(c)
            if got is not None:
                ck.fail(f"{what}: the client took a profile from the link: {got}")
            if not c.running():
                ck.fail(f"{what}: the client ended: {c.stderr_text()[-500:]}")
            c.kill()
        ck.done()
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
