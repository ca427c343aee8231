"""Drives the fixture web application (site/agent.html) from a test.

Each agent page polls /next on its own server with its window label (or "frame" inside an iframe)
and an optional tag from its address, runs the step it gets and POSTs the result to /report. So a
test makes a bridge call from one chosen page and origin and reads the page's answer.
"""

import itertools
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from agent_site import AgentSite  # noqa: E402
from e2e import Session, build_dir_from_argv  # noqa: E402,F401  (re-exported for the tests)

_ids = itertools.count(1)


def Site(s, port=None):
    """One fixture origin serving this folder's agent page, with step queues per (window label, tag)."""
    return AgentSite(s, SITE, Page, port=port)


class Page:
    """The agent page of one window (label) or frame on one site."""

    def __init__(self, site, who, tag=""):
        self.site, self.who, self.tag = site, who, tag
        self.s = site.s

    def hellos(self):
        return self.site.reports(event="hello", who=self.who, tag=self.tag)

    def wait_hello(self, after=0, timeout=30):
        """The page's load report, once there are more than `after` of them."""
        got = self.s.wait_for(lambda: len(self.hellos()) > after and self.hellos()[-1], timeout=timeout,
                              what=f"the agent page {self.who!r} on {self.site.base} to load")
        return got

    def step(self, op, timeout=30, **fields):
        sid = next(_ids)
        self.site.push(self.who, self.tag, dict(fields, op=op, id=sid))
        return self.s.wait_for(lambda: next(iter(self.site.reports(event="result", id=sid)), None),
                               timeout=timeout, what=f"the answer of step {op} {fields} in {self.who!r}")

    def invoke(self, cmd, args=None, timeout_ms=10000):
        """{"ok": True, "value": ...}, {"ok": False, "error": text} or {"timeout": True}."""
        return self.step("invoke", cmd=cmd, args=args or {}, timeout_ms=timeout_ms,
                         timeout=timeout_ms / 1000 + 20)

    def eval(self, code):
        r = self.step("eval", code=code)
        assert r.get("ok"), f"script failed in {self.who!r}: {r}"
        return r.get("value")

    def navigate(self, url):
        """Sends the page to `url`; returns once it has taken the step (not once the new page loaded)."""
        self.step("navigate", url=url)


def start(s, sites, manage_url, chat_url=None, official_url=None, appdata=None, args=(), env=None):
    """Serves the configuration, starts the client and signs in to the admin window; returns the client."""
    s.serve_config(manage_url=manage_url, chat_url=chat_url or manage_url,
                   official_url=official_url or sites[0].base + "/official")
    c = s.start_client(args=list(args), env=env, appdata=appdata)
    s.sign_in("admin", timeout=60)
    return c


def check(label, got, want):
    """Compares one answer with ("ok", value), ("ok", None) or ("error", text); returns a failure text."""
    kind, value = want
    expected = {"ok": True, "value": value} if kind == "ok" else {"ok": False, "error": value}
    got_core = {k: got[k] for k in ("ok", "value", "error", "timeout") if k in got}
    print(f"check: {label} -> {kind} {value!r}")
    if got_core != expected:
        return f"{label}: got {got_core!r}, expected {expected!r}"
    return None
