"""End-to-end harness: the real client under a private Xvfb, against loopback HTTPS fixtures.

    from e2e import Checks, Session
    with Session(build_dir, "name") as s:
        base = s.serve(site_dir)                     # -> "https://localhost:PORT"
        c = s.start_client(args=[...], appdata=...)
        xid = s.wait_window("Orlivo")
        s.screenshot(xid, "main.png")                # relative paths land in s.artifacts
        ck = Checks()
        ck.eq("the window's title", s.window("Orlivo")[1], "Orlivo")
        ck.done(c)                                   # raises with every failed check

A web application that a test drives page by page is in agent.py (Site, Page), started and signed
in to with s.start_signed_in(manage_url=site.url()).

Everything the session starts (Xvfb, clients and whatever they start) is ended by pid when the
block ends; the session makes itself a child subreaper so that processes a client leaves behind
(new instances, the fake opener) are still found. Python 3 standard library only.

Importing the harness moves the test into a network namespace of its own (`unshare -n` as root,
`unshare -rn` otherwise) with only loopback up, before anything starts: the fixed ports the client
has built in (47443-47445) and every fixture port belong to this test alone, so tests run side by
side. Its Xvfb picks a free display itself (-displayfd).

The client runs in a private mount namespace (`unshare -m` as root, `unshare -rm` otherwise) in
which /etc/ssl/certs/ca-certificates.crt is a bind mount of the system bundle plus the session's
test CA; the product itself trusts nothing extra.
"""

import ctypes
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

_NETNS_MARK = "E2E_PRIVATE_NETWORK"


def _loopback_up():
    """Sets IFF_UP on lo, as `ip link set lo up` does (the kernel then gives it 127.0.0.1 and ::1)."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sk:
        ifreq = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(sk, siocgifflags, ifreq))[1]
        if not flags & iff_up:
            fcntl.ioctl(sk, siocsifflags, struct.pack("16sH22x", b"lo", flags | iff_up))


def _enter_private_network():
    """Runs this script again in a network namespace of its own (the same pid: unshare execs it).

    Processes the test starts inherit the namespace and the mark, and stay in it.
    """
    if os.environ.get(_NETNS_MARK) == "1":
        _loopback_up()
        return
    os.environ[_NETNS_MARK] = "1"
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execvp(unshare[0], unshare + ["--", sys.executable] + sys.orig_argv[1:])
    except OSError as e:
        sys.exit(f"e2e: cannot enter a private network namespace ({' '.join(unshare)}): {e}")


_enter_private_network()

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
FIXTURES = os.path.join(REPO, "tests", "fixtures")
if FIXTURES not in sys.path:
    sys.path.insert(0, FIXTURES)

import demo_service  # noqa: E402  (needs the path above)

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SCREEN = "1600x1000x24"
APP_ID = "com.velmora.www"

# Types the fake default application claims: without a MIME database (the data dirs are isolated)
# files come out as text/plain or application/octet-stream, folders as inode/directory.
OPENER_TYPES = [
    "x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
    "x-scheme-handler/file", "inode/directory", "application/octet-stream", "text/plain",
    "text/html", "text/csv", "application/json", "application/pdf", "application/zip",
    "application/x-zerosize", "image/png", "image/jpeg", "image/gif", "image/svg+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
]
OPENER_DESKTOP = "e2e-fake-opener.desktop"
DOWNLOAD_DIALOG = "下载完成"

_PR_SET_CHILD_SUBREAPER = 36


def _become_subreaper():
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


# ---- /proc ----------------------------------------------------------------------------------------


def proc_stat(pid):
    """(state, ppid) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read()
    except OSError:
        return None
    rest = data[data.rfind(b")") + 2:].split()
    return rest[0].decode(), int(rest[1])


def _all_ppids():
    out = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = proc_stat(int(name))
            if st is not None:
                out[int(name)] = st[1]
    return out


def children(pid):
    """Direct children of pid (from /proc), lowest pid first."""
    return sorted(p for p, pp in _all_ppids().items() if pp == pid)


