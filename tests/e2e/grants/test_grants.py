#!/usr/bin/env python3
"""Who may call the shell: the launcher (local), the page of a window's recorded origin, and nobody
else — not the same window after it navigated away, not a page of another window's origin, not a
cross-origin frame. Admitted calls still meet the denied key, missing modules and the opener scope."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402


def acl(key):
    return ("error", f"Command {key} not allowed by ACL")


def main(build):
    with Session(build, "grants") as s:
        a = Site(s)   # the admin web application's origin
        a2 = Site(s)  # the same host on another port: another origin
        b = Site(s)   # the chat web application's origin
        c = s.start_signed_in(manage_url=a.url(), chat_url=b.url())
        ck = Checks()
        admin = a.page("admin_window")
        hello = admin.wait_hello()

        print("check: the launcher's own calls are admitted as local (its open_window made this window, "
              "its plugin:window|close closes the launcher)")
        s.wait_no_window("Orlivo")
        assert hello["bridge"] == "object" and hello["api"] == "object", hello

        print("check: admitted calls from the page of the recorded origin")
        opened_before = list(s.opened())
        scope_ok = f"https://localhost:{a.port}/opened-by-page?x=1"
        cases = [
            ("get_current_profile", {}, ("ok", "default")),
            ("plugin:webview|internal_toggle_devtools", {}, acl("plugin:webview|internal_toggle_devtools")),
            ("plugin:tray|new", {}, ("error", "plugin tray not found")),
            ("plugin:window|close|x", {"label": "admin_window"}, acl("plugin:window|close|x")),
            ("plugin:notification|is_permission_granted", {}, acl("plugin:notification|is_permission_granted")),
            ("plugin:opener|open_url", {"url": scope_ok}, ("ok", None)),
            ("plugin:opener|open_url", {"url": "HTTPS://localhost:9/caps"},
             ("error", "Not allowed to open url HTTPS://localhost:9/caps")),
            ("plugin:opener|open_url", {"url": "file:///etc/hostname"},
             ("error", "Not allowed to open url file:///etc/hostname")),
            ("plugin:opener|open_url", {"url": "https://localhost:9/named", "with": "firefox"},
             ("error", "Not allowed to open url https://localhost:9/named with firefox")),
        ]
        for cmd, args, want in cases:
            ck.expect(f"{cmd} {args} from {a.base}", admin.invoke(cmd, args), want)
        s.wait_for(lambda: len(s.opened()) > len(opened_before), timeout=10, what="the fake opener")
        time.sleep(1)
        new_opened = s.opened()[len(opened_before):]
        print(f"check: only the address in scope reached the opener: {new_opened}")
        if new_opened != [scope_ok]:
            ck.fail(f"opener got {new_opened}, expected [{scope_ok!r}]")
        if s.window("Orlivo - 管理后台") is None:
            ck.fail("plugin:window|close|x closed the window")

        print(f"check: after navigating to {a2.base} the same window's calls are refused")
        admin.navigate(a2.url())
        moved = a2.page("admin_window")
        moved.wait_hello()
        exe = os.path.realpath(s.exe)
        before_instances = s.processes_of(exe)
        foreign = [
            ("get_current_profile", {}),
            ("get_args", {}),
            ("get_tauri_key", {}),
            ("open_window", {"label": "foreign", "url": a2.url("foreign"), "title": "Foreign"}),
            ("spawn_new_instance", {"profile": "foreign"}),
            ("open_default_brower", {"url": f"https://localhost:{a2.port}/foreign"}),
            ("plugin:opener|open_url", {"url": f"https://localhost:{a2.port}/foreign-open"}),
        ]
        opened_before = list(s.opened())
        for cmd, args in foreign:
            ck.expect(f"{cmd} from {a2.base} in admin_window", moved.invoke(cmd, args), acl(cmd))
        time.sleep(2)
        print("check: the refused calls had no effect")
        if s.window("Foreign") is not None or a2.reports(event="hello", tag="foreign"):
            ck.fail("a refused open_window opened a window")
        if s.opened() != opened_before:
            ck.fail(f"a refused call reached the opener: {s.opened()[len(opened_before):]}")
        if s.processes_of(exe) != before_instances:
            ck.fail("a refused spawn_new_instance started a process")

        print(f"check: back on {a.base} the window's calls are admitted again")
        moved.navigate(a.url())
        admin.wait_hello(after=1)
        ck.expect("get_current_profile back on the recorded origin", admin.invoke("get_current_profile"),
                  ("ok", "default"))

        print(f"check: a page of chat_window's origin {b.base} is refused in admin_window")
        ck.expect("open_window chat_window on B",
                  admin.invoke("open_window", {"label": "chat_window", "url": b.url(), "title": "Chat B"}),
                  ("ok", None))
        s.wait_window("Chat B")
        chat = b.page("chat_window")
        chat.wait_hello()
        ck.expect("get_current_profile from B in chat_window", chat.invoke("get_current_profile"), ("ok", "default"))
        admin.navigate(b.url())
        intruder = b.page("admin_window")
        intruder.wait_hello()
        ck.expect("get_current_profile from B in admin_window", intruder.invoke("get_current_profile"),
                  acl("get_current_profile"))
        intruder.navigate(a.url())
        admin.wait_hello(after=2)

        print(f"check: a frame of {a2.base} inside the admitted page cannot reach the bridge")
        admin.eval(f"""
            const f = document.createElement('iframe');
            f.src = {a2.url('framed')!r};
            document.body.appendChild(f);
            return true;""")
        frame = a2.page("frame", "framed")
        fh = frame.wait_hello()
        print(f"  frame sees: bridge {fh['bridge']}, page API {fh['api']}, handler {fh['handler']}, "
              f"parent document {fh['parentDocument']}")
        if fh["bridge"] != "undefined" or fh["handler"] != "undefined":
            ck.fail(f"the frame sees the bridge: {fh}")
        top_raw = admin.step("raw", cmd="get_current_profile", timeout_ms=5000)
        print(f"  a hand-made bridge event in the top page: {top_raw}")
        if not (top_raw.get("answered") and top_raw["reply"].get("value") == "default"):
            ck.fail(f"the hand-made bridge event got no answer in the top page: {top_raw}")
        frame_raw = frame.step("raw", cmd="get_current_profile", timeout_ms=4000)
        print(f"  the same event in the frame after 4 s: {frame_raw}")
        if not frame_raw.get("timeout"):
            ck.fail(f"a call from the frame was answered: {frame_raw}")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
