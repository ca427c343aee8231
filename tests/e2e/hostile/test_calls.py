#!/usr/bin/env python3
"""Page calls made as a hostile or careless page makes them: every call with a usable id gets one
answer on that id (lone surrogates, bad Base64, payloads nested too deep); the default browser gets
the address that was checked, never a path; the relay's own key is not a command; a new instance
reads the caller's standard input."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile import (Session, Site, build_dir_from_argv, check, invoke_js, processes_of,  # noqa: E402
                     raw)

LONE = "'😀'.slice(0, 1)"


def core(result):
    return {k: result[k] for k in ("ok", "value", "error", "timeout") if k in result}


def main(build):
    with Session(build, "hostile_calls") as s:
        a = Site(s)
        stdin_file = os.path.join(s.root, "stdin.txt")
        with open(stdin_file, "w") as f:
            f.write("input of the caller\n")
        s.serve_config(manage_url=a.url(), chat_url=a.url(), official_url=a.base + "/official")
        c = s.start_client(stdin=stdin_file)
        s.sign_in("admin", timeout=60)
        admin = a.page("admin_window")
        admin.wait_hello()
        failures = []

        def expect(label, got, want):
            f = check(label, got, want)
            if f:
                failures.append(f)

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
                    failures.append(f"open_default_brower {url!r}: answer {r}, opened {got}; expected an error, nothing")
            elif r != {"ok": True, "value": None} or got != [want]:
                failures.append(f"open_default_brower {url!r}: answer {r}, opened {got}; expected null, [{want!r}]")

        print("check: plugin:opener|open_url hands on the parsed address too")
        before = len(s.opened())
        expect("open_url with a tab", admin.invoke("plugin:opener|open_url", {"url": "https://localhost:9/o\tk"}),
               ("ok", None))
        s.wait_for(lambda: len(s.opened()) > before, timeout=10, what="the opener")
        time.sleep(0.5)
        if s.opened()[before:] != ["https://localhost:9/ok"]:
            failures.append(f"open_url with a tab opened {s.opened()[before:]}, expected ['https://localhost:9/ok']")

        print("check: lone surrogates become U+FFFD; the call is answered on its id")
        expect("get_current_profile with a lone surrogate",
               invoke_js(admin, "get_current_profile", f"{{ x: {LONE} }}"), ("ok", "default"))
        expect("open_window titled with a lone surrogate",
               invoke_js(admin, "open_window", f"{{ label: 'sur', url: {a.url('sur')!r}, title: 'T' + {LONE} }}"),
               ("ok", None))
        if s.poll(lambda: s.window("T\ufffd"), timeout=15) is None:
            failures.append(f"no window titled 'T\\ufffd' (have {[w[1] for w in s.windows()]})")
        expect("spawn_new_instance with a refused name holding a lone surrogate",
               invoke_js(admin, "spawn_new_instance", f"{{ profile: 'a/' + {LONE} }}"),
               ("error", "invalid profile name `a/\ufffd`: it must be one path component "
                         "(not empty, not . or .., no / or \\)"))

        print("check: a bytes payload that is not Base64 is answered with an error on its id")
        r = raw(admin, "JSON.stringify({ id, cmd: 'get_current_profile', bytes: '!!not base64!!' })")
        print(f"  -> {r}")
        if not (r.get("answered") and r["reply"].get("ok") is False and "Base64" in r["reply"].get("error", "")):
            failures.append(f"bad Base64: {r}")

        print("check: payloads nested deeper than 512 are refused on their id; 500 deep still goes through")
        for depth, ok in ((100000, False), (20000, False), (513, False), (500, True)):
            r = raw(admin, f"""'{{"id":' + id + ',"cmd":"plugin:event|emit","payload":{{"event":"deep","payload":'
                               + '['.repeat({depth}) + ']'.repeat({depth}) + '}}}}'""", timeout_ms=15000)
            reply = r.get("reply", {})
            print(f"  depth {depth} -> {str(r)[:300]}")
            if ok and reply != {"id": reply.get("id"), "ok": True, "value": None}:
                failures.append(f"emit of a payload {depth} deep: {r}")
            if not ok and not (r.get("answered") and reply.get("ok") is False
                               and "nested deeper than 512" in reply.get("error", "")):
                failures.append(f"emit of a payload {depth} deep: {str(r)[:300]}")
            assert c.running(), f"the client ended: {c.stderr_text()[-2000:]}"
        expect("get_current_profile after the deep payload", admin.invoke("get_current_profile"), ("ok", "default"))

        print("check: the relay's download key is no command for pages")
        before = len(s.opened())
        expect("__webshell_download__ from the page",
               admin.invoke("__webshell_download__", {"url": a.base + "/dl.bin"}),
               ("error", "Command __webshell_download__ not found"))
        r = raw(admin, f"""JSON.stringify({{ id, cmd: '__webshell_download__', payload: {{ url: {a.base + '/dl2.bin'!r} }} }})""")
        print(f"  hand-made event -> {r}")
        if r.get("reply", {}).get("error") != "Command __webshell_download__ not found":
            failures.append(f"hand-made __webshell_download__: {r}")
        time.sleep(1.5)
        if s.opened()[before:]:
            failures.append(f"__webshell_download__ from the page reached the opener: {s.opened()[before:]}")

        print("check: a new instance reads the caller's standard input")
        exe = os.path.realpath(s.exe)
        known = processes_of(s, exe)
        expect("spawn_new_instance stdin", admin.invoke("spawn_new_instance", {"profile": "stdin"}), ("ok", None))
        new = s.wait_for(lambda: [p for p in processes_of(s, exe) if p not in known], timeout=20,
                         what="the new instance")[0]
        streams = {fd: os.readlink(f"/proc/{new}/fd/{fd}") for fd in (0, 1, 2)}
        mine = {fd: os.readlink(f"/proc/{c.pid}/fd/{fd}") for fd in (0, 1, 2)}
        print(f"  streams of the new instance {streams}, of the caller {mine}")
        if streams != mine or streams[0] != stdin_file:
            failures.append(f"the new instance's streams are {streams}, the caller's {mine}")

        assert c.running(), f"the client ended: {c.stderr_text()[-2000:]}"
        assert not failures, "\n".join(failures)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
