"""Drives the services agent page (site/agent.html): each step is a script run in one window's page
with `W` (the global page API), `IPC` (the page-side bridge) and `got` (what listeners received)."""

import collections
import itertools
import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from e2e import Session, build_dir_from_argv  # noqa: E402,F401  (re-exported for the test)

_ids = itertools.count(1)


class Site:
    """One fixture origin serving the agent page, with a queue of steps per window label."""

    def __init__(self, s, port=None):
        self.s = s
        self.base = s.serve(SITE, port=port)
        self.port = int(self.base.rsplit(":", 1)[1])
        self._lock = threading.Lock()
        self._queues = collections.defaultdict(collections.deque)
        s.add_route(self.port, "/next", self._next)

    def url(self, tag=""):
        return self.base + "/agent.html" + (f"?tag={tag}" if tag else "")

    def _next(self, req):
        with self._lock:
            q = self._queues[req.query.get("who", "")]
            step = q.popleft() if q else None
        if step is None:
            return 204, {}, None
        return 200, {"Content-Type": "application/json"}, step

    def reports(self, **match):
        return [r for r in self.s.reports(self.port) if all(r.get(k) == v for k, v in match.items())]

    def page(self, label):
        return Page(self, label)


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
        with self.site._lock:
            self.site._queues[self.label].append({"id": sid, "code": code})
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
