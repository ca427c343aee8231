"""Drives the services agent page (site/agent.html): each step is a script run in one window's page
with `W` (the global page API), `IPC` (the page-side bridge) and `got` (what listeners received)."""

import itertools
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from agent_site import AgentSite  # noqa: E402
from e2e import Session, build_dir_from_argv  # noqa: E402,F401  (re-exported for the test)

_ids = itertools.count(1)


def Site(s, port=None):
    """One fixture origin serving this folder's agent page, with a queue of steps per window label."""
    return AgentSite(s, SITE, Page, port=port, by_tag=False)


class Page:
    """The agent page in the window with this label."""

    def __init__(self, site, label):
        self.site, self.label, self.s = site, label, site.s

    def wait_hello(self, timeout=40):
        return self.s.wait_for(lambda: next(iter(self.site.reports(event="hello", who=self.label)), None),
                               timeout=timeout, what=f"the agent page in {self.label!r} to load")

    def run(self, code, timeout=30):
        """{"ok": True, "value": ...} or {"ok": False, "error": text}."""
        sid = next(_ids)
        self.site.push(self.label, "", {"id": sid, "code": code})
        return self.s.wait_for(lambda: next(iter(self.site.reports(event="result", id=sid)), None),
                               timeout=timeout, what=f"the answer of `{code}` in {self.label!r}")

    def value(self, code, timeout=30):
        r = self.run(code, timeout)
        assert r.get("ok"), f"`{code}` failed in {self.label!r}: {r.get('error')}"
        return r.get("value")

    def error(self, code, timeout=30):
        r = self.run(code, timeout)
        assert not r.get("ok"), f"`{code}` succeeded in {self.label!r} with {r.get('value')!r}"
        return r.get("error")