def descendants(pid):
    """Every process below pid, parents before their children."""
    ppids = _all_ppids()
    by_parent = {}
    for p, pp in ppids.items():
        by_parent.setdefault(pp, []).append(p)
    out, todo = [], sorted(by_parent.get(pid, []))
    while todo:
        p = todo.pop(0)
        out.append(p)
        todo.extend(sorted(by_parent.get(p, [])))
    return out


def environ(pid):
    """The environment a process was started with (/proc/PID/environ), as a dict of str."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        data = f.read()
    env = {}
    for item in data.split(b"\0"):
        if b"=" in item:
            k, v = item.split(b"=", 1)
            env[os.fsdecode(k)] = os.fsdecode(v)
    return env


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [os.fsdecode(a) for a in f.read().split(b"\0")[:-1]]


def alive(pid):
    st = proc_stat(pid)
    return st is not None and st[0] not in ("Z", "X")


def _end_pids(pids, grace=5.0):
    """SIGTERM each pid, then SIGKILL those still there after `grace` seconds."""
    pids = [p for p in pids if alive(p)]
    for p in pids:
        try:
            os.kill(p, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and any(alive(p) for p in pids):
        _reap(pids)
        time.sleep(0.05)
    for p in pids:
        if alive(p):
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(alive(p) for p in pids):
        _reap(pids)
        time.sleep(0.05)
    _reap(pids)


_popen_pids = set()  # pids whose status belongs to a Popen object: never reaped behind its back


def _reap(pids):
    me = os.getpid()
    for p in pids:
        if p in _popen_pids:
            continue
        st = proc_stat(p)
        if st is not None and st[1] == me and st[0] == "Z":
            try:
                os.waitpid(p, os.WNOHANG)
            except ChildProcessError:
                pass


# ---- the client -----------------------------------------------------------------------------------


class Client:
    """One started client. pid is the client's own process (the namespace wrapper execs into it)."""

    def __init__(self, popen, out_path, err_path, argv):
        self._popen = popen
        self.pid = popen.pid
        self.argv = argv
        self.stdout_path = out_path
        self.stderr_path = err_path
        _popen_pids.add(self.pid)

    def _read(self, path):
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout_text(self):
        return self._read(self.stdout_path)

    def stderr_text(self):
        return self._read(self.stderr_path)

    @property
    def returncode(self):
        return self._popen.poll()

    def running(self):
        return self._popen.poll() is None

    def wait(self, timeout=20):
        """The exit status; raises subprocess.TimeoutExpired when it is still running."""
        return self._popen.wait(timeout)

    def kill(self):
        """Ends the client and everything below it, by pid."""
        pids = descendants(self.pid)
        _end_pids([self.pid] + pids)
        try:
            self._popen.wait(5)
        except subprocess.TimeoutExpired:
            pass


# ---- the session ----------------------------------------------------------------------------------


class SessionError(RuntimeError):
    pass


