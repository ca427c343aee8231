#!/usr/bin/env python3
"""spawn_new_instance starts the executable with exactly ["--profile", NAME], detached from the
caller, and that instance runs with the profile and its own web-view data; unsafe names start
nothing. open_default_brower hands web addresses to the default browser in the parser's normal form,
nothing else."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "grants"))
from webapp import Session, Site, build_dir_from_argv, check, start  # noqa: E402


def state(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        data = f.read()
    rest = data[data.rfind(b")") + 2:].split()
    return rest[0].decode(), int(rest[1])


def processes_of(s, exe):
    """{pid: argv} of the processes of exe below the test (the session adopts orphans)."""
    out = {}
    for p in s.descendants(os.getpid()):
        try:
            argv = s.cmdline(p)
        except OSError:
            continue
        if argv and os.path.realpath(argv[0]) == exe:
            out[p] = argv
    return out


def main(build):
    with Session(build, "instances") as s:
        a = Site(s)
        appdata = os.path.join(s.root, "appdata")
        os.makedirs(appdata)
        # The new instance's launcher reads the configuration too: its admin window gets its own tag.
        c = start(s, [a], manage_url=a.url(), appdata=appdata)
        failures = []

        def expect(label, got, want):
            f = check(label, got, want)
            if f:
                failures.append(f)

        admin = a.page("admin_window")
        admin.wait_hello()
        s.serve_config(manage_url=a.url("work"), chat_url=a.url("work"), official_url=a.base + "/")
        exe = os.path.realpath(s.exe)

        print("check: spawn_new_instance refuses unsafe names and starts nothing")
        before = processes_of(s, exe)
        for name in ["", ".", "..", "a/b", "a\\b"]:
            r = admin.invoke("spawn_new_instance", {"profile": name})
            print(f"check: spawn_new_instance {name!r} -> error ({r.get('error')!r})")
            if r.get("ok") is not False or not r.get("error"):
                failures.append(f"spawn_new_instance {name!r}: {r}")
        time.sleep(2)
        if processes_of(s, exe) != before:
            failures.append(f"a refused name started a process: {processes_of(s, exe)}")

        print('check: spawn_new_instance "work" starts [exe, "--profile", "work"], not as a child of the caller')
        expect("spawn_new_instance work", admin.invoke("spawn_new_instance", {"profile": "work"}), ("ok", None))
        found = s.wait_for(lambda: [p for p, argv in processes_of(s, exe).items() if p not in before],
                           timeout=20, what="the new instance")
        assert len(found) == 1, f"new processes: {found}"
        new = found[0]
        argv = s.cmdline(new)
        print(f"  new instance {new}: {argv}")
        if argv != [exe, "--profile", "work"]:
            failures.append(f"command line of the new instance: {argv}")
        st, ppid = state(new)
        print(f"  its state {st}, parent {ppid} (the caller is {c.pid})")
        if ppid == c.pid:
            failures.append("the new instance is a child of the caller")
        zombies = [p for p in s.children(c.pid) if state(p)[0] == "Z"]
        if zombies:
            failures.append(f"the caller keeps zombie children: {zombies}")

        print("check: the new instance answers get_current_profile \"work\" and has its own web-view data")
        work = a.page("admin_window", "work")

        def signed_in():
            if not work.hellos() and s.window("Orlivo") is not None:
                s.click(*s.launcher_spot("admin"))
            return work.hellos()

        s.wait_window("Orlivo", timeout=40)
        s.wait_for(signed_in, timeout=60, interval=3, what="the new instance's admin window")
        expect("get_current_profile in the new instance", work.invoke("get_current_profile"), ("ok", "work"))
        expect("get_current_profile in the caller", admin.invoke("get_current_profile"), ("ok", "default"))
        kids = [p for p in s.descendants(new) if s.environ(p).get("WEBSHELL_WEBVIEW_DATA_DIR")]
        dirs = {s.environ(p)["WEBSHELL_WEBVIEW_DATA_DIR"] for p in kids}
        print(f"  web-view data of the new instance's web processes: {dirs}")
        want_dir = os.path.join(appdata, "com.velmora.www", "profiles", "work")
        if dirs != {want_dir}:
            failures.append(f"web-view data directories of the new instance: {dirs}, expected {want_dir}")

        print("check: open_default_brower hands web addresses on as parsed and refuses the rest")
        opened = len(s.opened())
        good = [(f"https://localhost:{a.port}/brower?q=1", f"https://localhost:{a.port}/brower?q=1"),
                ("HTTPS://localhost:9/Caps", "https://localhost:9/Caps")]
        for url, _ in good:
            expect(f"open_default_brower {url}", admin.invoke("open_default_brower", {"url": url}), ("ok", None))
        good = [handed for _, handed in good]
        s.wait_for(lambda: len(s.opened()) >= opened + len(good), timeout=10, what="the fake browser")
        for url in ["mailto:someone@example.com", "file:///etc/hostname", "/etc/hostname", "not a url",
                    "ftp://localhost/x"]:
            r = admin.invoke("open_default_brower", {"url": url})
            print(f"check: open_default_brower {url!r} -> error ({r.get('error')!r})")
            if r.get("ok") is not False or not r.get("error"):
                failures.append(f"open_default_brower {url!r}: {r}")
        time.sleep(2)
        print(f"  the fake browser got {s.opened()[opened:]}")
        if s.opened()[opened:] != good:
            failures.append(f"the fake browser got {s.opened()[opened:]}, expected {good}")

        assert c.running(), f"the client ended: {c.stderr_text()[-2000:]}"
        assert not failures, "\n".join(failures)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
