"""Fixture web applications that a test drives from outside: the agent page of site/agent.html.

    from agent import Site
    a = Site(s)                          # one origin serving the agent page
    s.start_signed_in(manage_url=a.url())
    admin = a.page("admin_window")       # the agent page in the window with that label
    admin.wait_hello()
    admin.invoke("get_current_profile")  # {"ok": True, "value": "default"}
    admin.eval("return await W.app.getName()")

Each agent page polls /next on its own server with its window label (`who`, or "frame" inside an
iframe) and the `tag` from its address, runs the step it gets and POSTs the result to /report. So a
test makes a bridge call from one chosen page and origin and reads the page's answer. Steps are
queued per (label, tag): a page opened at url("x") is page(label, "x").
"""

import collections
import itertools
import json
import os
import threading

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")

_ids = itertools.count(1)


class Site:
    """One fixture origin serving the agent page, with step queues per (window label, tag)."""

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
        key = (req.query.get("who", ""), req.query.get("tag", ""))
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

    def page(self, who, tag=""):
        return Page(self, who, tag)


class Page:
    """The agent page of one window (label) or frame on one site."""

    def __init__(self, site, who, tag=""):
        self.site, self.who, self.tag = site, who, tag
        self.s = site.s

    def hellos(self):
        return self.site.reports(event="hello", who=self.who, tag=self.tag)

    def wait_hello(self, after=0, timeout=40):
        """The page's load report, once there are more than `after` of them."""
        return self.s.wait_for(lambda: len(self.hellos()) > after and self.hellos()[-1], timeout=timeout,
                               what=f"the agent page {self.who!r} on {self.site.base} to load")

    def send(self, op, **fields):
        """Queues a step for the page; its id, for result()."""
        sid = next(_ids)
        self.site.push(self.who, self.tag, dict(fields, op=op, id=sid))
        return sid

    def result(self, sid):
        """The page's answer to step sid, or None while there is none."""
        return next(iter(self.site.reports(event="result", id=sid)), None)

    def step(self, op, timeout=30, **fields):
        sid = self.send(op, **fields)
        return self.s.wait_for(lambda: self.result(sid), timeout=timeout,
                               what=f"the answer of step {op} {fields} in {self.who!r}")

    def invoke(self, cmd, args=None, timeout_ms=10000):
        """{"ok": True, "value": ...}, {"ok": False, "error": text} or {"timeout": True}."""
        return self.step("invoke", cmd=cmd, args=args or {}, timeout_ms=timeout_ms,
                         timeout=timeout_ms / 1000 + 20)

    def run(self, code, timeout=30):
        """Runs the body of an async function (with W, IPC and got); {"ok": True, "value": ...} or
        {"ok": False, "error": text}."""
        return self.step("eval", code=code, timeout=timeout)

    def eval(self, code, timeout=30):
        """run() that must succeed; its value."""
        r = self.run(code, timeout)
        assert r.get("ok"), f"`{code}` failed in {self.who!r}: {r.get('error')}"
        return r.get("value")

    def error(self, code, timeout=30):
        """run() that must fail; its error text."""
        r = self.run(code, timeout)
        assert not r.get("ok"), f"`{code}` succeeded in {self.who!r} with {r.get('value')!r}"
        return r.get("error")

    def navigate(self, url):
        """Sends the page to `url`; returns once it has taken the step (not once the new page loaded)."""
        self.step("navigate", url=url)

    def raw(self, detail_js, timeout_ms=8000):
        """Dispatches webshell:ipc with the text that the JS expression `detail_js` makes (it may use `id`).

        Gives {"answered": True, "reply": {...}} for a reply on that id, or {"timeout": True}.
        """
        return self.eval(f"""
            const id = 700000 + Math.floor(Math.random() * 90000);
            const detail = {detail_js};
            return await new Promise((resolve) => {{
              const done = (result) => {{
                document.removeEventListener('webshell:ipc-reply', onReply);
                resolve(result);
              }};
              const onReply = (event) => {{
                let reply;
                try {{
                  reply = JSON.parse(event.detail);
                }} catch (_) {{
                  return;
                }}
                if (reply && reply.id === id) done({{ answered: true, reply }});
              }};
              document.addEventListener('webshell:ipc-reply', onReply);
              setTimeout(() => done({{ timeout: true }}), {timeout_ms});
              document.dispatchEvent(new CustomEvent('webshell:ipc', {{ detail }}));
            }});""")

    def invoke_js(self, cmd, args_js, timeout_ms=10000):
        """Calls the bridge with an argument object written in JS; answers like invoke()."""
        return self.eval(f"""
            const call = window.__WEBSHELL_IPC__.invoke({json.dumps(cmd)}, {args_js}).then(
              (value) => ({{ ok: true, value }}),
              (error) => ({{ ok: false, error: typeof error === 'string' ? error : String(error) }}));
            const late = new Promise((r) => setTimeout(() => r({{ timeout: true }}), {timeout_ms}));
            return await Promise.race([call, late]);""")
