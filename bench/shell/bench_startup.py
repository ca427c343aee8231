#!/usr/bin/env python3
"""Start-up time and memory of the shell against a bare WebKitGTK window (bench/shell/bare_window.c).

    python3 bench/shell/bench_startup.py BUILD_DIR [--runs N] [--settle SECONDS] [--env NAME=VALUE ...]

Both programs show the same launcher page (the built page folder, BUILD_DIR/dist) in a 900x600 window
with the same settings, and run the same way, one at a time and in alternating order, under the e2e
harness (private Xvfb, private mount namespace, isolated HOME) with the local demo service, as with
tools/run. `--env` sets a variable for both (e.g. WEBKIT_DISABLE_DMABUF_RENDERER=0 to measure with
the engine's DMABUF renderer on).

First frame: the time from just before the exec to the first moment the program's 900x600 window
shows non-uniform pixels. The window is found and read straight from the X server with XQueryTree
and XGetImage (libX11 through ctypes) every few milliseconds; before the web view paints, the window
holds one colour (the toolkit's background, or a blank page), so the first capture with more than a
few distinct colours in a sparse grid is the first frame of the page. Both pages paint a gradient
and text on their first frame. Resolution: one poll, a few milliseconds.

Memory: once the first frame is there and `settle` seconds have passed, the sum of `Pss:` from
/proc/PID/smaps_rollup over the program and every process below it (the web and network processes).

Prints the median of each measure per program and the ratios shell / bare.
"""

import argparse
import ctypes
import ctypes.util
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "harness"))
from e2e import Session, descendants  # noqa: E402

WIDTH, HEIGHT = 900, 600


# ---- just enough Xlib ----------------------------------------------------------------------------

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class X:
    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        # A window that goes away between two calls is an X error; it must not end the benchmark.
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        lib.XSetErrorHandler(ctypes.cast(self._on_error, ctypes.c_void_p))
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = lib.XDefaultRootWindow(self.dpy)

    def mapped_window(self, width, height):
        """A mapped top-level window of that size, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(n)):
            return None
        found = None
        try:
            for i in range(n.value):
                attrs = XWindowAttributes()
                if not self.lib.XGetWindowAttributes(self.dpy, kids[i], ctypes.byref(attrs)):
                    continue
                if attrs.map_state == IS_VIEWABLE and attrs.width == width and attrs.height == height:
                    found = kids[i]
        finally:
            if kids:
                self.lib.XFree(kids)
        return found

    def capture(self, xid, width, height):
        """(stride, BGRX bytes) of the window's pixels, or None when it cannot be read."""
        img = self.lib.XGetImage(self.dpy, xid, 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
        if not img:
            return None
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                return None
            return im.bytes_per_line, ctypes.string_at(im.data, im.bytes_per_line * im.height)
        finally:
            self.lib.XDestroyImage(img)

    def distinct_colours(self, xid, width, height, step=12):
        """Distinct pixel values on a grid of every `step`-th pixel, or 0 when the window is unreadable."""
        got = self.capture(xid, width, height)
        if got is None:
            return 0
        stride, buf = got
        seen = set()
        for y in range(0, height, step):
            row = y * stride
            for x in range(0, width, step):
                seen.add(buf[row + 4 * x: row + 4 * x + 3])
        return len(seen)

    def save_ppm(self, xid, width, height, path):
        got = self.capture(xid, width, height)
        if got is None:
            return None
        stride, buf = got
        rgb = bytearray()
        for y in range(height):
            row = buf[y * stride: y * stride + 4 * width]
            for x in range(0, 4 * width, 4):
                rgb += bytes((row[x + 2], row[x + 1], row[x]))
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))
        return path



# ---- one run ---------------------------------------------------------------------------------------

def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def tree_pss_mib(pid):
    total, parts = 0, []
    for p in [pid] + descendants(pid):
        try:
            kib = pss_kib(p)
            with open(f"/proc/{p}/comm") as f:
                parts.append(f"{f.read().strip()} {kib / 1024.0:.0f}")
            total += kib
        except OSError:
            pass  # a short-lived helper that has gone
    return total / 1024.0, parts


def one_run(s, x, exe, args, env, settle, frame_path=None, timeout=60):
    t0 = time.monotonic()
    c = s.start_client(exe=exe, args=args, env=env)
    first = None
    xid = None
    deadline = t0 + timeout
    while time.monotonic() < deadline:
        if xid is None:
            xid = x.mapped_window(WIDTH, HEIGHT)
        if xid is not None and x.distinct_colours(xid, WIDTH, HEIGHT) > 8:
            first = time.monotonic() - t0
            if frame_path:
                x.save_ppm(xid, WIDTH, HEIGHT, frame_path)
            break
        time.sleep(0.004)
    if first is None:
        c.kill()
        raise RuntimeError(f"{exe}: no painted {WIDTH}x{HEIGHT} window within {timeout}s: {c.stderr_text()[-800:]}")
    time.sleep(settle)
    mem, names = tree_pss_mib(c.pid)
    c.kill()
    return first, mem, names


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build_dir")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds after the first frame before memory")
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                    help="a variable for both programs (repeatable)")
    ap.add_argument("--save-frames", action="store_true",
                    help="keep each detected first frame as a PPM in the session's artifacts (slows the run)")
    a = ap.parse_args()
    build = os.path.abspath(a.build_dir)
    env = dict(item.split("=", 1) for item in a.env)
    programs = [
        ("shell", os.path.join(build, "bin", "orlivo"), []),
        ("bare", os.path.join(build, "bin", "bare_window"), [os.path.join(build, "dist")]),
    ]
    results = {name: {"time": [], "mem": []} for name, _, _ in programs}
    with Session(build, "bench_shell") as s:
        s.demo_service()
        x = X(s.display)
        for i in range(a.runs):
            # Alternate the order so that neither program always gets the warmer caches.
            order = programs if i % 2 == 0 else list(reversed(programs))
            for name, exe, args in order:
                frame = os.path.join(s.artifacts, f"first-frame-{name}-{i + 1}.ppm") if a.save_frames else None
                t, mem, names = one_run(s, x, exe, args, env, a.settle, frame)
                results[name]["time"].append(t)
                results[name]["mem"].append(mem)
                print(f"run {i + 1} {name:5s}: first frame {t:6.3f} s, PSS {mem:6.1f} MiB ({', '.join(names)})",
                      flush=True)
                time.sleep(0.5)
    med = {n: (statistics.median(r["time"]), statistics.median(r["mem"])) for n, r in results.items()}
    print()
    print(f"{'':6s} {'first frame (median)':>22s} {'PSS of the tree (median)':>26s}")
    for n, (t, m) in med.items():
        print(f"{n:6s} {t:20.3f} s {m:22.1f} MiB")
    print(f"ratio shell/bare: time {med['shell'][0] / med['bare'][0]:.2f}, memory {med['shell'][1] / med['bare'][1]:.2f}")


if __name__ == "__main__":
    main()
