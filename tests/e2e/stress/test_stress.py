#!/usr/bin/env python3
"""The client outlives pages that go while their calls are answered: a web-application window
cycled open and closed with calls in flight, a page that floods the bridge and navigates away, then
idle time for the collectors; afterwards it still answers. Prints the memory of the process tree
over the cycles (figures only: memory targets belong to the benchmarks)."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Session, build_dir_from_argv, descendants  # noqa: E402

CYCLES = int(os.environ.get("STRESS_CYCLES", "100"))
ROUNDS = int(os.environ.get("STRESS_ROUNDS", "2"))  # cycles + idle, repeated: the crash is a matter of timing
IDLE = float(os.environ.get("STRESS_IDLE", "20"))  # the engine drops idle contexts after about 10 s
FLOOD_CALLS, FLOOD_ROUNDS = 20000, 3


def rollup_kib(pid):
    """(PSS, private memory) of one process in KiB; private memory does not move with what other
    processes on the machine happen to share."""
    got = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Pss", "Private_Clean", "Private_Dirty"):
                    got[key] = int(rest.split()[0])
    except OSError:
        pass  # a helper that has gone meanwhile
    return got.get("Pss", 0), got.get("Private_Clean", 0) + got.get("Private_Dirty", 0)


def memory(pid):
    """PSS and private memory (MiB) of the client's own process and of it with every process below it."""
    own = rollup_kib(pid)
    rest = [rollup_kib(p) for p in descendants(pid)]
    tree = (own[0] + sum(r[0] for r in rest), own[1] + sum(r[1] for r in rest))
    return [v / 1024 for v in own + tree]


class Died(AssertionError):
    pass


def main(build):
    with Session(build, "stress") as s:
        a = Site(s)
        pages = s.serve(os.path.join(HERE, "site"))
        c = s.start_signed_in(manage_url=a.url())
        admin = a.page("admin_window")
        admin.wait_hello()
        s.wait_no_window("Orlivo")

        def alive_or_fail(what):
            if not c.running():
                raise Died(f"the client ended {what} with status {c.returncode}: {c.stderr_text()[-1500:]}")

        def run(code, timeout):
            """Runs a step in the admin page, failing as soon as the client dies."""
            sid = admin.send("eval", code=code)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                got = admin.result(sid)
                if got is not None:
                    assert got.get("ok"), f"step failed: {got.get('error')}"
                    return got.get("value")
                alive_or_fail("during a step")
                time.sleep(0.2)
            raise AssertionError(f"no answer within {timeout}s to {code[:80]}")

        def idle(what):
            print(f"check: the client lives through {IDLE:.0f} s idle {what}", flush=True)
            deadline = time.monotonic() + IDLE
            while time.monotonic() < deadline:
                alive_or_fail(f"idle {what}")
                time.sleep(0.25)
            assert run("return await IPC.invoke('get_current_profile')", 30) == "default"

        run("window.ups = []; await W.event.listen('cycle-up', (e) => ups.push(e.payload)); "
            "window.floods = []; await W.event.listen('flood-done', (e) => floods.push(e.payload));", 30)
        cycle = f"""
            const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
            const until = async (what, test) => {{
              const end = Date.now() + 30000;
              while (!(await test())) {{
                if (Date.now() > end) throw new Error('timed out waiting for ' + what);
                await sleep(10);
              }}
            }};
            const open = async () => (await IPC.invoke('plugin:window|get_all_windows', {{}})).includes('cycle_window');
            for (let n = 0; n < {CYCLES}; n++) {{
              await IPC.invoke('open_window', {{ label: 'cycle_window', url: '{pages}/cycle.html?mode=cycle&n=' + n,
                                                 title: 'Cycle ' + n }});
              await until('cycle ' + n + ' to come up', () => ups.includes(n));
              await until('cycle ' + n + ' to close', async () => !(await open()));
            }}
            ups.length = 0;
            return {CYCLES};"""

        mem = [("start", memory(c.pid))]
        for r in range(1, ROUNDS + 1):
            print(f"check: {CYCLES} windows opened and closed with calls in flight (round {r})", flush=True)
            t0 = time.monotonic()
            run(cycle, 60 + CYCLES * 3)
            mem.append((f"after {CYCLES} cycles (round {r}, {time.monotonic() - t0:.0f} s)", memory(c.pid)))
            idle(f"after round {r}")
            mem.append((f"after idle (round {r})", memory(c.pid)))

        print(f"check: {FLOOD_ROUNDS} rounds of {FLOOD_CALLS} calls, each followed by a navigation", flush=True)
        run(f"""await IPC.invoke('open_window', {{ label: 'flood_window', title: 'Flood',
                  url: '{pages}/cycle.html?mode=flood&round=1&rounds={FLOOD_ROUNDS}&calls={FLOOD_CALLS}' }});""", 30)
        run("""const end = Date.now() + 240000;
               while (!floods.length) {
                 if (Date.now() > end) throw new Error('the flood did not end');
                 await new Promise((r) => setTimeout(r, 50));
               }
               await IPC.invoke('plugin:window|close', { label: 'flood_window' });""", 260)
        idle("after the flood")

        mem.append(("after the flood and idle", memory(c.pid)))
        first = mem[0][1]
        for what, m in mem:
            d = [v - f for v, f in zip(m, first)]
            print(f"memory {what}: client PSS {m[0]:.1f} ({d[0]:+.1f}) private {m[1]:.1f} ({d[1]:+.1f}); "
                  f"tree PSS {m[2]:.1f} ({d[2]:+.1f}) private {m[3]:.1f} ({d[3]:+.1f}) MiB")
        alive_or_fail("at the end")
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
