#!/usr/bin/env python3
"""The update round trip with the real client: an installed 2.0.2 finds 2.0.3 on the update server,
downloads the signed package, installs it over its own installation folder and restarts into it.

Two starts against one installation folder:
  1. a tampered package (one byte flipped, the signature of the sound one): the card offers the
     update with its cancel button, cancelling hides it, the version label finds it again, and the
     confirmed update fails with the error dialog; the installation and the client stay as they were;
  2. a mandatory update of the sound package: the card has no cancel button (told by colour: the
     confirm button's blue reaches the cancel button's place), and the client comes back as 2.0.3
     from the same folder, in the same process.

usage: test_update.py BUILD_DIR NEXT_EXE [SECRET_KEY]
  NEXT_EXE: the 2.0.3 build of the client; SECRET_KEY: the minisign key whose public half the build
  trusts (without it the test is skipped: a build with a configured key cannot sign here)
"""

import base64
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import APP_ID, Session  # noqa: E402
import demo_service  # noqa: E402  (the harness puts tests/fixtures on the path)

NEXT_VERSION = "2.0.3"
RELEASE_NOTE = f"Orlivo {NEXT_VERSION}\n"
SKIP = 77

# Places inside the 900x600 launcher window, read off its layout.
CONFIRM_COLUMN = 600   # inside the confirm button with or without the cancel button beside it
CANCEL_COLUMN = 300    # inside the cancel button; the confirm button's when there is none
CARD_MARGIN = 262      # the card's own white, left of its buttons
CARD_CENTRE = (450, 300)
VERSION_DIGIT = (640, 508, 18, 20)   # x, y, w, h around the last digit of "Version x.y.z"
ADMIN_BUTTON = (245, 314, 410, 64)
FADE = 0.8  # the overlay fades in and out in 0.4 s


# ---- pictures -------------------------------------------------------------------------------------


class Picture:
    """The pixels of a PNG (through ImageMagick's PPM output)."""

    def __init__(self, png):
        self.path = png
        data = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        fields, pos = [], 0
        while len(fields) < 4:  # P6, width, height, maxval; whitespace-separated, no comments from convert
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        assert fields[0] == b"P6", fields
        self.w, self.h = int(fields[1]), int(fields[2])
        self.px = data[pos + 1:]

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.px[i:i + 3])

    def crop(self, box):
        x, y, w, h = box
        return [self.at(x + i, y + j) for j in range(h) for i in range(w)]

    def darkest_with(self, others):
        """Per-pixel minimum with pictures of the same window: the moving background's bright points
        rarely stay in one place over several pictures, the page's own texts do."""
        for o in others:
            assert (o.w, o.h) == (self.w, self.h)
            self.px = bytes(min(a, b) for a, b in zip(self.px, o.px))
        return self


def blue(rgb):
    r, g, b = rgb
    return b > 200 and r < 90


def light(rgb):
    return min(rgb) > 200


def confirm_row(pic):
    """The middle row of the confirm button's blue band on the white card, or None when there is none.

    The launcher's own background is blue as well: only rows where the card is white count.
    """
    best, run_start, best_len = None, None, 0
    for y in range(pic.h + 1):
        if y < pic.h and blue(pic.at(CONFIRM_COLUMN, y)) and light(pic.at(CARD_MARGIN, y)):
            if run_start is None:
                run_start = y
            continue
        if run_start is not None and y - run_start > best_len:
            best, best_len = (run_start + y) // 2, y - run_start
        run_start = None
    return best if best_len >= 40 else None  # the button is 54 px high


def brightness(pic, box):
    values = [sum(p) / 3 / 255 for p in pic.crop(box)]
    return sum(values) / len(values)


def difference(a, b, box):
    """Share of the pixels in box that differ clearly between two pictures."""
    pa, pb = a.crop(box), b.crop(box)
    return sum(1 for p, q in zip(pa, pb) if max(abs(u - v) for u, v in zip(p, q)) > 60) / len(pa)


# ---- the installation and the package -------------------------------------------------------------


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def new_key():
    return os.urandom(16).hex() + "\n"


