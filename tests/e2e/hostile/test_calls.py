#!/usr/bin/env python3
"""Page calls made as a hostile or careless page makes them: every call with a usable id gets one
answer on that id (lone surrogates, bad Base64, payloads nested too deep); the default browser gets
the address that was checked, never a path; the relay's own key is not a command; a new instance
reads the caller's standard input."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402

LONE = "'😀'.slice(0, 1)"


def core(result):
    return {k: result[k] for k in ("ok", "value", "error", "timeout") if k in result}


def main(build):
    with Session(build, "hostile_calls") as s:
        a = Site(s)
        stdin_file = os.path.join(s.root, "stdin.txt")
        with open(stdin_file, "w") as f:
            f.write("input of the caller\n")
        c = s.start_signed_in(manage_url=a.url(), stdin=stdin_file)
        admin = a.page("admin_window")
        admin.wait_hello()
        ck = Checks()

        print("check: open_default_brower hands the browser the parsed address, never the text as a path")
        browser = [
            # (url as the page sends it, what the browser may get; None: it must be refused)
            (" https://localhost:9/x", "https://localhost:9/x"),
            ("ht\ttps://localhost:9/tab", "https://localhost:9/tab"),
            ("\thttps://localhost:9/a\nb", "https://localhost:9/ab"),
            ("\thttps://../../../../../../etc/hostname", "https://../etc/hostname"),
            ("\t/etc/hostname", None),
            (" file:///etc/hostname", None),
        ]
        for url, want in browser:
            before = len(s.opened())
            r = core(admin.invoke("open_default_brower", {"url": url}))
            time.sleep(1.5)
            got = s.opened()[before:]
            print(f"check: open_default_brower {url!r} -> {r} ; the browser got {got}")
            if want is None or (r.get("ok") is False and url.endswith("hostname")):
                # an address the parser refuses may be refused as a whole; it then opens nothing
                if r.get("ok") is not False or got:
                    ck.fail(f"open_default_brower {url!r}: answer {r}, opened {got}; expected an error, nothing")
            elif r != {"ok": True, "value": None} or got != [want]:
                ck.fail(f"open_default_brower {url!r}: answer {r}, opened {got}; expected null, [{want!r}]")

        print("check: plugin:opener|open_url hands on the parsed address too")
        before = len(s.opened())
        ck.expect("open_url with a tab", admin.invoke("plugin:opener|open_url", {"url": "https://localhost:9/o\tk"}),
                  ("ok", None))
        s.wait_for(lambda: len(s.opened()) > before, timeout=10, what="the opener")
        time.sleep(0.5)
        if s.opened()[before:] != ["https://localhost:9/ok"]:
            ck.fail(f"open_url with a tab opened {s.opened()[before:]}, expected ['https://localhost:9/ok']")

        print("check: lone surrogates become U+FFFD; the call is answered on its id")
        ck.expect("get_current_profile with a lone surrogate",
                  admin.invoke_js("get_current_profile", f"{{ x: {LONE} }}"), ("ok", "default"))
        ck.expect("open_window titled with a lone surrogate",
                  admin.invoke_js("open_window", f"{{ label: 'sur', url: {a.url('sur')!r}, title: 'T' + {LONE} }}"),
                  ("ok", None))
        if s.poll(lambda: s.window("T\ufffd"), timeout=15) is None:
            ck.fail(f"no window titled 'T\\ufffd' (have {[w[1] for w in s.windows()]})")
        ck.expect("spawn_new_instance with a refused name holding a lone surrogate",
                  admin.invoke_js("spawn_new_instance", f"{{ profile: 'a/' + {LONE} }}"),
                  ("error", "invalid profile name `a/\ufffd`: it must be one path component "
                            "(not empty, not . or .., no / or \\)"))

        print("check: a bytes payload that is not Base64 is answered with an error on its id")
        r = admin.raw("JSON.stringify({ id, cmd: 'get_current_profile', bytes: '!!not base64!!' })")
        print(f"  -> {r}")
        if not (r.get("answered") and r["reply"].get("ok") is False and "Base64" in r["reply"].get("error", "")):
            ck.fail(f"bad Base64: {r}")

        print("check: payloads nested deeper than 512 are refused on their id; 500 deep still goes through")
        for depth, ok in ((100000, False), (20000, False), (513, False), (500, True)):
            r = admin.raw(f"""'{{"id":' + id + ',"cmd":"plugin:event|emit","payload":{{"event":"deep","payload":'
                               + '['.repeat({depth}) + ']'.repeat({depth}) + '}}}}'""", timeout_ms=15000)
            reply = r.get("reply", {})
            print(f"  depth {depth} -> {str(r)[:300]}")
            if ok and reply != {"id": reply.get("id"), "ok": True, "value": None}:
                ck.fail(f"emit of a payload {depth} deep: {r}")
            if not ok and not (r.get("answered") and reply.get("ok") is False
                               and "nested deeper than 512" in reply.get("error", "")):
                ck.fail(f"emit of a payload {depth} deep: {str(r)[:300]}")
            assert c.running(), f"the client ended: {c.stderr_text()[-2000:]}"
        ck.expect("get_current_profile after the deep payload", admin.invoke("get_current_profile"), ("ok", "default"))

        print("check: the relay's download key is no command for pages")
        before = len(s.opened())
        ck.expect("__webshell_download__ from the page",
                  admin.invoke("__webshell_download__", {"url": a.base + "/dl.bin"}),
                  ("error", "Command __webshell_download__ not found"))
        r = admin.raw(f"""JSON.stringify({{ id, cmd: '__webshell_download__', payload: {{ url: {a.base + '/dl2.bin'!r} }} }})""")
        print(f"  hand-made event -> {r}")
        if r.get("reply", {}).get("error") != "Command __webshell_download__ not found":
            ck.fail(f"hand-made __webshell_download__: {r}")
        time.sleep(1.5)
        if s.opened()[before:]:
            ck.fail(f"__webshell_download__ from the page reached the opener: {s.opened()[before:]}")

        print("check: a new instance reads the caller's standard input")
        exe = os.path.realpath(s.exe)
        known = s.processes_of(exe)
        ck.expect("spawn_new_instance stdin", admin.invoke("spawn_new_instance", {"profile": "stdin"}), ("ok", None))
        new = s.wait_for(lambda: [p for p in s.processes_of(exe) if p not in known], timeout=20,
                         what="the new instance")[0]
        streams = {fd: os.readlink(f"/proc/{new}/fd/{fd}") for fd in (0, 1, 2)}
        mine = {fd: os.readlink(f"/proc/{c.pid}/fd/{fd}") for fd in (0, 1, 2)}
        print(f"  streams of the new instance {streams}, of the caller {mine}")
        if streams != mine or streams[0] != stdin_file:
            ck.fail(f"the new instance's streams are {streams}, the caller's {mine}")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
