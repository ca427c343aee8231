#!/usr/bin/env python3
"""One frame of the launcher's background animation in WebKitGTK, against a 60 Hz budget.

Serves the repository on loopback, opens bench/animation/frame.html in the bare WebKitGTK window of
bench/shell (same web view settings as the shell: hardware acceleration off), and reads the result the
page posts back. Usage: bench_animation.py BUILD_DIR [--frames N]
"""
import argparse
import functools
import http.server
import json
import os
import subprocess
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUDGET_MS = 1000.0 / 60.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--frames", type=int, default=600)
    args = ap.parse_args()
    bare = os.path.join(args.build, "bin", "bare_window")
    if not os.path.exists(bare):
        sys.exit(f"{bare} is missing: build the target bare_window first")

    results = []

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            results.append(json.loads(body))
            self.send_response(204)
            self.end_headers()

    handler = functools.partial(Handler, directory=ROOT)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/bench/animation/frame.html?frames={args.frames}"

    env = dict(os.environ, NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS="disabled:")
    proc = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp", bare, url],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.time() + 300
    while not results and time.time() < deadline and proc.poll() is None:
        time.sleep(0.2)
    os.killpg(proc.pid, 15)
    proc.wait()
    server.shutdown()
    if not results:
        sys.exit("no result from the page")
    r = results[0]
    median = float(r["median"])
    print(f"frames measured      {r['frames']}")
    print(f"median frame time    {median:.3f} ms")
    print(f"95th percentile      {float(r['p95']):.3f} ms")
    print(f"slowest frame        {float(r['max']):.3f} ms")
    print(f"60 Hz budget         {BUDGET_MS:.1f} ms; median uses {100 * median / BUDGET_MS:.1f} % of it")


if __name__ == "__main__":
    main()
