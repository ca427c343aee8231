#!/usr/bin/env python3
"""spawn_new_instance starts the executable with exactly ["--profile", NAME], detached from the
caller, and that instance runs with the profile and its own web-view data; unsafe names start
nothing. open_default_brower hands web addresses to the default browser in the parser's normal form,
nothing else."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv, proc_stat  # noqa: E402


def main(build):
    with Session(build, "instances") as s:
        a = Site(s)
        appdata = os.path.join(s.root, "appdata")
        os.makedirs(appdata)
        # The new instance's launcher reads the configuration too: its admin window gets its own tag.
        c = s.start_signed_in(manage_url=a.url(), appdata=appdata)
        ck = Checks()

        admin = a.page("admin_window")
        admin.wait_hello()
        s.serve_config(manage_url=a.url("work"), chat_url=a.url("work"), official_url=a.base + "/")
        exe = os.path.realpath(s.exe)

        print("check: spawn_new_instance refuses unsafe names and starts nothing")
        before = s.processes_of(exe)
        for name in ["", ".", "..", "a/b", "a\\b"]:
            r = admin.invoke("spawn_new_instance", {"profile": name})
            print(f"check: spawn_new_instance {name!r} -> error ({r.get('error')!r})")
            if r.get("ok") is not False or not r.get("error"):
                ck.fail(f"spawn_new_instance {name!r}: {r}")
        time.sleep(2)
        if s.processes_of(exe) != before:
            ck.fail(f"a refused name started a process: {s.processes_of(exe)}")

        print('check: spawn_new_instance "work" starts [exe, "--profile", "work"], not as a child of the caller')
        ck.expect("spawn_new_instance work", admin.invoke("spawn_new_instance", {"profile": "work"}), ("ok", None))
        found = s.wait_for(lambda: [p for p, argv in s.processes_of(exe).items() if p not in before],
                           timeout=20, what="the new instance")
        assert len(found) == 1, f"new processes: {found}"
        new = found[0]
        argv = s.cmdline(new)
        print(f"  new instance {new}: {argv}")
        if argv != [exe, "--profile", "work"]:
            ck.fail(f"command line of the new instance: {argv}")
        st, ppid = proc_stat(new)
        print(f"  its state {st}, parent {ppid} (the caller is {c.pid})")
        if ppid == c.pid:
            ck.fail("the new instance is a child of the caller")
        zombies = [p for p in s.children(c.pid) if proc_stat(p)[0] == "Z"]
        if zombies:
            ck.fail(f"the caller keeps zombie children: {zombies}")

        print("check: the new instance answers get_current_profile \"work\" and has its own web-view data")
        work = a.page("admin_window", "work")

        def signed_in():
            if not work.hellos() and s.window("Orlivo") is not None:
                s.click(*s.launcher_spot("admin"))
            return work.hellos()

        s.wait_window("Orlivo", timeout=40)
        s.wait_for(signed_in, timeout=60, interval=3, what="the new instance's admin window")
        ck.expect("get_current_profile in the new instance", work.invoke("get_current_profile"), ("ok", "work"))
        ck.expect("get_current_profile in the caller", admin.invoke("get_current_profile"), ("ok", "default"))
        kids = [p for p in s.descendants(new) if s.environ(p).get("WEBSHELL_WEBVIEW_DATA_DIR")]
        dirs = {s.environ(p)["WEBSHELL_WEBVIEW_DATA_DIR"] for p in kids}
        print(f"  web-view data of the new instance's web processes: {dirs}")
        want_dir = os.path.join(appdata, "com.velmora.www", "profiles", "work")
        if dirs != {want_dir}:
            ck.fail(f"web-view data directories of the new instance: {dirs}, expected {want_dir}")

        print("check: open_default_brower hands web addresses on as parsed and refuses the rest")
        opened = len(s.opened())
        good = [(f"https://localhost:{a.port}/brower?q=1", f"https://localhost:{a.port}/brower?q=1"),
                ("HTTPS://localhost:9/Caps", "https://localhost:9/Caps")]
        for url, _ in good:
            ck.expect(f"open_default_brower {url}", admin.invoke("open_default_brower", {"url": url}), ("ok", None))
        good = [handed for _, handed in good]
        s.wait_for(lambda: len(s.opened()) >= opened + len(good), timeout=10, what="the fake browser")
        for url in ["mailto:someone@example.com", "file:///etc/hostname", "/etc/hostname", "not a url",
                    "ftp://localhost/x"]:
            r = admin.invoke("open_default_brower", {"url": url})
            print(f"check: open_default_brower {url!r} -> error ({r.get('error')!r})")
            if r.get("ok") is not False or not r.get("error"):
                ck.fail(f"open_default_brower {url!r}: {r}")
        time.sleep(2)
        print(f"  the fake browser got {s.opened()[opened:]}")
        if s.opened()[opened:] != good:
            ck.fail(f"the fake browser got {s.opened()[opened:]}, expected {good}")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
