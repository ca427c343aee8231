"""One fixture origin serving an agent page that a test drives from outside.

The agent page polls /next on its own server with its window label (`who`, or "frame" inside an
iframe) and an optional `tag` from its address, runs the step it gets and POSTs the result to
/report. The step format is the page's own; this only queues and serves them, per window label and
tag, or per window label alone.
"""

import collections
import threading


class AgentSite:
    def __init__(self, s, site_dir, page_factory, port=None, by_tag=True):
        self.s = s
        self._by_tag = by_tag  # queues per (label, tag), or per label alone
        self.base = s.serve(site_dir, port=port)
        self.port = int(self.base.rsplit(":", 1)[1])
        self._page = page_factory
        self._lock = threading.Lock()
        self._queues = collections.defaultdict(collections.deque)
        s.add_route(self.port, "/next", self._next)

    def url(self, tag=""):
        return self.base + "/agent.html" + (f"?tag={tag}" if tag else "")

    def _next(self, req):
        key = (req.query.get("who", ""), req.query.get("tag", "") if self._by_tag else "")
        with self._lock:
            q = self._queues[key]
            step = q.popleft() if q else None
        if step is None:
            return 204, {}, None
        return 200, {"Content-Type": "application/json"}, step

    def push(self, who, tag, step):
        with self._lock:
            self._queues[(who, tag)].append(step)

    def reports(self, **match):
        return [r for r in self.s.reports(self.port) if all(r.get(k) == v for k, v in match.items())]

    def page(self, *args, **kwargs):
        return self._page(self, *args, **kwargs)
