#!/usr/bin/env python3
"""Updates the real client must refuse, each confirmed on the launcher's mandatory-update card:
the error dialog comes up and the folder the client runs from is byte for byte what it was.

  - a folder that holds bin/orlivo but was never marked by the installation step (other programs'
    files beside it must survive);
  - a signed package without bin/orlivo, and one whose bin/orlivo is not executable;
  - a package server that trickles 2 bytes a second (the speed window shortened for the test).

usage: test_install_guard.py BUILD_DIR NEXT_EXE [SECRET_KEY]
"""

import io
import os
import sys
import tarfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import Checks, Session  # noqa: E402
import demo_service  # noqa: E402
from test_update import NEXT_VERSION, sign, wait_dialog, dismiss  # noqa: E402
from update_flow import Trickle, confirm_update, leftovers, listing, make_installation, make_package, sha256  # noqa: E402

SKIP = 77
SPEED_WINDOW = 3  # seconds, in place of the product's 60


def package_of(files):
    """gzip-compressed tar with one top folder holding files: {relative path: (mode, bytes)}."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz", compresslevel=1) as tar:
        top = f"orlivo-{NEXT_VERSION}"
        dirs = {""}
        for rel in files:
            parts = rel.split("/")[:-1]
            dirs.update("/".join(parts[:i + 1]) for i in range(len(parts)))
        for d in sorted(dirs):
            info = tarfile.TarInfo(top + ("/" + d if d else ""))
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        for rel, (mode, data) in files.items():
            info = tarfile.TarInfo(f"{top}/{rel}")
            info.mode, info.size = mode, len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def main(build, next_exe, secret_key):
    if not secret_key:
        print("skip: the build trusts a configured update key, so no package can be signed here")
        return SKIP
    old_exe = os.path.join(build, "bin", "orlivo")
    with open(next_exe, "rb") as f:
        next_bytes = f.read()
    sound = make_package(next_exe)

    cases = [
        # name, marked, package (None: the trickling server), extra files beside the program
        ("unmarked folder", False, sound,
         {"bin/othertool": b"#!/bin/sh\n", "lib/libother.so": b"\x7fELF other", "notes/todo.txt": b"keep me\n"}),
        ("package without the program", True,
         package_of({"share/orlivo/release.txt": (0o644, b"no program\n")}), {}),
        ("program not executable", True, package_of({"bin/orlivo": (0o644, next_bytes)}), {}),
        ("trickling server", True, None, {}),
    ]

    with Session(build, "updater-guard") as s:
        s.serve(None, port=demo_service.CONFIG_PORT)
        offer = demo_service.UpdateOffer(NEXT_VERSION, sound, sign(sound, secret_key), extra={"mandatory": True})
        offer.add_to(s.server(demo_service.CONFIG_PORT))
        s.serve_config(demo_service.origin(demo_service.ADMIN_PORT), demo_service.origin(demo_service.CHAT_PORT),
                       demo_service.origin(demo_service.CONFIG_PORT) + "/")
        trickle = Trickle()
        ck = Checks()
        try:
            for i, (name, marked, package, extra) in enumerate(cases):
                print(f"case: {name}")
                folder = os.path.join(s.root, f"folder-{i}")
                exe = make_installation(folder, old_exe, marked=marked)
                for rel, data in extra.items():
                    os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
                    with open(os.path.join(folder, rel), "wb") as f:
                        f.write(data)
                before = listing(folder)
                old_sha = sha256(exe)
                if package is None:
                    offer.base, offer.package = trickle.base, sound
                else:
                    offer.base, offer.package = demo_service.origin(demo_service.CONFIG_PORT), package
                offer.signature = sign(offer.package, secret_key)

                c, ui = confirm_update(s, exe, env={"ORLIVO_UPDATER_TEST_SPEED_WINDOW": str(SPEED_WINDOW)},
                                       shot=f"card-{i}")
                started = time.monotonic()
                # The old build installed these and restarted: wait for either outcome.
                outcome = s.poll(lambda: "dialog" if s.window("错误") else
                                 "replaced" if not os.path.exists(exe) or sha256(exe) != old_sha else None,
                                 timeout=40)
                if outcome == "dialog":
                    wait_dialog(s, "错误", f"refused-{i}.png")
                    print(f"  the error dialog after {time.monotonic() - started:.1f}s")
                after = listing(folder)
                if after != before:
                    gone = sorted(set(before) - set(after))
                    new = sorted(set(after) - set(before))
                    ck.fail(f"{name}: the folder changed (outcome {outcome}); gone {gone[:6]}, new {new[:6]}")
                elif outcome != "dialog":
                    ck.fail(f"{name}: no error dialog within 40 s (outcome {outcome})")
                if leftovers(s.tmp):
                    ck.fail(f"{name}: temporary folders left: {leftovers(s.tmp)}")
                if outcome == "dialog":
                    dismiss(s, s.window("错误")[0], "错误")
                    if not c.running():
                        ck.fail(f"{name}: the client ended after the refusal: {c.stderr_text()[-500:]}")
                c.kill()
                s.wait_no_window("Orlivo", timeout=20)
        finally:
            trickle.close()
    ck.done()
    print("ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR NEXT_EXE [SECRET_KEY]")
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None))
