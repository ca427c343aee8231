#!/usr/bin/env python3
"""A fixture admin page, opened through the launcher's admin button, calls the page commands through the
real bridge; its answers (values and error texts) must be the shell's, word for word."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from e2e import FIXTURES, Checks, Session, build_dir_from_argv  # noqa: E402


def main(build):
    with Session(build, "bridge_commands") as s:
        site = s.serve(os.path.join(FIXTURES, "bridge_calls"))
        port = int(site.rsplit(":", 1)[1])
        s.serve_config(manage_url=site, chat_url=site, official_url=site + "/")
        extra = ["--e2e-note", "名前 with space"]
        c = s.start_client(args=extra)
        s.sign_in("admin", timeout=60)
        report = s.wait_for(lambda: s.reports(port), timeout=40, what="the fixture page's report")[0]
        r = report["results"]
        key = s.installation_key()

        cases = [
            # (call, expected answer: ("ok", value) or ("error", text))
            ("get_args", ("ok", c.argv)),
            ("get_args_with_payload", ("ok", c.argv)),
            ("get_current_profile", ("ok", "default")),
            ("get_tauri_key_1", ("ok", key)),
            ("get_tauri_key_2", ("ok", key)),
            ("get_Args", ("error", "Command get_Args not found")),
            ("open_window_url_number",
             ("error", "invalid args `url` for command `open_window`: invalid type: integer `5`, expected a string")),
            ("spawn_new_instance_empty",
             ("error", "invalid args `profile` for command `spawn_new_instance`: "
                       "command spawn_new_instance missing required key profile")),
        ]
        ck = Checks()
        for name, (kind, want) in cases:
            got = r.get(name)
            shown = "the installation key" if want == key else repr(want)  # the key stays out of logs
            print(f"check: {name} -> {kind} {shown}")
            expected = {"ok": True, "value": want} if kind == "ok" else {"ok": False, "error": want}
            if got != expected:
                ck.fail(f"{name}: got {got!r}, expected {expected!r}")
        assert len(key) == 32 and all(ch in "0123456789abcdef" for ch in key), "malformed key file"

        print("check: the refused calls had no effect (no window e2e_number, no new instance)")
        titles = [w[1] for w in s.windows()]
        assert "never opened" not in titles, titles
        instances = [p for p in s.descendants(c.pid) if s.cmdline(p)[:1] == [c.argv[0]]]
        assert not instances, f"a new instance was started: {instances}"
        ck.done()
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
