#!/usr/bin/env python3
"""The embedded page in a real window: it arrives with its policy, its bundle runs, an inline script
added later and code strings do not, a style sheet comes without a policy, and the page API object is complete
with plugin namespaces that an assignment does not replace.

Usage: test_page_policy.py BUILD_DIR PROBE_EXE (a client whose embedded page is tests/e2e/context/dist)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import Checks, Session  # noqa: E402

CORE = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview", "webviewWindow", "window"]
PLUGINS = ["dialog", "notification", "opener", "os", "process", "updater"]


def main(build, probe):
    with Session(build, "page-policy") as s:
        s.serve(None, port=47443)
        c = s.start_client(exe=probe)
        s.wait_for(lambda: s.reports(47443), timeout=40, what="the probe page's report")
        r = s.reports(47443)[0]
        print("report:", r)
        checks = [
            ("the bundle from the page's own origin runs", r.get("bundleRan") is True),
            ("an inline script added to the page does not run", r.get("addedInlineRan") is False),
            ("the built document's inline script runs by its digest", r.get("builtInlineRan") is True),
            ("code strings are not evaluated", r.get("evalBlocked") is True),
            ("the page is text/html", (r.get("pageType") or "").startswith("text/html")),
            ("the page's policy keeps the configured directive", "http://** https://**" in (r.get("pagePolicy") or "")),
            ("the page's policy allows its own origin and the bundle's digest",
             "script-src 'self' 'sha256-" in (r.get("pagePolicy") or "")),
            ("the style sheet is text/css", (r.get("sheetType") or "").startswith("text/css")),
            ("the style sheet has no policy", r.get("sheetPolicy") is None),
            ("the page API object has its 12 core and 6 plugin namespaces", r.get("namespaces") == sorted(CORE + PLUGINS)),
            ("an assignment leaves a plugin namespace unchanged", r.get("pluginNamespaceKept") is True),
        ]
        ck = Checks()
        for what, ok in checks:
            ck.true(what, ok)
        c.kill()
        ck.done()
    print("ok")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR PROBE_EXE")
    main(sys.argv[1], sys.argv[2])
