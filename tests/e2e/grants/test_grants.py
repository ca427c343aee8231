#!/usr/bin/env python3
"""Who may call the shell: the launcher (local), the page of a window's recorded origin, and nobody
else — not the same window after it navigated away, not a page of another window's origin, not a
cross-origin frame. Admitted calls still meet the denied key, missing modules and the opener scope."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webapp import Session, Site, build_dir_from_argv, check, start  # noqa: E402


def acl(key):
    return ("error", f"Command {key} not allowed by ACL")


def instances(s, exe):
    """Processes of the client's executable below the test (the session reaps orphans too)."""
    out = []
    for p in s.descendants(os.getpid()):
        try:
            argv = s.cmdline(p)
        except OSError:
            continue
        if argv and os.path.realpath(argv[0]) == exe:
            out.append(p)
    return out


def main(build):
    with Session(build, "grants") as s:
        a = Site(s)   # the admin web application's origin
        a2 = Site(s)  # the same host on another port: another origin
        b = Site(s)   # the chat web application's origin
        c = start(s, [a], manage_url=a.url(), chat_url=b.url())
        failures = []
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
            f = check(f"{cmd} {args} from {a.base}", admin.invoke(cmd, args), want)
            if f:
                failures.append(f)
        s.wait_for(lambda: len(s.opened()) > len(opened_before), timeout=10, what="the fake opener")
        time.sleep(1)
        new_opened = s.opened()[len(opened_before):]
        print(f"check: only the address in scope reached the opener: {new_opened}")
        if new_opened != [scope_ok]:
            failures.append(f"opener got {new_opened}, expected [{scope_ok!r}]")
        if s.window("Orlivo - 管理后台") is None:
            failures.append("plugin:window|close|x closed the window")

        print(f"check: after navigating to {a2.base} the same window's calls are refused")
        admin.navigate(a2.url())
        moved = a2.page("admin_window")
        moved.wait_hello()
        exe = os.path.realpath(s.exe)
        before_instances = instances(s, exe)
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
            f = check(f"{cmd} from {a2.base} in admin_window", moved.invoke(cmd, args), acl(cmd))
            if f:
                failures.append(f)
        time.sleep(2)
        print("check: the refused calls had no effect")
        if s.window("Foreign") is not None or a2.reports(event="hello", tag="foreign"):
            failures.append("a refused open_window opened a window")
        if s.opened() != opened_before:
            failures.append(f"a refused call reached the opener: {s.opened()[len(opened_before):]}")
        if instances(s, exe) != before_instances:
            failures.append("a refused spawn_new_instance started a process")

        print(f"check: back on {a.base} the window's calls are admitted again")
        moved.navigate(a.url())
        admin.wait_hello(after=1)
        f = check("get_current_profile back on the recorded origin", admin.invoke("get_current_profile"),
                  ("ok", "default"))
        if f:
            failures.append(f)

        print(f"check: a page of chat_window's origin {b.base} is refused in admin_window")
        f = check("open_window chat_window on B",
                  admin.invoke("open_window", {"label": "chat_window", "url": b.url(), "title": "Chat B"}),
                  ("ok", None))
        if f:
            failures.append(f)
        s.wait_window("Chat B")
        chat = b.page("chat_window")
        chat.wait_hello()
        f = check("get_current_profile from B in chat_window", chat.invoke("get_current_profile"), ("ok", "default"))
        if f:
            failures.append(f)
        admin.navigate(b.url())
        intruder = b.page("admin_window")
        intruder.wait_hello()
        f = check("get_current_profile from B in admin_window", intruder.invoke("get_current_profile"),
                  acl("get_current_profile"))
        if f:
            failures.append(f)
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
            failures.append(f"the frame sees the bridge: {fh}")
        top_raw = admin.step("raw", cmd="get_current_profile", timeout_ms=5000)
        print(f"  a hand-made bridge event in the top page: {top_raw}")
        if not (top_raw.get("answered") and top_raw["reply"].get("value") == "default"):
            failures.append(f"the hand-made bridge event got no answer in the top page: {top_raw}")
        frame_raw = frame.step("raw", cmd="get_current_profile", timeout_ms=4000)
        print(f"  the same event in the frame after 4 s: {frame_raw}")
        if not frame_raw.get("timeout"):
            failures.append(f"a call from the frame was answered: {frame_raw}")

        assert c.running(), f"the client ended: {c.stderr_text()[-2000:]}"
        assert not failures, "\n".join(failures)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
