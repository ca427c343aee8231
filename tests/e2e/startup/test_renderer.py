#!/usr/bin/env python3
"""The client turns the engine's DMABUF renderer off for itself and its web processes (it draws
without hardware acceleration), unless the user's environment sets the variable; the launcher paints
the same either way (screenshots of both are kept in the artifacts)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402

VAR = "WEBKIT_DISABLE_DMABUF_RENDERER"


def main(build):
    with Session(build, "renderer") as s:
        s.demo_service()
        ck = Checks()
        for what, env, want in [("unset", {VAR: None}, "1"), ("set to 0 by the user", {VAR: "0"}, "0"),
                                ("set to 1 by the user", {VAR: "1"}, "1")]:
            print(f"check: with {VAR} {what} the web processes get {want}", flush=True)
            c = s.start_client(env=env)
            xid = s.wait_window("Orlivo", timeout=60)
            got = s.wait_for(lambda: [s.environ(p).get(VAR) for p in s.descendants(c.pid)
                                      if "WebKitWebProcess" in " ".join(s.cmdline(p))], timeout=40,
                             what="the web process")
            if set(got) != {want}:
                ck.fail(f"{VAR} {what}: web processes got {got}")
            name = f"launcher-{VAR.lower()}-{env[VAR] or 'unset'}.png"
            shot = s.wait_for(lambda: (lambda p: p if s.colours(p) > 500 else None)(s.screenshot(xid, name)),
                              timeout=40, what="the launcher to paint")
            print(f"  {s.colours(shot)} colours in {shot}")
            c.kill()
            s.wait_no_window("Orlivo")
        ck.done()
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