def make_installation(folder, exe):
    os.makedirs(os.path.join(folder, "bin"))
    os.makedirs(os.path.join(folder, "share", APP_ID))
    shutil.copyfile(exe, os.path.join(folder, "bin", "orlivo"))
    os.chmod(os.path.join(folder, "bin", "orlivo"), 0o755)
    with open(os.path.join(folder, "share", APP_ID, "installation-key"), "w") as f:
        f.write(new_key())
    # What the installation step writes to mark the folder as an installation that updates replace.
    with open(os.path.join(folder, "share", APP_ID, "installation"), "w") as f:
        f.write("bin/orlivo\n")


def make_package(exe):
    """gzip-compressed tar whose one top folder holds bin/orlivo (0755) and a release note under share/."""
    buf = io.BytesIO()
    now = int(time.time())

    def entry(name, kind, mode, size=0):
        info = tarfile.TarInfo(name)
        info.type, info.mode, info.size, info.mtime = kind, mode, size, now
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        return info

    top = f"orlivo-{NEXT_VERSION}"
    note = RELEASE_NOTE.encode()
    with tarfile.open(fileobj=buf, mode="w:gz", compresslevel=1) as tar:
        for d in ("", "/bin", "/share", "/share/orlivo"):
            tar.addfile(entry(top + d, tarfile.DIRTYPE, 0o755))
        with open(exe, "rb") as f:
            tar.addfile(entry(top + "/bin/orlivo", tarfile.REGTYPE, 0o755, os.path.getsize(exe)), f)
        tar.addfile(entry(top + "/share/orlivo/release.txt", tarfile.REGTYPE, 0o644, len(note)), io.BytesIO(note))
    return buf.getvalue()


