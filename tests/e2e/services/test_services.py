#!/usr/bin/env python3
"""The shell's core services through window.__WEBSHELL__ in a web-application window, with the
effects checked from outside: window geometry and visibility by xwininfo, titles by xdotool, an
event round trip between two windows, paths, images, a native dialog and menus on screen, errors
for bad arguments, and the refusal of every call for a page that is not admitted."""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from agent import Site  # noqa: E402
from e2e import Checks, Session, build_dir_from_argv  # noqa: E402

ADMIN_TITLE = "Orlivo - 管理后台"

# Every call of the core services, as the page API sends them.
SERVICE_CALLS = {
    "app": ["bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
            "webshell_version"],
    "event": ["emit", "emit_to", "listen", "unlisten"],
    "image": ["from_bytes", "from_path", "new", "rgba", "size"],
    "menu": ["append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
             "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
             "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
             "set_text", "text"],
    "path": ["basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"],
    "resources": ["close"],
    "webview": ["create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                "set_webview_size", "set_webview_zoom", "webview_close", "webview_position", "webview_size"],
    "window": ["available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "hide",
               "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
               "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
               "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
               "outer_position", "outer_size", "primary_monitor", "scale_factor", "set_size", "show", "theme",
               "title"],
}


def png(width, height, rgba):
    """A minimal RGBA PNG."""
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def geometry(s, title):
    w = s.window(title)
    return None if w is None else w[2:]


def main(build):
    with Session(build, "services") as s:
        ck = Checks()
        a = Site(s)  # the admin web application's origin
        other = Site(s)  # an origin no window records
        s.start_signed_in(manage_url=a.url())
        admin = a.page("admin_window")
        hello = admin.wait_hello()
        ck.eq("the page API is in the admitted page", hello["api"], "object")
        s.wait_no_window("Orlivo")

        # ---- app ----
        for code, want in [("W.app.getName()", "Orlivo"), ("W.app.getVersion()", "2.0.2"),
                           ("W.app.getIdentifier()", "com.velmora.www"), ("W.app.getBundleType()", "app"),
                           ("W.app.getShellVersion()", "1.0.0")]:
            ck.eq(code, admin.eval(f"return await {code}"), want)

        # ---- window: facts and effects seen from outside ----
        cur = "W.window.getCurrentWindow()"
        ck.eq("title() is the title X shows", admin.eval(f"return await {cur}.title()"), ADMIN_TITLE)
        x, y, w, h = geometry(s, ADMIN_TITLE)
        ck.eq("innerSize() is the window's size", admin.eval(f"return await {cur}.innerSize()"),
              {"type": "Logical", "width": w, "height": h})
        ck.eq("innerPosition() is where X has it", admin.eval(f"const p = await {cur}.innerPosition(); return [p.x, p.y]"),
              [x, y])
        ck.eq("get_all_windows", admin.eval("return (await W.window.getAllWindows()).map((w) => w.label)"),
              ["admin_window"])
        monitors = admin.eval("return await W.window.availableMonitors()")
        ck.eq("one monitor of the screen's size", [(m["size"]["width"], m["size"]["height"]) for m in monitors],
              [(1600, 1000)])
        ck.eq("primaryMonitor", admin.eval("return (await W.window.primaryMonitor()).size"),
              {"type": "Logical", "width": 1600, "height": 1000})
        ck.eq("monitorFromPoint outside the screen", admin.eval("return await W.window.monitorFromPoint(5000, 5)"), None)
        s._tool("xdotool", "mousemove", "123", "321")
        ck.eq("cursorPosition follows the pointer", admin.eval("const p = await W.window.cursorPosition(); return [p.x, p.y]"),
              [123, 321])
        for fact, want in [("isVisible", True), ("isResizable", True), ("isMaximizable", True), ("isDecorated", True),
                           ("isMinimized", False), ("isFullscreen", False), ("scaleFactor", 1), ("theme", "light")]:
            ck.eq(f"{fact}()", admin.eval(f"return await {cur}.{fact}()"), want)

        admin.eval(f"await {cur}.setSize(new W.dpi.LogicalSize(640, 480))")
        got = s.poll(lambda: geometry(s, ADMIN_TITLE)[2:] == (640, 480) and geometry(s, ADMIN_TITLE)[2:], timeout=10)
        ck.eq("setSize resizes the X window", tuple(geometry(s, ADMIN_TITLE)[2:]), (640, 480))
        ck.true("innerSize() follows", got and admin.eval(f"return (await {cur}.innerSize()).width") == 640)

        admin.eval(f"await {cur}.hide()")
        ck.true("hide() unmaps the window", s.poll(lambda: s.window(ADMIN_TITLE) is None, timeout=10))
        ck.eq("isVisible() after hide", admin.eval(f"return await {cur}.isVisible()"), False)
        admin.eval(f"await {cur}.show()")
        ck.true("show() maps it again", s.poll(lambda: s.window(ADMIN_TITLE) is not None, timeout=10))

        # ---- path ----
        data_home = s.client_env()["XDG_DATA_HOME"]
        ck.eq("appDataDir under XDG_DATA_HOME", admin.eval("return await W.path.appDataDir()"),
              os.path.join(data_home, "com.velmora.www"))
        ck.eq("join", admin.eval("return await W.path.join('a', 'b/../c', 'd.txt')"), "a/c/d.txt")
        ck.eq("downloadDir from the user's directories", admin.eval("return await W.path.downloadDir()"),
              s.downloads)
        ck.eq("basename with ext", admin.eval("return await W.path.basename('/x/y/app.conf', '.conf')"), "app")

        # ---- images ----
        pixels = [255, 0, 0, 255, 0, 255, 0, 128]
        picture = os.path.join(s.root, "picture.png")
        with open(picture, "wb") as f:
            f.write(png(2, 1, pixels))
        ck.eq("Image.fromPath decodes to RGBA",
              admin.eval(f"const i = await W.image.Image.fromPath({picture!r}); "
                          "return [await i.size(), Array.from(await i.rgba())]"),
              [{"width": 2, "height": 1}, pixels])
        ck.eq("Image.fromBytes", admin.eval(
            f"const i = await W.image.Image.fromBytes(new Uint8Array({list(png(2, 1, pixels))})); return await i.size()"),
            {"width": 2, "height": 1})
        ck.eq("a closed image is gone", admin.error(
            "const i = await W.image.Image.new([1, 2, 3, 4], 1, 1); await i.close(); return await i.size()"),
            "resource 3 is not an image")

        # ---- bad arguments answer errors ----
        for code, want in [
            ("IPC.invoke('plugin:window|set_size', {label: 'admin_window', value: {type: 'Logical', width: 'wide', height: 1}})",
             "invalid args `value` for command `plugin:window|set_size`: invalid type: string \"wide\", expected f64"),
            ("IPC.invoke('plugin:window|title', {label: 'nowhere'})", "window `nowhere` not found"),
            ("IPC.invoke('plugin:resources|close', {rid: 'x'})",
             "invalid args `rid` for command `plugin:resources|close`: invalid type: string \"x\", expected u32"),
            ("IPC.invoke('plugin:path|resolve_directory', {directory: 99, path: null})",
             "unknown base directory 99: expected 1 to 23"),
            ("IPC.invoke('plugin:menu|new', {kind: 'Bogus', options: {}})",
             "invalid args `kind` for command `plugin:menu|new`: unknown variant `Bogus`, expected one of `Menu`, "
             "`Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`"),
            ("IPC.invoke('plugin:event|emit', {event: 'no spaces'})",
             "invalid args `event` for command `plugin:event|emit`: invalid event name `no spaces`: only letters, "
             "digits, `-`, `/`, `:` and `_` are allowed"),
            ("IPC.invoke('plugin:webview|internal_toggle_devtools', {label: 'admin_window'})",
             "Command plugin:webview|internal_toggle_devtools not allowed by ACL"),
            ("W.tray.TrayIcon.new({})", "plugin tray not found"),
        ]:
            ck.eq(code, admin.error(f"return await {code}"), want)

        # ---- menus: a popup at a position, an item clicked ----
        admin.eval("window.menu = await W.menu.Menu.new({items: ["
                    "{id: 'first', text: 'First item', action: (id) => got.push(['menu', id])},"
                    "{id: 'second', text: 'Second item', action: (id) => got.push(['menu', id])}]}); return null")
        ck.eq("items() names the items", admin.eval("return (await window.menu.items()).map((i) => [i.kind, i.id])"),
              [["MenuItem", "first"], ["MenuItem", "second"]])
        before = {w[0] for w in s.windows()}
        admin.eval("await window.menu.popup(new W.dpi.LogicalPosition(30, 40))")
        popup = s.poll(lambda: next((w for w in s.windows() if w[0] not in before), None), timeout=10)
        ck.true("popup shows a menu window", popup)
        if popup:
            ax, ay = geometry(s, ADMIN_TITLE)[:2]
            ck.eq("... at the position in the window", (popup[2], popup[3]), (ax + 30, ay + 40))
            s.screenshot("root", "popup.png")
            # The second item sits below the first; the menu's own padding differs by theme.
            s.click(popup[2] + 20, popup[3] + popup[5] * 3 // 4)
            ck.true("a click on an item reaches its handler with the item's id",
                    s.poll(lambda: ["menu", "second"] in admin.eval("return got"), timeout=10),
                    admin.eval("return got"))
            ck.true("the menu closes", s.poll(lambda: s.window(popup[1]) is None if popup[1] else
                                              all(w[0] != popup[0] for w in s.windows()), timeout=10))

        # ---- a window menu bar: the page keeps working below it; a submenu item clicked ----
        x0, y0 = geometry(s, ADMIN_TITLE)[:2]
        admin.eval("window.wrap = await W.menu.CheckMenuItem.new({id: 'wrap', text: 'Wrap lines',"
                    " action: (id) => got.push(['menu', id])});"
                    "window.bar = await W.menu.Menu.new({items: [await W.menu.Submenu.new({id: 'file', text: '&File',"
                    " items: [window.wrap, {id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O'}]})]}); return null")
        ck.eq("set_as_window_menu answers the menu it replaced (none)",
              admin.eval("return await window.bar.setAsWindowMenu()"), None)
        ck.eq("the page still answers after the bar went in", admin.eval("return await W.app.getName()"), "Orlivo")
        ck.true("the web view moved down by the bar", s.poll(lambda: admin.eval(
            "return (await W.webview.getCurrentWebview().position()).y") > 0, timeout=10))
        s.screenshot(s.window(ADMIN_TITLE)[0], "menubar.png")
        before = {w[0] for w in s.windows()}
        s.click(x0 + 20, y0 + 10)  # "File"
        sub = s.poll(lambda: next((w for w in s.windows() if w[0] not in before), None), timeout=10)
        ck.true("a click on the bar opens the submenu", sub)
        if sub:
            s.screenshot("root", "submenu.png")
            s.click(sub[2] + 30, sub[3] + sub[5] // 4)  # the first of its two items
            ck.true("a click on the check item reaches its handler",
                    s.poll(lambda: ["menu", "wrap"] in admin.eval("return got"), timeout=10), admin.eval("return got"))
            ck.eq("... and checks it", admin.eval("return await window.wrap.isChecked()"), True)
        ck.eq("a second set_as_window_menu answers the bar it replaced",
              admin.eval("const old = await window.menu.setAsWindowMenu(); return [old.kind, old.rid === window.bar.rid]"),
              ["Menu", True])
        admin.eval("got.length = 0; return null")

        # ---- a second admitted window and an event round trip ----
        admin.eval(f"await IPC.invoke('open_window', {{label: 'chat_window', url: {a.url('second')!r}, title: 'Second'}})")
        second = a.page("chat_window", "second")
        second.wait_hello()
        second.eval("await W.event.listen('ping', async (e) => { got.push(['ping', e.payload]); "
                     "await W.event.emit('pong', e.payload + 1); })")
        second.eval("await W.event.listen('only', (e) => got.push(['only', e.payload]))")
        admin.eval("await W.event.listen('pong', (e) => got.push(['pong', e.payload]))")
        # Heard by the page of admin_window only when sent to it.
        admin.eval("await W.window.getCurrentWindow().listen('only', (e) => got.push(['only', e.payload]))")
        admin.eval("await W.event.emit('ping', 41)")
        ck.true("emit reaches the other window and its answer comes back",
                s.poll(lambda: admin.eval("return got") == [["pong", 42]], timeout=10), admin.eval("return got"))
        admin.eval("await W.event.emitTo('chat_window', 'only', 7)")
        ck.true("emitTo a label reaches that window's listener",
                s.poll(lambda: ["only", 7] in second.eval("return got"), timeout=10), second.eval("return got"))
        ck.eq("... and not the other window's", admin.eval("return got"), [["pong", 42]])

        # An application menu goes on every window without a menu of its own.
        ck.eq("set_as_app_menu answers the menu it replaced (none)", admin.eval(
            "window.appMenu = await W.menu.Menu.new({items: [{id: 'help', text: 'Help'}]});"
            " return await window.appMenu.setAsAppMenu()"), None)
        ck.true("... the other window gets it", s.poll(lambda: second.eval(
            "return (await W.webview.getCurrentWebview().position()).y") > 0, timeout=10))
        ck.eq("... and this window keeps its own", admin.eval(
            "return (await window.menu.setAsWindowMenu()).rid === window.menu.rid"), True)

        ck.eq("set_webview_zoom scales the page", second.eval(
            "const before = innerWidth; await W.webview.getCurrentWebview().setZoom(2); "
            "await new Promise((r) => setTimeout(r, 500)); return Math.round(before / innerWidth)"), 2)

        # ---- a native dialog on screen ----
        before = {w[0] for w in s.windows()}
        admin.run("W.dialog.message('Hello from the services test', {title: 'Services'}); return null")
        dialog = s.poll(lambda: next((w for w in s.windows() if w[0] not in before), None), timeout=15)
        ck.true("a message dialog appears", dialog)
        if dialog:
            shot = s.screenshot(dialog[0], "dialog.png")
            ck.true("the dialog is drawn", s.colours(shot) > 10, f"{s.colours(shot)} colours in {shot}")
            s.click(dialog[2] + dialog[4] // 2, dialog[3] + dialog[5] - 20)  # OK
            ck.true("OK closes it", s.poll(lambda: all(w[0] != dialog[0] for w in s.windows()), timeout=10))

        # ---- web views: one placed in a window, one in a window of its own ----
        ax, ay = geometry(s, ADMIN_TITLE)[:2]
        admin.eval(f"await W.webview.Webview.create('admin_window', 'side', {{url: {a.url('side')!r},"
                    " x: 10, y: 20, width: 300, height: 200}); return null")
        side = s.poll(lambda: next((w for w in s.windows() if w[4:] == (300, 200)), None), timeout=15)
        ck.eq("create_webview places the view in its window", side and side[2:], (ax + 10, ay + 20, 300, 200))
        ck.true("get_all_webviews names it in its window", {"windowLabel": "admin_window", "label": "side"} in
                admin.eval("return (await W.webview.getAllWebviews()).map((v) => ({windowLabel: v.window.label, label: v.label}))"))
        ck.eq("its position is within the window",
              admin.eval("const p = await (await W.webview.Webview.getByLabel('side')).position(); return [p.x, p.y]"),
              [10, 20])
        admin.eval("await (await W.webview.Webview.getByLabel('side')).close()")
        ck.true("webview_close takes it away", s.poll(lambda: side and all(w[0] != side[0] for w in s.windows()),
                                                   timeout=10))
        admin.eval(f"await W.webviewWindow.WebviewWindow.create('third', {{url: {a.url('third')!r}, title: 'Third',"
                    " width: 400, height: 300, resizable: false}); return null")
        ck.eq("create_webview_window opens a window of that title and size",
              s.poll(lambda: geometry(s, "Third"), timeout=15) and geometry(s, "Third")[2:], (400, 300))
        ck.eq("... with the options given", admin.eval(
            "return await (await W.webviewWindow.WebviewWindow.getByLabel('third')).isResizable()"), False)
        ck.eq("a label in use is refused", admin.error("return await W.webviewWindow.WebviewWindow.create('third')"),
              "a window with the label `third` already exists")
        admin.eval("await (await W.window.Window.getByLabel('third')).close()")
        ck.true("close() by label", s.poll(lambda: s.window("Third") is None, timeout=10))

        # ---- a page that is not admitted gets the refusal for every call ----
        second.run(f"setTimeout(() => {{ location.href = {other.url('stranger')!r}; }}, 50); return null")
        stranger = other.page("chat_window", "stranger")
        stranger.wait_hello()
        keys = [f"plugin:{m}|{c}" for m, calls in SERVICE_CALLS.items() for c in calls]
        answers = stranger.eval("const out = {}; for (const k of " + repr(keys) + ") {"
                                 " try { await IPC.invoke(k, {}); out[k] = 'answered'; } catch (e) { out[k] = e; } }"
                                 " return out", timeout=60)
        wrong = {k: v for k, v in answers.items() if v != f"Command {k} not allowed by ACL"}
        ck.eq(f"all {len(keys)} service calls refused for a page of an unrecorded origin", wrong, {})

        # ---- closing: a window by its label, from the other window ----
        admin.eval("await W.webviewWindow.WebviewWindow.getByLabel('chat_window').then((w) => w.close())")
        ck.true("close() from another window closes it", s.poll(lambda: s.window("Second") is None, timeout=10))
        ck.eq("get_all_windows after close", admin.eval("return (await W.window.getAllWindows()).map((w) => w.label)"),
              ["admin_window"])

        # ---- a page's menus go with the page ----
        hellos = len(a.reports(event="hello", who="admin_window"))
        admin.run("setTimeout(() => location.reload(), 50); return null")
        s.wait_for(lambda: len(a.reports(event="hello", who="admin_window")) > hellos, timeout=30,
                   what="the admin page to load again")
        ck.eq("the menu bar went with the page that set it",
              admin.eval("return (await W.webview.getCurrentWebview().position()).y"), 0)
        ck.eq("... and so did its resources", admin.error("return await W.image.Image.prototype.size.call({rid: 1})"),
              "resource 1 is not an image")

        ck.done()
    print("ok")


if __name__ == "__main__":
    main(build_dir_from_argv())
