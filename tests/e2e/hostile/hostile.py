"""What the hostile-page tests share: the agent page of tests/e2e/grants and a hand-made bridge event.

A page script can dispatch the bridge's DOM event itself with any text in it; `raw` does that from
the agent page and waits for the reply event with the same id.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "grants"))

from webapp import Session, Site, build_dir_from_argv, check, start  # noqa: E402,F401  (re-exported)
import demo_service  # noqa: E402,F401  (the harness puts it on the path)


def raw(page, detail_js, timeout_ms=8000):
    """Dispatches webshell:ipc with the text that the JS expression `detail_js` makes (it may use `id`).

    Gives {"answered": True, "reply": {...}} for a reply on that id, or {"timeout": True}.
    """
    return page.eval(f"""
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


def invoke_js(page, cmd, args_js, timeout_ms=10000):
    """Calls the bridge from the page with an argument object written in JS; like Page.invoke."""
    return page.eval(f"""
        const call = window.__WEBSHELL_IPC__.invoke({json.dumps(cmd)}, {args_js}).then(
          (value) => ({{ ok: true, value }}),
          (error) => ({{ ok: false, error: typeof error === 'string' ? error : String(error) }}));
        const late = new Promise((r) => setTimeout(() => r({{ timeout: true }}), {timeout_ms}));
        return await Promise.race([call, late]);""")


def config_fetches(s):
    """Requests of the launcher's remote configuration: one per launcher page that started."""
    return [t for _, t in s.requests(demo_service.CONFIG_PORT) if t.startswith(demo_service.CONFIG_PATH)]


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
