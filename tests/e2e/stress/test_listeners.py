#!/usr/bin/env python3
"""Many listeners do not stall the event service: a page registers 100,000 event listeners, the next
one is refused with a clear error, and an emit still answers at once. Life-cycle listeners are bounded
the same way. A correctness check of how the cost grows, not a benchmark: the limits are generous."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402

LISTENERS = 100000      # what one page may hold
APP_LISTENERS = 10000   # life-cycle listeners one page may hold
LISTEN_BUDGET = 240     # seconds for all of them; a cost that grows with the list takes hours


def refusal(page, code):
    """The error a step ended with, or None when it succeeded."""
    r = page.run(code)
    return None if r.get("ok") else r.get("error")


def main(build):
    with Session(build, "listeners") as s:
        a = Site(s)
        c = s.start_signed_in(manage_url=a.url())
        admin = a.page("admin_window")
        admin.wait_hello()
        ck = Checks()

        print(f"check: {LISTENERS} listeners of one page, registered in batches", flush=True)
        admin.eval("""
            window.batchTimes = [];
            window.fill = async (cmd, args, count) => {
              for (let done = 0; done < count; ) {
                const n = Math.min(5000, count - done);
                const t0 = Date.now();
                await Promise.all(Array.from({ length: n }, () => IPC.invoke(cmd, args())));
                batchTimes.push(Date.now() - t0);
                done += n;
              }
            };""")
        t0 = time.monotonic()
        admin.eval(f"""await fill('plugin:event|listen',
                          () => ({{ event: 'many', target: {{ kind: 'Any' }}, handler: IPC.transformCallback(() => {{}}) }}),
                          {LISTENERS});""", timeout=LISTEN_BUDGET)
        took = time.monotonic() - t0
        batches = admin.eval("return batchTimes")
        print(f"  {took:.1f} s; first batch {batches[0]} ms, last batch {batches[-1]} ms")
        if batches[-1] > 10 * max(batches[0], 200):
            ck.fail(f"listening got slower with the list: batches {batches}")

        print("check: one more listener is refused with a clear error", flush=True)
        err = refusal(admin, "await W.event.listen('many', () => {})")
        print(f"  {err}")
        if err != f"too many event listeners: a page may hold at most {LISTENERS}":
            ck.fail(f"the listener beyond the bound: {err!r}")

        print("check: an emit and an emit to one listener answer within a few seconds", flush=True)
        admin.eval("window.heard = []; await W.event.listen('one', (e) => heard.push(e.payload)).catch(() => {})")
        for code in ("await W.event.emit('other', 1)", "await W.event.emit('one', 7)"):
            t0 = time.monotonic()
            admin.eval(code)
            took = time.monotonic() - t0
            print(f"  {code}: {took * 1000:.0f} ms")
            if took > 3:
                ck.fail(f"{code} took {took:.1f} s")

        print(f"check: {APP_LISTENERS} life-cycle listeners, then one more is refused", flush=True)
        admin.eval(f"""await fill('plugin:app|register_listener',
                          () => ({{ event: 'back-button', handler: '__CHANNEL__:' + IPC.transformCallback(() => {{}}) }}),
                          {APP_LISTENERS});""", timeout=120)
        err = refusal(admin, "await IPC.invoke('plugin:app|register_listener', "
                             "{ event: 'back-button', handler: '__CHANNEL__:1' })")
        print(f"  {err}")
        if err != f"too many listeners: a page may hold at most {APP_LISTENERS}":
            ck.fail(f"the life-cycle listener beyond the bound: {err!r}")

        print("check: the window navigates with them (they go with the page) and its next page listens and emits as before", flush=True)
        admin.eval(f"setTimeout(() => {{ location.href = {a.url('again')!r}; }}, 50)")
        admin = a.page("admin_window", "again")
        admin.wait_hello(timeout=30)
        t0 = time.monotonic()
        got = admin.eval("return await W.event.listen('many', () => {}).then(() => 'ok')")
        if got != "ok":
            ck.fail(f"listen on the new page: {got!r}")
        admin.eval("await W.event.emit('many', 1)")
        print(f"  listen and emit of 'many' on the new page: {(time.monotonic() - t0) * 1000:.0f} ms")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
