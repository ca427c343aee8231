#!/usr/bin/env python3
"""A blob: document has the origin of the page that made it: in a window whose recorded origin made
it, its calls are admitted; one made by a page of another origin in the same window is refused."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402

# The blob document makes one call, reports its answer to its maker's server and then goes on to
# `next`, so that the window ends on an agent page again.
BLOB_DOC = """<!doctype html><meta charset="utf-8"><title>blob document</title>
<body style="font-family:sans-serif;margin:2em;background:#f8f0e3"><h1>blob document</h1>
<p id="out">calling</p>
<script>
(async () => {
  const step = %(step)s;
  let r;
  try {
    r = { ok: true, value: await window.__WEBSHELL_IPC__.invoke(step.cmd, {}) };
  } catch (e) {
    r = { ok: false, error: typeof e === 'string' ? e : String(e) };
  }
  document.getElementById('out').textContent = JSON.stringify(r);
  const body = Object.assign({ event: 'blob', tag: step.tag, href: location.href, origin: location.origin }, r);
  await fetch(step.report, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                             body: JSON.stringify(body) }).catch(() => {});
  if (step.next) setTimeout(() => { location.href = step.next; }, step.linger || 0);
})();
</script>"""


def open_blob(page, site, tag, cmd, next_url, linger=0):
    """Has the agent page make a blob: HTML document and navigate its own window to it."""
    step = {"cmd": cmd, "tag": tag, "report": site.base + "/report", "next": next_url, "linger": linger}
    html = BLOB_DOC % {"step": json.dumps(step)}
    return page.eval(f"""
        const url = URL.createObjectURL(new Blob([{json.dumps(html)}], {{ type: 'text/html' }}));
        setTimeout(() => {{ location.href = url; }}, 50);
        return url;""")


def blob_report(s, site, tag):
    return s.wait_for(lambda: next(iter(site.reports(event="blob", tag=tag)), None), timeout=30,
                      what=f"the blob: document {tag!r} to report")


def main(build):
    with Session(build, "blob_origin") as s:
        a = Site(s)   # the admin web application's origin
        a2 = Site(s)  # another origin
        c = s.start_signed_in(manage_url=a.url())
        ck = Checks()
        admin = a.page("admin_window")
        admin.wait_hello()

        print(f"check: a blob: document made by {a.base} in admin_window is admitted as that origin")
        url = open_blob(admin, a, "own", "get_current_profile", a2.url("after"), linger=1500)
        print(f"  blob address {url}")
        got = blob_report(s, a, "own")
        print(f"  its location.origin in the web view: {got['origin']}")
        if got["origin"] != a.base:
            ck.fail(f"the web view gave the blob: document the origin {got['origin']}, not {a.base}")
        s.screenshot(s.wait_window("Orlivo - 管理后台"), "blob-document.png")
        ck.expect(f"get_current_profile from {got['href']}", got, ("ok", "default"))

        print(f"check: a blob: document made by {a2.base} in the same window is refused")
        moved = a2.page("admin_window", "after")
        moved.wait_hello()
        open_blob(moved, a2, "foreign", "get_current_profile", None)
        got = blob_report(s, a2, "foreign")
        ck.expect(f"get_current_profile from {got['href']}", got,
                  ("error", "Command get_current_profile not allowed by ACL"))

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
