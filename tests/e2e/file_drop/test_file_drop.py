#!/usr/bin/env python3
"""A file dropped on a web-application window: the web view does not open it as a page (the window's
own file-drop handling is off), and the page's own drag-and-drop handlers still get the drop."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session  # noqa: E402

RECORD_DROPS = """
    window.__drops = [];
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', (e) => window.__drops.push(e.dataTransfer.types.join(',')));
    return true;"""


def drop(s, helper, window, uri):
    xid, _, x, y, w, h = window
    r = subprocess.run([helper, xid, str(x + w // 2), str(y + h // 2), uri], env=s.tool_env(),
                       capture_output=True, text=True, timeout=30)
    return r.returncode, r.stderr.strip()


def where(page):
    """The page's address, or None when the agent page no longer answers (it was navigated away)."""
    try:
        return page.run("return location.href", timeout=10).get("value")
    except Exception:
        return None


def main(build, helper):
    with Session(build, "file_drop") as s:
        a = Site(s)
        c = s.start_signed_in(manage_url=a.url())
        ck = Checks()
        admin = a.page("admin_window")
        admin.wait_hello()
        window = s.window(s.SIGN_IN_TITLES["admin"])
        assert window, f"no admin window: {s.windows()}"
        dropped = os.path.join(s.home, "dropped.html")
        with open(dropped, "w") as f:
            f.write("<!doctype html><title>dropped</title><p>a dropped file</p>\n")
        uri = "file://" + dropped
        before = where(admin)

        for label, script in (("a page without drop handlers", None),
                              ("a page that takes drops", RECORD_DROPS)):
            if script:
                admin.eval(script)
            rc, err = drop(s, helper, window, uri)
            ck.true(f"drop on {label}: the drop is delivered", rc == 0, f"the helper failed ({rc}): {err}")
            time.sleep(2)
            now = where(admin)
            ck.eq(f"drop on {label}: the page the window shows (the web view must not open the dropped file)",
                  now, before)
            if now != before:
                break
            if script:
                drops = admin.eval("return window.__drops")
                # The page sees what was dropped as a URI list (WebKit keeps the file's address from it).
                ck.true("the page's drop handler got one URI-list drop",
                        len(drops) == 1 and "text/uri-list" in drops[0].split(","), f"got {drops}")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR XDND_DROP")
    main(sys.argv[1], sys.argv[2])
