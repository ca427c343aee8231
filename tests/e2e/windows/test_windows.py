#!/usr/bin/env python3
"""open_window from an admitted page: a new 1200x800 window with its title; the same label again only
brings that window to the front (and says so on stdout); a closed label is created anew; an asset path
opens the embedded launcher, whose calls are local; bad labels and unparsable addresses open nothing."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402

FOUND = "窗口已经打开 "


def stacking(s, *titles):
    """Positions of the titled windows, topmost first (xwininfo lists the top of the stack first)."""
    order = [w[1] for w in s.windows()]
    return [order.index(t) if t in order else None for t in titles]


def focused(s):
    r = s._tool("xdotool", "getwindowfocus", check=False)
    return int(r.stdout.strip() or 0)


def main(build):
    with Session(build, "windows") as s:
        a = Site(s)
        c = s.start_signed_in(manage_url=a.url())
        ck = Checks()

        admin = a.page("admin_window")
        admin.wait_hello()

        print("check: open_window creates a 1200x800 window with the given title on the given address")
        ck.expect("open_window w1", admin.invoke("open_window", {"label": "w1", "url": a.url("w1"), "title": "Window One"}),
                  ("ok", None))
        xid1 = s.wait_window("Window One")
        w1 = s.window("Window One")
        assert w1[4:] == (1200, 800), f"size of the new window: {w1}"
        a.page("w1", "w1").wait_hello()
        assert FOUND not in c.stdout_text(), c.stdout_text()

        ck.expect("open_window w2", admin.invoke("open_window", {"label": "w2", "url": a.url("w2"), "title": "Window Two"}),
                  ("ok", None))
        s.wait_window("Window Two")
        a.page("w2", "w2").wait_hello()
        top_before = stacking(s, "Window One", "Window Two")
        print(f"  stacking (topmost 0) of One, Two: {top_before}")

        print("check: the same label again brings that window forward, writes one line and creates nothing")
        ck.expect("open_window w1 again",
                  admin.invoke("open_window", {"label": "w1", "url": a.url("other"), "title": "Other Title"}),
                  ("ok", None))
        s.wait_for(lambda: FOUND + "w1\n" in c.stdout_text(), timeout=10, what="the line on standard output")
        time.sleep(1.5)
        top_after = stacking(s, "Window One", "Window Two")
        print(f"  stacking after: {top_after}; focus {focused(s):#x}, Window One is {xid1}")
        if not (top_after[0] is not None and top_after[1] is not None and top_after[0] < top_after[1]):
            ck.fail(f"Window One was not brought above Window Two: {top_after}")
        if focused(s) != int(xid1, 16):
            ck.fail(f"Window One does not have the focus ({focused(s):#x} does)")
        titles = [w[1] for w in s.windows()]
        if "Other Title" in titles or titles.count("Window One") != 1:
            ck.fail(f"a second window was created: {titles}")
        if s.window("Window One")[0] != xid1 or len(a.page("w1", "w1").hellos()) != 1 or \
                a.reports(event="hello", tag="other"):
            ck.fail("the open window was replaced or reloaded")
        if c.stdout_text() != FOUND + "w1\n":
            ck.fail(f"standard output: {c.stdout_text()!r}")

        print("check: a window closed with plugin:window|close is created anew under its label")
        ck.expect("plugin:window|close w1", admin.invoke("plugin:window|close", {"label": "w1"}), ("ok", None))
        s.wait_no_window("Window One")
        ck.expect("open_window w1 after the close",
                  admin.invoke("open_window", {"label": "w1", "url": a.url("w1b"), "title": "Window One Again"}),
                  ("ok", None))
        xid1b = s.wait_window("Window One Again")
        a.page("w1", "w1b").wait_hello()
        if c.stdout_text().count(FOUND) != 1:
            ck.fail(f"the closed window was reported as open: {c.stdout_text()!r}")
        print(f"  new window {xid1b} (old {xid1})")

        print('check: the asset path "index.html" opens the embedded launcher in a new window')
        fetched = len(s.config_fetches())
        ck.expect("open_window index.html",
                  admin.invoke("open_window", {"label": "launcher_copy", "url": "index.html", "title": "Launcher Copy"}),
                  ("ok", None))
        s.wait_window("Launcher Copy")
        copy = s.window("Launcher Copy")
        assert copy[4:] == (1200, 800), f"size of the launcher copy: {copy}"
        s.wait_for(lambda: len(s.config_fetches()) > fetched, timeout=20,
                   what="the launcher page in the new window to fetch its configuration")
        time.sleep(2)  # the sign-in buttons replace the loading block
        shot = s.screenshot(copy[0], "launcher_copy.png")
        print(f"  screenshot {shot}")

        print("check: the launcher page there is local: its admin button's open_window and close are admitted")
        # Centred layout: the 900x600 spot moves by half the extra width and height.
        dx, dy = s.LAUNCHER_SPOTS["admin"]
        s.click(copy[2] + dx + 150, copy[3] + dy + 100)
        s.wait_for(lambda: FOUND + "admin_window\n" in c.stdout_text(), timeout=20,
                   what="open_window admin_window from the launcher copy")
        s.wait_no_window("Launcher Copy")

        print("check: refused labels and unparsable addresses open no window")
        refused = [
            ("bad label", a.url("bad1"), "Bad One"),
            ("a.b", a.url("bad2"), "Bad Two"),
            ("http_bare", "http", "Bad Three"),
            ("http_no_colon", f"http//localhost:{a.port}/agent.html?tag=bad4", "Bad Four"),
        ]
        for label, url, title in refused:
            r = admin.invoke("open_window", {"label": label, "url": url, "title": title})
            print(f"check: open_window {label!r} {url!r} -> error ({r.get('error')!r})")
            if r.get("ok") is not False or not r.get("error"):
                ck.fail(f"open_window {label!r} {url!r}: {r}")
        time.sleep(2)
        titles = [w[1] for w in s.windows()]
        for _, _, title in refused:
            if title in titles:
                ck.fail(f"a window {title!r} was opened")
        if any(a.reports(event="hello", tag=t) for t in ("bad1", "bad2", "bad4")):
            ck.fail("a refused window loaded its page")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
