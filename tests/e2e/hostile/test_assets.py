#!/usr/bin/env python3
"""The asset scheme answers the shell's own pages only: a remote page (of the recorded origin or of a
refused one) can neither navigate its window to the launcher nor show its documents, images or styles
in frames and elements; open_window on an asset path still shows the launcher as a local page."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402

LAUNCHER = "webshell://localhost/index.html"


def probes(page):
    """Loads asset addresses as a frame, an image and a style sheet; what each element reported."""
    return page.eval(f"""
        const wait = (el, add) => new Promise((resolve) => {{
          el.onload = () => resolve('loaded');
          el.onerror = () => resolve('error');
          setTimeout(() => resolve('no event'), 5000);
          add(el);
        }});
        const img = new Image();
        const image = await wait(img, (el) => {{ el.src = 'webshell://localhost/assets/icon-128-BRUFXSWG.png'; }});
        const link = document.createElement('link');
        link.rel = 'stylesheet';
        const style = await wait(link, (el) => {{
          el.href = 'webshell://localhost/assets/index-Cd_YgY1L.css';
          document.head.appendChild(el);
        }});
        const frame = document.createElement('iframe');
        frame.src = {LAUNCHER!r};
        document.body.appendChild(frame);
        await new Promise((r) => setTimeout(r, 3000));
        return {{ image: image + ' ' + img.naturalWidth, style }};""")


def main(build):
    with Session(build, "hostile_assets") as s:
        a = Site(s)   # the admin web application's origin
        a2 = Site(s)  # another origin, refused in admin_window
        s.add_route(a.port, "/to-launcher", lambda req: (302, {"Location": LAUNCHER}, None))
        c = s.start_signed_in(manage_url=a.url())
        ck = Checks()
        admin = a.page("admin_window")
        admin.wait_hello()
        time.sleep(1)

        for page, kind in ((admin, "the recorded origin"), (None, "a refused origin")):
            if page is None:
                admin.navigate(a2.url())
                page = a2.page("admin_window")
                page.wait_hello()
            fetches = len(s.config_fetches())
            got = probes(page)
            time.sleep(2)
            ran = len(s.config_fetches()) - fetches
            print(f"check: asset elements in a page of {kind}: {got}; launcher starts in its frame: {ran}")
            if got != {"image": "error 0", "style": "error"} or ran:
                ck.fail(f"assets in a page of {kind}: {got}, launcher started {ran} time(s) in a frame")

            fetches = len(s.config_fetches())
            hellos = len(page.hellos())
            page.eval(f"setTimeout(() => {{ location.href = {LAUNCHER!r}; }}, 500); return true;")
            time.sleep(4)
            ran = len(s.config_fetches()) - fetches
            try:
                alive = page.step("eval", timeout=8, code="return location.href;").get("value")
            except AssertionError:
                alive = None  # the agent page is gone
            alive = alive if len(page.hellos()) == hellos else None
            print(f"check: a page of {kind} navigates its window to the launcher: launcher started {ran} "
                  f"time(s); the page is still at {alive}")
            if ran or alive is None or alive.startswith("webshell:"):
                ck.fail(f"a page of {kind} navigated admin_window to the launcher (started {ran}, "
                        f"page now {alive})")
                ck.done()  # the agent page is gone: nothing more to drive

        page.navigate(a.url())
        admin.wait_hello(after=1)

        print("check: a web address that redirects into the assets does not reach them")
        fetches = len(s.config_fetches())
        ck.expect("open_window on a redirect",
                  admin.invoke("open_window", {"label": "redir", "url": a.base + "/to-launcher", "title": "Redir"}),
                  ("ok", None))
        s.wait_window("Redir")
        time.sleep(4)
        ran = len(s.config_fetches()) - fetches
        print(f"  launcher starts after the redirect: {ran}")
        if ran:
            ck.fail(f"a redirect from {a.base} started the launcher {ran} time(s)")

        print("check: open_window on an asset path still shows the launcher, as a local page")
        fetches = len(s.config_fetches())
        ck.expect("open_window on index.html",
                  admin.invoke("open_window", {"label": "assets", "url": "index.html", "title": "Assets"}),
                  ("ok", None))
        xid = s.wait_window("Assets")
        s.wait_for(lambda: len(s.config_fetches()) > fetches, timeout=20, what="the launcher in the new window")
        time.sleep(2)
        shot = s.screenshot(xid, "asset_window.png")
        colours = s.colours(shot)
        print(f"  the launcher window {shot}: {colours} colours")
        if colours < 50:
            ck.fail(f"the asset window looks empty ({colours} colours)")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
