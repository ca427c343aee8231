#!/usr/bin/env python3
"""The launcher against the demo service: the sign-in buttons wait for the remote configuration, the
trial link hands the configured official address to the default browser, and the admin button opens
the configured admin address in its own window and closes the launcher."""

import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import Session, build_dir_from_argv  # noqa: E402
import demo_service  # noqa: E402  (the harness puts tests/fixtures on the path)

# The admin button's face inside the 900x600 launcher: white once it is shown.
ADMIN_BUTTON = (245, 314, 410, 64)  # x, y, w, h


def brightness(png, box):
    x, y, w, h = box
    r = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "Gray",
                        "-format", "%[fx:mean]", "info:"], capture_output=True, text=True, check=True)
    return float(r.stdout.strip())


def main(build):
    with Session(build, "launcher") as s:
        # The configured addresses differ from the built-in ones, so only the document can supply them.
        admin = s.serve(None)
        admin_port = int(admin.rsplit(":", 1)[1])
        s.add_route(admin_port, "/", demo_service.html_route(demo_service.app_page("admin", "configured admin")))
        official = "https://localhost:47443/?from=configuration"
        demo = s.demo_service(manage_url=admin, official_url=official)

        # The configuration answers only when the test says so: the loading state can be seen first.
        release = threading.Event()
        doc = dict(demo.document)

        def held_config(req):
            release.wait(60)
            return 200, {"Content-Type": "application/json; charset=utf-8"}, b"// config\n" + \
                json.dumps(doc).encode() + b"\n"

        s.add_route(demo_service.CONFIG_PORT, demo_service.CONFIG_PATH, held_config)

        started_ms = int(time.time() * 1000)
        c = s.start_client()
        xid = s.wait_window("Orlivo", timeout=60)

        print("check: the launcher asks for the configuration with a fresh t")
        cfg_requests = s.wait_for(
            lambda: [t for m, t in s.requests(demo_service.CONFIG_PORT) if t.startswith(demo_service.CONFIG_PATH)],
            timeout=40, what="the configuration request")
        m = re.fullmatch(re.escape(demo_service.CONFIG_PATH) + r"\?t=(\d+)", cfg_requests[0])
        assert m, cfg_requests
        assert started_ms - 5000 <= int(m.group(1)) <= int(time.time() * 1000) + 5000, cfg_requests

        print("check: while the configuration is on its way the sign-in buttons are not shown")
        s.wait_for(lambda: s.colours(s.screenshot(xid, "before.png")) > 500, timeout=30, what="the first paint")
        time.sleep(1)
        before = brightness(s.screenshot(xid, "before.png"), ADMIN_BUTTON)
        assert before < 0.8, f"the admin button area is already bright ({before:.2f}) before the configuration"

        print("check: once it has arrived the buttons replace the loading block")
        release.set()
        s.wait_for(lambda: brightness(s.screenshot(xid, "after.png"), ADMIN_BUTTON) > 0.85, timeout=20,
                   what="the admin button to show")

        print("check: the trial link hands the configured official address to the default browser")
        s.click(*s.launcher_spot("trial"))
        opened = s.wait_for(s.opened, timeout=20, what="the fake browser to be asked")
        assert opened == [official], opened
        assert s.window("Orlivo") is not None, "the launcher must stay open after the trial link"

        print("check: the admin button opens 'Orlivo - 管理后台' on the configured address, the launcher closes")
        s.click(*s.launcher_spot("admin"))
        win = s.wait_window("Orlivo - 管理后台", timeout=30)
        _, _, _, _, w, h = s.window("Orlivo - 管理后台")
        assert (w, h) == (1200, 800), f"admin window {w}x{h}"
        s.wait_no_window("Orlivo", timeout=20)
        got = s.wait_for(lambda: [r for r in s.reports(admin_port) if r.get("name") == "get_current_profile"],
                         timeout=40, what="the configured admin page to load and report")
        assert got[0] == {"page": "admin", "name": "get_current_profile", "ok": True, "value": "default"}, got
        assert not s.requests(demo_service.ADMIN_PORT), "the built-in admin address was used"
        s.screenshot(win, "admin.png")
        assert c.running(), c.stderr_text()[-500:]
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