class Session:
    def __init__(self, build_dir, name, keep=None):
        self.build_dir = os.path.abspath(build_dir)
        self.name = name
        self.exe = os.path.join(self.build_dir, "bin", "orlivo")
        self.keep = bool(os.environ.get("E2E_KEEP")) if keep is None else keep
        base = os.environ.get("E2E_ARTIFACTS") or os.path.join(self.build_dir, "e2e-artifacts")
        self.artifacts = os.path.join(base, name)
        self.root = None
        self.display = None
        self.clients = []
        self._servers = {}
        self._xvfb = None
        self._shots = 0
        self._old_sigterm = None

    # -- set-up and tear-down --

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _start(self):
        _become_subreaper()
        if threading_main():
            # ctest's timeout sends SIGTERM: tear down like any other failure.
            self._old_sigterm = signal.signal(signal.SIGTERM, _raise_exit)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix=f"e2e-{self.name}-")
        os.chmod(self.root, 0o755)
        self.home = self._dir("home")
        self.downloads = self._dir("home/Downloads")
        self._dir("home/Desktop")
        self.workdir = self._dir("work")
        self.xdg_config = self._dir("xdg/config")
        self.xdg_data = self._dir("xdg/data")
        self.xdg_cache = self._dir("xdg/cache")
        self.xdg_state = self._dir("xdg/state")
        self.xdg_runtime = self._dir("xdg/runtime")
        os.chmod(self.xdg_runtime, 0o700)
        self.xdg_config_dirs = self._dir("xdg/config-dirs")
        self.xdg_data_dirs = self._dir("xdg/data-dirs")
        self.tmp = self._dir("tmp")

        certs = demo_service.make_test_ca(self._dir("ca"))
        self.certs = certs
        self.ca_file = certs.ca_file
        self.ca_bundle = demo_service.combined_bundle(certs.ca_file, os.path.join(self.root, "ca-bundle.crt"))

        self._write_opener()
        with open(os.path.join(self.xdg_config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n')
        self._start_xvfb()

    def _dir(self, rel):
        path = os.path.join(self.root, rel)
        os.makedirs(path, exist_ok=True)
        return path

    def _write_opener(self):
        self.opened_log = os.path.join(self.root, "opened.log")
        script = os.path.join(self.root, "fake-opener.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n# Records what it was asked to open, and opens nothing.\n"
                    f"for a in \"$@\"; do printf '%s\\n' \"$a\" >> '{self.opened_log}'; done\n")
        os.chmod(script, 0o755)
        apps = self._dir("xdg/data-dirs/applications")
        with open(os.path.join(apps, OPENER_DESKTOP), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=E2E fake opener\n"
                    f"Exec=\"{script}\" %u\nNoDisplay=true\nTerminal=false\n"
                    f"MimeType={';'.join(OPENER_TYPES)};\n")
        with open(os.path.join(apps, "mimeinfo.cache"), "w") as f:
            f.write("[MIME Cache]\n" + "".join(f"{t}={OPENER_DESKTOP};\n" for t in OPENER_TYPES))
        defaults = "[Default Applications]\n" + "".join(f"{t}={OPENER_DESKTOP};\n" for t in OPENER_TYPES)
        for d in (self.xdg_config, apps):
            with open(os.path.join(d, "mimeapps.list"), "w") as f:
                f.write(defaults)
        # What GTK and WebKit look up in the data dirs, minus the system's applications.
        for sub in ("icons", "themes", "glib-2.0"):
            src = os.path.join("/usr/share", sub)
            if os.path.isdir(src):
                os.symlink(src, os.path.join(self.xdg_data_dirs, sub))

    def _start_xvfb(self):
        if shutil.which("Xvfb") is None:
            raise SessionError("Xvfb is not installed (tools/setup installs it)")
        r, w = os.pipe()
        log = open(os.path.join(self.root, "xvfb.log"), "wb")
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        _popen_pids.add(self._xvfb.pid)
        os.close(w)
        log.close()
        got = b""
        deadline = time.monotonic() + 30
        try:
            while not got.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self._xvfb.poll() is not None:
                    break
                ready, _, _ = select.select([r], [], [], left)
                if not ready:
                    continue
                chunk = os.read(r, 64)
                if not chunk:
                    break
                got += chunk
        finally:
            os.close(r)
        if not got.strip().isdigit():
            with open(os.path.join(self.root, "xvfb.log"), "rb") as f:
                raise SessionError("Xvfb did not start: " + f.read().decode("utf-8", "replace")[-2000:])
        self.display = ":" + got.strip().decode()

    def _stop(self):
        try:
            if self.root is not None:
                mine = [p for p in descendants(os.getpid()) if self._xvfb is None or p != self._xvfb.pid]
                _end_pids(mine)
                for c in self.clients:
                    try:
                        c._popen.wait(2)
                    except subprocess.TimeoutExpired:
                        pass
            for srv in self._servers.values():
                srv.stop()
            self._servers.clear()
            if self._xvfb is not None:
                _end_pids([self._xvfb.pid])
                try:
                    self._xvfb.wait(5)
                except subprocess.TimeoutExpired:
                    pass
                self._xvfb = None
            self._keep_logs()
        finally:
            if self._old_sigterm is not None:
                signal.signal(signal.SIGTERM, self._old_sigterm)
                self._old_sigterm = None
            if self.root is not None and not self.keep:
                shutil.rmtree(self.root, ignore_errors=True)

    def _keep_logs(self):
        if self.root is None or not os.path.isdir(self.artifacts):
            return
        for i, c in enumerate(self.clients, 1):
            for path, suffix in ((c.stdout_path, "stdout"), (c.stderr_path, "stderr")):
                if os.path.isfile(path) and os.path.getsize(path):
                    shutil.copy(path, os.path.join(self.artifacts, f"client-{i}.{suffix}.txt"))
        for extra in ("xvfb.log", "opened.log"):
            p = os.path.join(self.root, extra)
            if os.path.isfile(p) and os.path.getsize(p):
                shutil.copy(p, os.path.join(self.artifacts, extra))

    # -- fixture servers --

    def serve(self, site_dir, port=None, https=True, cors=True):
        """A static fixture server on 127.0.0.1 (a free port unless given); returns its base URL."""
        port = port or 0
        if port and port in self._servers:
            raise SessionError(f"port {port} is already served in this session")
        # The test has the network namespace to itself: a port in use is its own fault, not to wait out.
        srv = demo_service.FixtureServer(port, site_dir=site_dir, cert_files=self.certs if https else None,
                                         cors=cors).start()
        self._servers[srv.port] = srv
        return srv.url

    def server(self, port):
        """The FixtureServer on that port (routes, reports, requests)."""
        try:
            return self._servers[port]
        except KeyError:
            raise SessionError(f"nothing is served on port {port} in this session") from None

    def add_route(self, port, path, handler):
        """handler(request) -> (status, headers, body); request has method, path, query, headers, body, json()."""
        self.server(port).add_route(path, handler)

    def reports(self, port):
        """JSON bodies POSTed to /report on that server, in order of arrival."""
        return self.server(port).reports()

    def requests(self, port):
        """[(method, target)] that server received, in order."""
        return self.server(port).requests()

    def serve_config(self, manage_url, chat_url, official_url, port=demo_service.CONFIG_PORT):
        """Serves the remote configuration document on the configuration port; returns the server."""
        if port not in self._servers:
            self.serve(None, port=port)
        doc = demo_service.config_document(manage_url, chat_url, official_url)
        self.add_route(port, demo_service.CONFIG_PATH, demo_service.json_route(doc))
        if demo_service.MANIFEST_PATH not in self.server(port).routes:
            self.add_route(port, demo_service.MANIFEST_PATH, demo_service.no_update_route)
        return self.server(port)

    def demo_service(self, **urls):
        """The whole demo service on its standard ports (manage_url/chat_url/official_url may be given)."""
        demo = demo_service.DemoService(self.certs, **urls).start()
        for srv in demo.servers():
            self._servers[srv.port] = srv
        return demo

    # -- waiting --

    def wait_for(self, predicate, timeout=20, what="a condition", interval=0.2):
        """Polls predicate until it returns something true and returns that; raises AssertionError on timeout.

        A predicate that raises counts as false; the last error is named in the failure. `what` may be
        a callable, asked only on timeout (to describe the state then).
        """
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            try:
                value = predicate()
                if value:
                    return value
            except Exception as e:  # e.g. a process that is not there yet
                last_error = e
            if time.monotonic() >= deadline:
                break
            time.sleep(interval)
        shot = self._failure_shot()
        if callable(what):
            try:
                what = what()
            except Exception as e:
                what = f"? ({e!r})"
        msg = f"timed out after {timeout}s waiting for {what}"
        if last_error is not None:
            msg += f" (last error: {last_error!r})"
        if shot:
            msg += f"; screen at {shot}"
        raise AssertionError(msg)

    def poll(self, predicate, timeout=20, interval=0.2):
        """Like wait_for, but gives None on timeout instead of raising."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = predicate()
                if value:
                    return value
            except Exception:
                pass
            if time.monotonic() >= deadline:
                return None
            time.sleep(interval)

    def _failure_shot(self):
        if self.display is None:
            return None
        self._shots += 1
        try:
            return self.screenshot("root", f"timeout-{self._shots}.png")
        except Exception:
            return None

    # -- the client --

    def client_env(self, env=None, appdata=None):
        """The environment a client gets: isolated HOME and XDG folders, the session's display."""
        e = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.xdg_config,
            "XDG_DATA_HOME": self.xdg_data,
            "XDG_CACHE_HOME": self.xdg_cache,
            "XDG_STATE_HOME": self.xdg_state,
            "XDG_RUNTIME_DIR": self.xdg_runtime,
            "XDG_CONFIG_DIRS": self.xdg_config_dirs,
            "XDG_DATA_DIRS": self.xdg_data_dirs,
            "TMPDIR": self.tmp,
            "DISPLAY": self.display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "GSETTINGS_BACKEND": "memory",
        }
        if appdata is not None:
            e["APPDATA"] = os.fspath(appdata)
        for k, v in (env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        return e

    def namespace_prefix(self):
        """The command prefix that runs the rest of a command line with the test CA trusted."""
        unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 else \
            ["unshare", "-r", "-m", "--propagation", "private"]
        script = 'mount --bind "$0" ' + SYSTEM_BUNDLE + ' || { echo "e2e: cannot bind the CA bundle" >&2; exit 97; }; exec "$@"'
        return unshare + ["--", "/bin/sh", "-c", script, self.ca_bundle]

    def start_client(self, args=(), env=None, appdata=None, exe=None, cwd=None, stdin=None):
        """Starts the client (or `exe`) under the session's display in the private mount namespace.

        args may hold bytes (for arguments that are not UTF-8). env entries set to None are removed.
        stdin is a path the client reads its standard input from (/dev/null when not given).
        """
        exe = exe or self.exe
        if not os.access(exe, os.X_OK):
            raise SessionError(f"{exe} is not built")
        n = len(self.clients) + 1
        out_path = os.path.join(self.root, f"client-{n}.stdout")
        err_path = os.path.join(self.root, f"client-{n}.stderr")
        argv = [exe, *args]
        with open(stdin or os.devnull, "rb") as inp, open(out_path, "wb") as out, open(err_path, "wb") as err:
            popen = subprocess.Popen(self.namespace_prefix() + argv, env=self.client_env(env, appdata),
                                     cwd=cwd or self.workdir, stdin=inp, stdout=out, stderr=err)
        c = Client(popen, out_path, err_path, argv)
        self.clients.append(c)
        return c

    # -- the display --

    def tool_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display, "LANG": "C.UTF-8",
                "HOME": self.home}

    def _tool(self, *argv, check=True, timeout=30):
        r = subprocess.run(list(argv), env=self.tool_env(), capture_output=True, timeout=timeout)
        if check and r.returncode != 0:
            raise SessionError(f"{' '.join(map(str, argv))} failed: {r.stderr.decode('utf-8', 'replace').strip()}")
        return r

    def windows(self):
        """[(xid, title, x, y, w, h)] of the mapped top-level windows, xid as "0x..." text."""
        r = self._tool("xwininfo", "-root", "-children", check=False)
        out = []
        for line in r.stdout.decode("utf-8", "replace").splitlines():
            line = line.strip()
            if not line.startswith("0x"):
                continue
            xid = line.split()[0]
            info = self._tool("xwininfo", "-id", xid, check=False)
            if info.returncode != 0:
                continue  # gone meanwhile
            fields = {}
            for row in info.stdout.decode("utf-8", "replace").splitlines():
                if ":" in row:
                    k, v = row.split(":", 1)
                    fields[k.strip()] = v.strip()
            if fields.get("Map State") != "IsViewable":
                continue
            name = self._tool("xdotool", "getwindowname", xid, check=False)
            title = name.stdout.decode("utf-8", "replace").rstrip("\n") if name.returncode == 0 else ""
            try:
                geo = tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                                     "Width", "Height"))
            except (KeyError, ValueError):
                continue
            out.append((xid, title) + geo)
        return out

    def window(self, title):
        """(xid, title, x, y, w, h) of the first mapped window with exactly that title, or None."""
        for w in self.windows():
            if w[1] == title:
                return w
        return None

    def wait_window(self, title, timeout=20):
        """Waits for a mapped top-level window with exactly that title; returns its xid."""
        return self.wait_for(lambda: (self.window(title) or (None,))[0], timeout=timeout,
                             what=lambda: f'a window titled "{title}" (have: {self._titles()})')

    def wait_no_window(self, title, timeout=20):
        return self.wait_for(lambda: self.window(title) is None, timeout=timeout,
                             what=f'the window "{title}" to go')

    def _titles(self):
        try:
            return ", ".join(repr(w[1]) for w in self.windows()) or "none"
        except Exception:
            return "?"

    def screenshot(self, target, png_path):
        """Captures a window (xid) or "root" with ImageMagick's import; relative paths go to s.artifacts."""
        path = png_path if os.path.isabs(png_path) else os.path.join(self.artifacts, png_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self._tool("import", "-display", self.display, "-window", str(target), path)
        return path

    def colours(self, png_path):
        """Number of distinct colours in an image (ImageMagick's %k)."""
        r = subprocess.run(["convert", png_path, "-format", "%k", "info:"], capture_output=True, text=True,
                           check=True)
        return int(r.stdout.strip())

    def click(self, x, y):
        self._tool("xdotool", "mousemove", str(x), str(y), "click", "1")

    def key(self, *keys):
        self._tool("xdotool", "key", *keys)

    def type_text(self, text):
        self._tool("xdotool", "type", "--delay", "30", text)

    def focus(self, xid):
        """Gives a window the keyboard focus (there is no window manager to do it)."""
        self._tool("xdotool", "windowfocus", str(xid), check=False)

    # -- the launcher --

    # Centres of the launcher's controls inside its 900x600 window.
    LAUNCHER_SPOTS = {"admin": (450, 345), "chat": (450, 430), "trial": (320, 518), "version": (609, 518)}
    SIGN_IN_TITLES = {"admin": "Orlivo - 管理后台", "chat": "Orlivo - 聚合聊天"}

    def launcher_spot(self, what, launcher_title="Orlivo"):
        """Screen coordinates of a launcher control ("admin", "chat", "trial", "version")."""
        w = self.window(launcher_title)
        if w is None:
            raise SessionError(f'no launcher window "{launcher_title}"')
        dx, dy = self.LAUNCHER_SPOTS[what]
        return w[2] + dx, w[3] + dy

    def sign_in(self, which="admin", timeout=40):
        """Presses the launcher's admin or chat button until its window appears; returns that window's xid.

        The buttons stand in for the loading block only once the configuration has been read, so an
        early press may hit nothing: it is repeated every few seconds.
        """
        title = self.SIGN_IN_TITLES[which]
        self.wait_window("Orlivo", timeout=timeout)
        deadline = time.monotonic() + timeout
        while True:
            if self.window(title) is None and self.window("Orlivo") is not None:
                self.click(*self.launcher_spot(which))
            left = deadline - time.monotonic()
            if left <= 0:
                return self.wait_window(title, timeout=0)
            got = self.poll(lambda: (self.window(title) or (None,))[0], timeout=min(4.0, left))
            if got:
                return got

    def start_signed_in(self, manage_url, chat_url=None, official_url=None, **client):
        """Serves the configuration, starts the client (start_client's keywords) and signs in to the
        admin window; returns the client. The official site defaults to /official on manage_url's origin."""
        self.serve_config(manage_url=manage_url, chat_url=chat_url or manage_url,
                          official_url=official_url or _origin(manage_url) + "/official")
        c = self.start_client(**client)
        self.sign_in("admin", timeout=60)
        return c

    # -- what the client did --

    def opened(self):
        """What the fake default application was asked to open, in order (URIs as passed)."""
        try:
            with open(self.opened_log, "r", encoding="utf-8", errors="replace") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def config_fetches(self):
        """Requests of the launcher's remote configuration: one per launcher page that started."""
        return [t for _, t in self.requests(demo_service.CONFIG_PORT) if t.startswith(demo_service.CONFIG_PATH)]

    def download_dialogs(self):
        """The mapped completion dialogs of saved downloads."""
        return [w for w in self.windows() if w[1] == DOWNLOAD_DIALOG]

    def processes_of(self, exe):
        """{pid: argv} of the processes of exe below the test (the session adopts orphans)."""
        out = {}
        for p in descendants(os.getpid()):
            try:
                argv = cmdline(p)
            except OSError:
                continue
            if argv and os.path.realpath(argv[0]) == exe:
                out[p] = argv
        return out

    DATA_VARS = ("WEBSHELL_WEBVIEW_DATA_DIR", "WEBVIEW2_USER_DATA_FOLDER")

    def data_vars_of(self, client):
        """The two web-view data variables as the client's web processes got them, or None (a
        process's own setenv is not in /proc/PID/environ, but what it passes its children is)."""
        for pid in descendants(client.pid):
            env = environ(pid)
            if any(v in env for v in self.DATA_VARS):
                return tuple(env.get(v) for v in self.DATA_VARS)
        return None

    def environ(self, pid):
        return environ(pid)

    def children(self, pid):
        return children(pid)

    def descendants(self, pid):
        return descendants(pid)

    def cmdline(self, pid):
        return cmdline(pid)

    def installation_key(self):
        with open(os.path.join(self.build_dir, "share", APP_ID, "installation-key")) as f:
            return f.read().strip()


def _origin(url):
    scheme, rest = url.split("://", 1)
    return scheme + "://" + rest.split("/", 1)[0].split("?", 1)[0]


# ---- collected failures ---------------------------------------------------------------------------


class Checks:
    """The failures of a test, collected so that one run names every check that failed.

    Each check prints a "check:" line; done() raises AssertionError with all failures at the end.
    """

    def __init__(self):
        self.failures = []

    def fail(self, text):
        self.failures.append(text)

    def expect(self, label, got, want):
        """Compares a call's answer with ("ok", value) or ("error", text); False when it differs."""
        kind, value = want
        expected = {"ok": True, "value": value} if kind == "ok" else {"ok": False, "error": value}
        got_core = {k: got[k] for k in ("ok", "value", "error", "timeout") if k in got}
        print(f"check: {label} -> {kind} {value!r}")
        if got_core != expected:
            self.fail(f"{label}: got {got_core!r}, expected {expected!r}")
            return False
        return True

    def eq(self, what, got, want):
        print(f"check: {what} -> {want!r}")
        if got != want:
            self.fail(f"{what}: got {got!r}, expected {want!r}")

    def true(self, what, cond, detail=""):
        print(f"check: {what}")
        if not cond:
            self.fail(f"{what}: {detail}")

    def done(self, client=None):
        """Raises for the failures collected, and first if `client` is no longer running."""
        if client is not None:
            assert client.running(), f"the client ended: {client.stderr_text()[-3000:]}"
        assert not self.failures, "\n".join(self.failures)


def threading_main():
    import threading
    return threading.current_thread() is threading.main_thread()


def _raise_exit(signum, frame):
    raise SystemExit(128 + signum)


def build_dir_from_argv():
    """The build directory a test script gets from CTest as its first argument."""
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR")
    return sys.argv[1]
