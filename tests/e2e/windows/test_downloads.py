#!/usr/bin/env python3
"""Downloads in a web-application window: a web address goes to the default browser and the window
neither saves nor fetches it; a file the page made (blob, data) is saved in the download folder and
its completion dialog "下载完成" opens the file or the folder; each download gets its own dialog."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import DOWNLOAD_DIALOG, Checks, Session, build_dir_from_argv  # noqa: E402

def download(page, href, name):
    """Clicks an <a download> link in the page, as the web application's export button does."""
    page.eval(f"""
        const a = document.createElement('a');
        a.href = {href};
        a.download = {name!r};
        document.body.appendChild(a);
        a.click();
        a.remove();
        return a.href;""")


def blob(text):
    return f"URL.createObjectURL(new Blob([{text!r}], {{type: 'text/plain'}}))"


def press(s, dialog, button):
    """Clicks "打开附件" (0) or "打开下载目录" (1): the two halves of the dialog's bottom row."""
    _, _, x, y, w, h = dialog
    s.click(x + w * (1 + 2 * button) // 4, y + h - 20)


def main(build):
    with Session(build, "downloads") as s:
        a = Site(s)
        served = []

        def file_route(req):
            served.append(req.target)
            return 200, {"Content-Type": "application/octet-stream"}, b"\0" * 65536

        for path in ("/file.bin", "/caps.bin"):
            s.add_route(a.port, path, file_route)
        c = s.start_signed_in(manage_url=a.url())
        ck = Checks()
        admin = a.page("admin_window")
        admin.wait_hello()

        print("check: web-address downloads go to the default browser; the window saves and fetches nothing")
        web = [
            ("'/file.bin'", "file.bin", f"https://localhost:{a.port}/file.bin"),
            (repr(f"HTTPS://localhost:{a.port}/caps.bin"), "caps.bin", f"https://localhost:{a.port}/caps.bin"),
        ]
        for href, name, want in web:
            before = len(s.opened())
            download(admin, href, name)
            got = s.wait_for(lambda: s.opened()[before:], timeout=15, what=f"the browser to get {want}")
            print(f"check: download of {href} -> browser gets {want!r} (got {got})")
            if got != [want]:
                ck.fail(f"download {href}: the browser got {got}, expected [{want!r}]")
        time.sleep(3)
        if os.listdir(s.downloads):
            ck.fail(f"web downloads were saved: {os.listdir(s.downloads)}")
        if s.download_dialogs():
            ck.fail("a web download showed a completion dialog")
        print(f"check: the fixture server served no download to the window (requests: {served})")
        if served:
            ck.fail(f"the window fetched the web download itself: {served} "
                    "(it must be refused before the request, so that only the browser fetches it)")

        print("check: a blob download is saved and its dialog offers the file and the folder")
        download(admin, blob("report body\n"), "report.txt")
        saved = os.path.join(s.downloads, "report.txt")
        s.wait_for(lambda: os.path.isfile(saved) and open(saved).read() == "report body\n", timeout=15,
                   what="report.txt in the download folder")
        xid = s.wait_window(DOWNLOAD_DIALOG)
        time.sleep(0.5)
        print(f"  dialog screenshot {s.screenshot(xid, 'dialog_report.png')}")
        before = len(s.opened())
        press(s, s.download_dialogs()[0], 1)
        got = s.wait_for(lambda: s.opened()[before:], timeout=10, what="the folder to be opened")
        print(f"check: 打开下载目录 opens the download folder (got {got})")
        if got != [s.downloads]:
            ck.fail(f"打开下载目录 opened {got}, expected [{s.downloads!r}]")
        s.wait_for(lambda: not s.download_dialogs(), timeout=10, what="the dialog to close")

        print("check: two downloads (data and blob) give two dialogs, each opening its own file")
        download(admin, "'data:text/csv,a%2C1'", "a.csv")
        s.wait_for(lambda: len(s.download_dialogs()) == 1, timeout=15, what="the first dialog")
        download(admin, blob("b,2\n"), "b.csv")
        s.wait_for(lambda: len(s.download_dialogs()) == 2, timeout=15, what="the second dialog")
        shot = s.screenshot("root", "two_dialogs.png")
        print(f"  screen with both dialogs {shot}")
        files = {os.path.join(s.downloads, n) for n in ("a.csv", "b.csv")}
        if not all(os.path.isfile(f) for f in files):
            ck.fail(f"not saved: {sorted(files)}; folder has {os.listdir(s.downloads)}")
        before = len(s.opened())
        for left in (1, 0):
            press(s, s.download_dialogs()[0], 0)
            s.wait_for(lambda: len(s.download_dialogs()) == left, timeout=10, what=f"{left} dialog(s) left")
        got = s.wait_for(lambda: len(s.opened()) >= before + 2 and s.opened()[before:], timeout=10,
                         what="both files to be opened")
        print(f"check: 打开附件 in each dialog opens its file (got {got})")
        if set(got) != files or len(got) != 2:
            ck.fail(f"打开附件 opened {got}, expected {sorted(files)}")

        ck.done(c)
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
