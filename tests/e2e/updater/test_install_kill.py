#!/usr/bin/env python3
"""kill -9 of the real client at each step of an update's installation, then a start of the installed
client: it starts, as the old or the new version, and no temporary folder of the updater is left.

The client stops itself at the named step when ORLIVO_UPDATER_TEST_STOP_AT is set (the process raises
SIGSTOP, so the kill hits exactly that state); ORLIVO_UPDATER_TEST_NO_EXCHANGE=1 makes the swap take
the two-move way of file systems without an atomic exchange. Both are read only by the updater's test
hooks and change nothing when unset.

usage: test_install_kill.py BUILD_DIR NEXT_EXE [SECRET_KEY]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from e2e import Session  # noqa: E402
import demo_service  # noqa: E402
from test_update import NEXT_VERSION, sign  # noqa: E402
from update_flow import (Launcher, confirm_update, kill9, leftovers, listing, make_installation,  # noqa: E402
                         make_package, process_state, sha256)

SKIP = 77

# step the client stops at, two-move swap, version that must start afterwards
KILL_POINTS = [
    ("extracting", False, "old"),
    ("extracted", False, "old"),
    ("swapped", False, "new"),
    ("cleaning", False, "new"),
    ("extracted", True, "old"),
    ("moved-aside", True, "old"),  # between the two moves: the program's folder is empty
    ("moved-in", True, "new"),
    ("cleaning", True, "new"),
]


def main(build, next_exe, secret_key):
    if not secret_key:
        print("skip: the build trusts a configured update key, so no package can be signed here")
        return SKIP
    old_exe = os.path.join(build, "bin", "orlivo")
    versions = {"old": sha256(old_exe), "new": sha256(next_exe)}
    package = make_package(next_exe)

    with Session(build, "updater-kill") as s:
        s.serve(None, port=demo_service.CONFIG_PORT)
        offer = demo_service.UpdateOffer(NEXT_VERSION, package, sign(package, secret_key), extra={"mandatory": True})
        offer.add_to(s.server(demo_service.CONFIG_PORT))
        s.serve_config(demo_service.origin(demo_service.ADMIN_PORT), demo_service.origin(demo_service.CHAT_PORT),
                       demo_service.origin(demo_service.CONFIG_PORT) + "/")

        for i, (step, two_moves, expected) in enumerate(KILL_POINTS):
            way = "two moves" if two_moves else "exchange"
            print(f"case: kill -9 at {step} ({way}), then {expected} starts")
            inst = os.path.join(s.root, f"inst-{i}")
            exe = make_installation(inst, old_exe)
            env = {"ORLIVO_UPDATER_TEST_STOP_AT": step}
            if two_moves:
                env["ORLIVO_UPDATER_TEST_NO_EXCHANGE"] = "1"
            c, _ = confirm_update(s, exe, env=env, shot=f"card-{i}")
            s.wait_for(lambda: process_state(c.pid) == "T", timeout=60,
                       what=lambda: f"the installer to stop at {step}; stderr: {c.stderr_text()[-800:]}")
            assert f"stopped at {step}" in c.stderr_text(), c.stderr_text()[-800:]
            kill9(s, c)

            if not os.path.exists(exe):
                # Only between the two moves of a file system without an atomic exchange: the next
                # start of any copy of the client (here the build's) puts the old folder back.
                assert step == "moved-aside", f"{exe} is missing after a kill at {step}"
                other = s.start_client()
                Launcher(s)
                assert os.path.exists(exe), f"another client's start did not put {inst} back"
                other.kill()
                s.wait_no_window("Orlivo", timeout=20)

            c = s.start_client(exe=exe, cwd="/")
            Launcher(s)
            assert c.running(), c.stderr_text()[-2000:]
            running = sha256(f"/proc/{c.pid}/exe")
            assert running == versions[expected], \
                f"after a kill at {step} ({way}) the client runs " \
                f"{[k for k, v in versions.items() if v == running] or 'an unknown build'}, not {expected}"
            assert not leftovers(s.tmp), f"left after the start: {leftovers(s.tmp)}"
            names = [entry[0] for entry in listing(inst)]
            assert "share/com.velmora.www/installation" in names, names
            assert "share/com.velmora.www/installation-key" in names, names
            c.kill()
            s.wait_no_window("Orlivo", timeout=20)
    print("ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR NEXT_EXE [SECRET_KEY]")
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None))