def sign(package, secret_key):
    """The manifest's signature text: Base64 of the .minisig file that minisign writes."""
    with tempfile.TemporaryDirectory() as d:
        pkg = os.path.join(d, "pkg.tar.gz")
        with open(pkg, "wb") as f:
            f.write(package)
        r = subprocess.run(["minisign", "-S", "-s", secret_key, "-m", pkg], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        assert r.returncode == 0, f"minisign failed: {r.stderr}"
        with open(pkg + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def updater_leftovers(tmp):
    return [n for n in os.listdir(tmp) if n.startswith("updater-")]


# ---- the launcher ---------------------------------------------------------------------------------


class Launcher:
    def __init__(self, s, name="Orlivo"):
        self.s = s
        self.xid = s.wait_window(name, timeout=60)

    def shot(self, name):
        return Picture(self.s.screenshot(self.xid, name))

    def press(self, x, y):
        w = self.s.window("Orlivo")
        assert w is not None, "the launcher window is gone"
        self.s.click(w[2] + x, w[3] + y)

    def _settled(self, name, test, what, timeout):
        """A picture for which test(picture) holds, taken after the overlay's 0.4 s fade has ended."""
        def look():
            if test(self.shot(name)) is None:
                return None
            time.sleep(FADE)
            pic = self.shot(name)
            return pic if test(pic) is not None else None

        return self.s.wait_for(look, timeout=timeout, what=what, interval=0.3)

    def wait_card(self, name, timeout=30):
        """Waits for the update card; returns the picture and the confirm button's row."""
        pic = self._settled(name, confirm_row, f"the update card ({name})", timeout)
        return pic, confirm_row(pic)

    def steady(self, first, name, more=3, gap=0.7):
        shots = []
        for i in range(more):
            time.sleep(gap)
            shots.append(self.shot(f"{name}-{i}.png"))
        return first.darkest_with(shots)

    def wait_no_card(self, name, timeout=20):
        return self._settled(name, lambda p: True if confirm_row(p) is None else None,
                             f"no update card ({name})", timeout)


def manifest_requests(s):
    return [t for m, t in s.requests(demo_service.CONFIG_PORT) if t == demo_service.MANIFEST_PATH]


def package_requests(s):
    return [t for m, t in s.requests(demo_service.CONFIG_PORT) if t == demo_service.PACKAGE_PATH]


def wait_dialog(s, title, shot_name):
    xid = s.wait_window(title, timeout=30)
    time.sleep(0.5)  # let it paint
    s.screenshot(xid, shot_name)
    return xid


def dismiss(s, xid, title):
    s.focus(xid)
    s.key("Return")
    s.wait_no_window(title, timeout=15)


# ---- the round trip -------------------------------------------------------------------------------


def main(build, next_exe, secret_key):
    if not secret_key:
        print("skip: the build trusts a configured update key, so no package can be signed here")
        return SKIP
    assert os.path.isfile(secret_key), f"{secret_key} is missing"
    old_exe = os.path.join(build, "bin", "orlivo")
    old_sha, next_sha = sha256(old_exe), sha256(next_exe)
    assert old_sha != next_sha, "the 2.0.3 build is the same file as the product"

    package = make_package(next_exe)
    signature = sign(package, secret_key)
    tampered = bytearray(package)
    tampered[len(tampered) // 2] ^= 0xFF
    tampered = bytes(tampered)

    with Session(build, "updater") as s:
        inst = os.path.join(s.root, "inst")  # same volume as the client's TMPDIR: the swap is a rename
        exe = os.path.join(inst, "bin", "orlivo")
        make_installation(inst, old_exe)
        with open(os.path.join(inst, "share", APP_ID, "installation-key")) as f:
            key_before = f.read()

        s.serve(None, port=demo_service.CONFIG_PORT)
        offer = demo_service.UpdateOffer(NEXT_VERSION, tampered, signature, notes="修复若干问题，提升稳定性。",
                                         pub_date="2026-12-01T10:00:00+08:00")
        offer.add_to(s.server(demo_service.CONFIG_PORT))
        agents = []  # (path, User-Agent) of the updater's requests

        def recorded(route):
            def answer(req):
                agents.append((req.path, req.headers.get("User-Agent")))
                return route(req)
            return answer

        s.server(demo_service.CONFIG_PORT).add_route(demo_service.MANIFEST_PATH, recorded(offer.manifest_route))
        s.server(demo_service.CONFIG_PORT).add_route(demo_service.PACKAGE_PATH, recorded(offer.package_route))
        s.serve_config(demo_service.origin(demo_service.ADMIN_PORT), demo_service.origin(demo_service.CHAT_PORT),
                       demo_service.origin(demo_service.CONFIG_PORT) + "/")

        # ---- 1. a tampered package ----
        offer.hold = threading.Event()
        c = s.start_client(exe=exe, cwd="/")
        ui = Launcher(s)

        print("check: the silent check offers 2.0.3 on the card, with both buttons")
        pic, row = ui.wait_card("offered.png")
        assert light(pic.at(CANCEL_COLUMN, row)), f"no cancel button at its place: {pic.at(CANCEL_COLUMN, row)}"

        print("check: the cancel button hides the card and the launcher shows Version 2.0.2")
        ui.press(CANCEL_COLUMN + 40, row)
        declined = ui.wait_no_card("declined.png")
        assert brightness(declined, ADMIN_BUTTON) > 0.85, "the launcher's buttons are not usable after cancelling"
        declined_steady = ui.steady(declined, "declined-steady")

        print("check: the version label checks again and offers the update anew")
        checks = len(manifest_requests(s))
        s.click(*s.launcher_spot("version"))
        s.wait_for(lambda: len(manifest_requests(s)) > checks, timeout=20, what="the manual check")
        pic, row = ui.wait_card("offered-again.png")

        print("check: the confirm button brings the progress card while the package is on its way")
        ui.press(CONFIRM_COLUMN - 60, row)
        s.wait_for(lambda: package_requests(s), timeout=20, what="the package request")
        progress = ui.wait_no_card("progress.png")
        assert light(progress.at(*CARD_CENTRE)), "no progress card in the middle of the window"

        print("check: the tampered package fails with the error dialog; nothing is installed")
        offer.hold.set()
        dialog = wait_dialog(s, "错误", "tampered-dialog.png")
        assert c.running(), c.stderr_text()[-2000:]
        assert sha256(exe) == old_sha, "the installed executable changed after a failed update"
        assert os.readlink(f"/proc/{c.pid}/exe") == exe, os.readlink(f"/proc/{c.pid}/exe")
        assert not updater_leftovers(s.tmp), updater_leftovers(s.tmp)

        print("check: once the dialog is dismissed the launcher is usable again")
        dismiss(s, dialog, "错误")
        after = ui.wait_no_card("after-failure.png")
        assert brightness(after, ADMIN_BUTTON) > 0.85, "the launcher is still covered after the failure"
        after_steady = ui.steady(after, "after-failure-steady")
        c.kill()
        s.wait_no_window("Orlivo", timeout=20)

        # ---- 2. a mandatory update of the sound package ----
        offer.package = package
        offer.extra = {"mandatory": True}
        offer.hold = threading.Event()
        c = s.start_client(exe=exe, cwd="/")
        ui = Launcher(s)

        print("check: a mandatory update's card has no cancel button")
        pic, row = ui.wait_card("mandatory.png")
        assert blue(pic.at(CANCEL_COLUMN, row)), f"something else than the confirm button at the cancel button's " \
                                                 f"place: {pic.at(CANCEL_COLUMN, row)}"

        print("check: confirming downloads, verifies and installs the package")
        fetched = len(package_requests(s))
        ui.press(CONFIRM_COLUMN - 60, row)
        s.wait_for(lambda: len(package_requests(s)) > fetched, timeout=20, what="the package request")
        progress = ui.wait_no_card("mandatory-progress.png")
        assert light(progress.at(*CARD_CENTRE)), "no progress card in the middle of the window"
        checks = len(manifest_requests(s))
        sent_by_old = len(agents)
        offer.hold.set()

        print("check: the same process restarts into the new build at the installed path")
        pid = c.pid
        first = os.stat(f"/proc/{pid}/exe").st_ino

        def runs_installed_file():
            now = os.stat(f"/proc/{pid}/exe").st_ino
            return now != first and now == os.stat(exe).st_ino

        s.wait_for(runs_installed_file, timeout=60, what="the client to run the newly installed file")
        assert c.running(), c.stderr_text()[-2000:]
        assert os.readlink(f"/proc/{pid}/exe") == exe, os.readlink(f"/proc/{pid}/exe")
        assert sha256(f"/proc/{pid}/exe") == next_sha, "the restarted process does not run the 2.0.3 build"
        assert sha256(exe) == next_sha
        assert os.stat(exe).st_mode & 0o777 == 0o755, oct(os.stat(exe).st_mode)
        with open(os.path.join(inst, "share", "orlivo", "release.txt")) as f:
            assert f.read() == RELEASE_NOTE, "the installation folder does not hold the package's files"
        with open(os.path.join(inst, "share", APP_ID, "installation-key")) as f:
            assert f.read() == key_before, "the update lost the installation's own key"
        assert not updater_leftovers(s.tmp), updater_leftovers(s.tmp)

        print("check: its window shows Version 2.0.3, and its silent check offers nothing")
        s.wait_for(lambda: len(manifest_requests(s)) > checks, timeout=60, what="the restarted client's check")
        ui = Launcher(s)  # the X server may give the new window the old one's id
        time.sleep(2)  # the answer's way into the page
        restarted = ui.wait_no_card("restarted.png")
        assert brightness(restarted, ADMIN_BUTTON) > 0.85, "the restarted launcher is covered"
        # The label does not move with the background: two pictures of 2.0.2 agree there.
        steady_declined = declined_steady
        steady_after = after_steady
        steady_restarted = ui.steady(restarted, "restarted-steady")
        same = difference(steady_declined, steady_after, VERSION_DIGIT)
        changed = difference(steady_declined, steady_restarted, VERSION_DIGIT)
        assert same < 0.01, f"the version label differs between two pictures of 2.0.2 ({same:.3f})"
        assert changed > 0.03, f"the version label's last digit looks as before the update ({changed:.3f})"

        print("check: the updater names the running version in its User-Agent")
        before = agents[:sent_by_old]
        assert before and all(ua == "orlivo-updater/2.0.2" for _, ua in before), before
        assert agents[-1] == (demo_service.MANIFEST_PATH, f"orlivo-updater/{NEXT_VERSION}"), agents[sent_by_old:]

        print("check: its manual check finds it up to date")
        s.click(*s.launcher_spot("version"))
        dialog = wait_dialog(s, "检查更新", "up-to-date.png")
        dismiss(s, dialog, "检查更新")
        assert c.running(), c.stderr_text()[-2000:]
    print("ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR NEXT_EXE [SECRET_KEY]")
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None))
