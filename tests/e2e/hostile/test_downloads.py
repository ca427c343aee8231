#!/usr/bin/env python3
"""Downloads whose names a page chooses: same-name downloads started together each keep their own
file and dialog and never overwrite an existing file; a name longer than the file system takes is
shortened (extension and whole UTF-8 characters kept); a link loop at the name is passed over; an
https download with such a name goes to the browser; the client lives through all of it."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402


def close_dialogs(s):
    """Answers each dialog with its second button (the folder), as a user clearing them would."""
    while s.download_dialogs():
        _, _, x, y, w, h = s.download_dialogs()[0]
        n = len(s.download_dialogs())
        s.click(x + w * 3 // 4, y + h - 20)
        s.wait_for(lambda: len(s.download_dialogs()) < n, timeout=10, what="the dialog to close")


def blob_downloads(page, items):
    """Clicks one <a download> per (name, text) in the same tick."""
    page.eval(f"""
        for (const [name, text] of {json.dumps([list(i) for i in items])}) {{
          const a = document.createElement('a');
          a.href = URL.createObjectURL(new Blob([text], {{ type: 'text/plain' }}));
          a.download = name;
          document.body.appendChild(a);
          a.click();
          URL.revokeObjectURL(a.href);  // as export code often does at once
          a.remove();
        }}
        return true;""")


def folder(s):
    out = {}
    for n in os.listdir(s.downloads):
        p = os.path.join(s.downloads, n)
        out[n] = open(p).read() if os.path.isfile(p) and not os.path.islink(p) else "<link>"
    return out


def main(build):
    with Session(build, "hostile_downloads") as s:
        a = Site(s)
        served = []

        def long_route(req):
            served.append(req.target)
            return 200, {"Content-Type": "application/octet-stream",
                         "Content-Disposition": 'attachment; filename="' + "H" * 300 + '.bin"'}, b"x" * 100

        s.add_route(a.port, "/long.bin", long_route)
        c = s.start_signed_in(manage_url=a.url())
        admin = a.page("admin_window")
        admin.wait_hello()
        ck = Checks()

        print("check: three same-name downloads in one tick beside an existing file of that name")
        with open(os.path.join(s.downloads, "same.txt"), "w") as f:
            f.write("existing")
        blob_downloads(admin, [("same.txt", "one"), ("same.txt", "two"), ("same.txt", "three")])
        want = {"same.txt", "same (1).txt", "same (2).txt", "same (3).txt"}
        s.poll(lambda: len(s.download_dialogs()) >= 3 and len(folder(s)) >= 4, timeout=20)
        time.sleep(1.5)
        got, shown = folder(s), len(s.download_dialogs())
        print(f"  folder {got}; {shown} dialog(s); screen {s.screenshot('root', 'same_name.png')}")
        contents = sorted(v for k, v in got.items() if k != "same.txt")
        if set(got) != want or got["same.txt"] != "existing" or contents != ["one", "three", "two"]:
            ck.fail(f"same-name downloads left {got}, expected same.txt untouched and 1..3 with one/two/three")
        if shown != 3:
            ck.fail(f"{shown} completion dialogs for three saved downloads")
        close_dialogs(s)
        for n in list(got):
            os.unlink(os.path.join(s.downloads, n))

        print("check: names longer than 255 bytes are shortened, a link loop at the name is passed over")
        os.symlink("loop.txt", os.path.join(s.downloads, "loop.txt"))
        blob_downloads(admin, [("L" * 300 + ".txt", "long"), ("长" * 100 + ".txt", "wide"), ("loop.txt", "loop")])
        s.poll(lambda: len(s.download_dialogs()) >= 3, timeout=20)
        time.sleep(1.5)
        assert c.running(), f"the client ended: {c.stderr_text()[-3000:]}"
        got = folder(s)
        print(f"  folder {[(len(n.encode()), n[:12] + '…' + n[-8:], v) for n, v in got.items()]}; "
              f"{len(s.download_dialogs())} dialog(s)")
        by_text = {v: n for n, v in got.items()}
        for text, first in (("long", "L"), ("wide", "长")):
            name = by_text.get(text)
            if not name or len(name.encode()) > 255 or not name.endswith(".txt") or name[0] != first:
                ck.fail(f"the {text} name was saved as {name!r} (folder {list(got)})")
        if by_text.get("loop") != "loop (1).txt" or got.get("loop.txt") != "<link>":
            ck.fail(f"beside the link loop the folder holds {got}")
        if len(s.download_dialogs()) != 3:
            ck.fail(f"{len(s.download_dialogs())} completion dialogs for three saved downloads")
        close_dialogs(s)

        print("check: a binary blob is saved byte for byte")
        for n in os.listdir(s.downloads):
            os.unlink(os.path.join(s.downloads, n))
        admin.eval("""
            const a = document.createElement('a');
            const bytes = new Uint8Array(256 * 3).map((_, i) => i % 256);
            a.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
            a.download = 'bytes.bin';
            document.body.appendChild(a);
            a.click();
            URL.revokeObjectURL(a.href);
            a.remove();
            return true;""")
        saved = os.path.join(s.downloads, "bytes.bin")
        s.poll(lambda: os.path.isfile(saved) and os.path.getsize(saved) == 768, timeout=15)
        data = open(saved, "rb").read() if os.path.isfile(saved) else None
        print(f"  bytes.bin: {None if data is None else len(data)} bytes")
        if data != bytes(range(256)) * 3:
            ck.fail(f"bytes.bin holds {data[:32] if data else data!r}...")
        close_dialogs(s)

        print("check: an https download with a 300-byte name goes to the browser; the client lives")
        before = len(s.opened())
        admin.eval("setTimeout(() => { location.href = '/long.bin'; }, 500); return true;")
        got = s.wait_for(lambda: s.opened()[before:], timeout=15, what="the browser to get /long.bin")
        time.sleep(1)
        print(f"  browser got {got}; client running {c.running()}")
        if got != [f"{a.base}/long.bin"]:
            ck.fail(f"the browser got {got}")
        assert c.running(), f"the client ended: {c.stderr_text()[-3000:]}"
        r = admin.invoke("get_current_profile")
        if r.get("value") != "default":
            ck.fail(f"get_current_profile after the downloads: {r}")

        ck.done()
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
