'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { OS_FACTS, PAGE_API, makePage, settle, outcome, plain } = require('./harness');

// Runs an async expression in the page, with W bound to the global page API object.
const inPage = (p, expr) => vm.runInContext(`(async () => { const W = window.__WEBSHELL__; return ${expr}; })()`, p.page);

const CORE = ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window'];
const PLUGINS = ['dialog', 'notification', 'opener', 'os', 'process', 'updater'];

test('page API: the global object has the core and the plugin namespaces, none replaceable', () => {
  const p = makePage();
  assert.deepEqual(Object.keys(p.api).sort(), [...CORE, ...PLUGINS].sort());
  const after = vm.runInContext(
    `(() => {
      const W = window.__WEBSHELL__;
      const before = Object.fromEntries(Object.keys(W).map((k) => [k, W[k]]));
      const tries = [];
      for (const k of Object.keys(W)) {
        W[k] = { hijacked: true };
        try { delete W[k]; } catch (_) {}
        try { Object.defineProperty(W, k, { value: 1 }); } catch (_) {}
        try { W[k].hijacked = true; } catch (_) {}
        tries.push(W[k] === before[k] && !('hijacked' in W[k]));
      }
      const dialogOpen = W.dialog.open;
      try { W.dialog.open = () => 'hijacked'; } catch (_) {}
      window.__WEBSHELL__ = {};
      return [tries.every(Boolean), W.dialog.open === dialogOpen, window.__WEBSHELL__ === W];
    })()`,
    p.page
  );
  assert.deepEqual(plain(after), [true, true, true]);
  // Strict-mode pages get the usual TypeError for a read-only property.
  assert.throws(() => vm.runInContext('"use strict"; window.__WEBSHELL__.updater = null', p.page), { name: 'TypeError' });
});

test('page API: each plugin script does nothing when the global object is missing', () => {
  const plugins = PAGE_API.filter((n) => n !== 'core');
  const p = makePage({ scripts: [] });
  const names = () => Object.getOwnPropertyNames(p.page).sort();
  const before = names();
  for (const name of plugins) assert.doesNotThrow(() => p.run(name + '.js'), name);
  assert.deepEqual(names(), before);
  assert.equal(p.page.__WEBSHELL__, undefined);
  // Loading them twice (a re-injection) neither throws nor replaces the first namespace.
  const q = makePage();
  const dialog = q.api.dialog;
  for (const name of PAGE_API) assert.doesNotThrow(() => q.run(name + '.js'), name);
  assert.equal(q.page.__WEBSHELL__.dialog, dialog);
});

// [expression, answer of the shell, call key, arguments, what the page gets (as JSON; omitted: not checked)]
const CALLS = [
  ['W.app.getName()', 'Orlivo', 'plugin:app|name', {}, 'Orlivo'],
  ['W.app.getBundleType()', 'deb', 'plugin:app|bundle_type', {}, 'deb'],
  ['W.app.getShellVersion()', '0.1.0', 'plugin:app|webshell_version', {}, '0.1.0'],
  ['W.event.emit("saved", { n: 1 })', null, 'plugin:event|emit', { event: 'saved', payload: { n: 1 } }],
  ['W.event.emitTo("admin_window", "ping", 2)', null, 'plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'admin_window' }, event: 'ping', payload: 2 }],
  ['W.event.emitTo({ kind: "Window", label: "w" }, "ping")', null, 'plugin:event|emit_to', { target: { kind: 'Window', label: 'w' }, event: 'ping' }],
  ['W.window.getCurrentWindow().close()', null, 'plugin:window|close', { label: 'main' }],
  ['W.window.getCurrentWindow().toggleMaximize()', null, 'plugin:window|internal_toggle_maximize', { label: 'main' }],
  ['W.window.getCurrentWindow().isMaximized()', true, 'plugin:window|is_maximized', { label: 'main' }, true],
  ['W.window.getCurrentWindow().setSize(new W.dpi.PhysicalSize(800, 600))', null, 'plugin:window|set_size', { label: 'main', value: { type: 'Physical', width: 800, height: 600 } }],
  ['W.window.getCurrentWindow().setSize({ width: 3, height: 4 })', null, 'plugin:window|set_size', { label: 'main', value: { type: 'Logical', width: 3, height: 4 } }],
  ['W.window.getCurrentWindow().innerSize()', { width: 900, height: 600 }, 'plugin:window|inner_size', { label: 'main' }, { type: 'Logical', width: 900, height: 600 }],
  ['W.window.getCurrentWindow().outerPosition()', { x: 5, y: 6 }, 'plugin:window|outer_position', { label: 'main' }, { type: 'Logical', x: 5, y: 6 }],
  ['W.window.monitorFromPoint(10, 20)', null, 'plugin:window|monitor_from_point', { label: 'main', x: 10, y: 20 }, null],
  ['W.window.primaryMonitor()', { name: 'HDMI-1', size: { width: 1920, height: 1080 }, position: { x: 0, y: 0 }, scaleFactor: 1 }, 'plugin:window|primary_monitor', { label: 'main' },
    { name: 'HDMI-1', size: { type: 'Logical', width: 1920, height: 1080 }, position: { type: 'Logical', x: 0, y: 0 }, scaleFactor: 1 }],
  ['W.window.getAllWindows().then((ws) => ws.map((w) => w.label))', ['main', 'chat_window'], 'plugin:window|get_all_windows', {}, ['main', 'chat_window']],
  ['W.webview.getCurrentWebview().setZoom(1.5)', null, 'plugin:webview|set_webview_zoom', { label: 'main', value: 1.5 }],
  ['W.webview.getCurrentWebview().size()', { width: 1, height: 2 }, 'plugin:webview|webview_size', { label: 'main' }, { type: 'Logical', width: 1, height: 2 }],
  ['W.webview.Webview.create("main", "side", { url: "index.html", x: 0, y: 0, width: 100, height: 50 })', null, 'plugin:webview|create_webview',
    { url: 'index.html', x: 0, y: 0, width: 100, height: 50, windowLabel: 'main', label: 'side' }],
  ['W.webview.getAllWebviews().then((vs) => vs.map((v) => [v.window.label, v.label]))', [{ windowLabel: 'main', label: 'main' }], 'plugin:webview|get_all_webviews', {}, [['main', 'main']]],
  ['W.webviewWindow.WebviewWindow.create("chat_window", { url: "https://chat.example.test/", title: "Chat" }).then((w) => w.label)', null,
    'plugin:webview|create_webview_window', { url: 'https://chat.example.test/', title: 'Chat', label: 'chat_window' }, 'chat_window'],
  ['W.webviewWindow.getCurrentWebviewWindow().toggleDevtools()', null, 'plugin:webview|internal_toggle_devtools', { label: 'main' }],
  ['W.webviewWindow.getCurrentWebviewWindow().position()', { x: 1, y: 2 }, 'plugin:webview|webview_position', { label: 'main' }, { type: 'Logical', x: 1, y: 2 }],
  ['W.webviewWindow.getCurrentWebviewWindow().close()', null, 'plugin:window|close', { label: 'main' }],
  ['W.path.join("a", "b")', 'a/b', 'plugin:path|join', { paths: ['a', 'b'] }, 'a/b'],
  ['W.path.basename("/a/b.txt")', 'b.txt', 'plugin:path|basename', { path: '/a/b.txt', ext: null }, 'b.txt'],
  ['W.path.appDataDir()', '/home/u/.local/share/com.velmora.www', 'plugin:path|resolve_directory', { directory: 14, path: null }],
  ['W.path.resolveResource("icons/a.png")', '/opt/x/icons/a.png', 'plugin:path|resolve_directory', { directory: 11, path: 'icons/a.png' }],
  ['W.image.Image.fromPath("/i.png").then((i) => i.rid)', 5, 'plugin:image|from_path', { path: '/i.png' }, 5],
  ['W.image.Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1).then((i) => i.rid)', 6, 'plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }, 6],
  ['new W.image.Image(6).rgba().then((b) => Array.from(b))', [9, 8, 7, 6], 'plugin:image|rgba', { rid: 6 }, [9, 8, 7, 6]],
  ['new W.core.Resource(4).close()', null, 'plugin:resources|close', { rid: 4 }],
  ['W.tray.TrayIcon.getById("t1")', null, 'plugin:tray|get_by_id', { id: 't1' }, null],
  ['W.dialog.message("Saved", { title: "Done", kind: "info" })', null, 'plugin:dialog|message', { title: 'Done', kind: 'info', message: 'Saved' }],
  ['W.dialog.ask("Sure?", "Question")', true, 'plugin:dialog|ask', { title: 'Question', message: 'Sure?' }, true],
  ['W.dialog.confirm(42)', false, 'plugin:dialog|confirm', { message: '42' }, false],
  ['W.dialog.open({ multiple: true, filters: [{ name: "Text", extensions: ["txt"] }] })', ['/a.txt'], 'plugin:dialog|open',
    { multiple: true, filters: [{ name: 'Text', extensions: ['txt'] }] }, ['/a.txt']],
  ['W.dialog.save()', null, 'plugin:dialog|save', {}, null],
  ['W.opener.openUrl("https://example.test/")', null, 'plugin:opener|open_url', { url: 'https://example.test/' }],
  ['W.opener.openUrl("https://example.test/", "firefox")', null, 'plugin:opener|open_url', { url: 'https://example.test/', with: 'firefox' }],
  ['W.opener.openPath("/tmp")', null, 'plugin:opener|open_path', { path: '/tmp' }],
  ['W.opener.revealItemInDir("/tmp/a")', null, 'plugin:opener|reveal_item_in_dir', { paths: ['/tmp/a'] }],
  ['W.os.locale()', 'zh-CN', 'plugin:os|locale', {}, 'zh-CN'],
  ['W.os.hostname()', 'desk', 'plugin:os|hostname', {}, 'desk'],
  ['W.process.exit()', null, 'plugin:process|exit', { code: 0 }],
  ['W.process.exit(3)', null, 'plugin:process|exit', { code: 3 }],
  ['W.process.relaunch()', null, 'plugin:process|restart', {}],
  ['W.notification.cancel([1, 2])', null, 'plugin:notification|cancel', { notifications: [1, 2] }],
  ['W.notification.channels()', [], 'plugin:notification|list_channels', {}],
  ['W.updater.check()', null, 'plugin:updater|check', {}, null],
  ['W.updater.check({ headers: { "X-Test": 1 }, timeout: 5000, allowDowngrades: true })', null, 'plugin:updater|check',
    { headers: [['X-Test', '1']], timeout: 5000, allowDowngrades: true }, null],
];

test('page API: members send their call key and arguments and hand back the answer', async (t) => {
  for (const [expr, answer, cmd, args, expected] of CALLS) {
    await t.test(expr, async () => {
      const p = makePage({ native: (msg) => ({ id: msg.id, ok: true, value: answer }) });
      const result = await inPage(p, expr);
      assert.deepEqual(p.calls(), [[cmd, args]]);
      if (expected !== undefined) assert.deepEqual(plain(result), expected);
    });
  }
});

test('page API: a refused call rejects with the shell\'s text', async () => {
  const p = makePage({ native: (msg) => ({ id: msg.id, ok: false, error: `Command ${msg.cmd} not allowed by ACL` }) });
  assert.deepEqual(await outcome(inPage(p, 'W.os.hostname()')), ['err', 'Command plugin:os|hostname not allowed by ACL']);
  assert.deepEqual(await outcome(inPage(p, 'W.notification.onAction(() => {})')), ['err', 'Command plugin:notification|register_listener not allowed by ACL']);
});

test('page API: the operating-system facts are read from the page without a call', async () => {
  const p = makePage({ os: Object.assign({}, OS_FACTS, { os_type: 'windows', eol: '\r\n', exe_extension: 'exe' }) });
  const facts = await inPage(p, '["arch", "eol", "exeExtension", "family", "platform", "type", "version"].map((m) => W.os[m]())');
  assert.deepEqual(plain(facts), ['x86_64', '\r\n', 'exe', 'unix', 'linux', 'windows', '12']);
  assert.deepEqual(plain(await inPage(p, '[W.path.sep(), W.path.delimiter()]')), ['\\', ';']);
  assert.equal(p.posted.length, 0);
});

test('page API: event listeners receive pushed events until unlistened', async () => {
  const p = makePage({ answers: { 'plugin:event|listen': 41 } });
  vm.runInContext('window.got = []', p.page);
  const off = await inPage(p, 'W.window.getCurrentWindow().listen("progress", (e) => window.got.push(e.payload))');
  const [[, listenArgs]] = p.calls();
  assert.deepEqual(Object.keys(listenArgs), ['event', 'target', 'handler']);
  assert.deepEqual(listenArgs.target, { kind: 'Window', label: 'main' });
  p.push(listenArgs.handler, { event: 'progress', id: 41, payload: 1 });
  p.push(listenArgs.handler, { event: 'progress', id: 41, payload: 2 });
  await off();
  p.push(listenArgs.handler, { event: 'progress', id: 41, payload: 3 });
  assert.deepEqual(plain(p.page.got), [1, 2]);
  assert.deepEqual(p.calls()[1], ['plugin:event|unlisten', { event: 'progress', eventId: 41 }]);
});

test('page API: once handles the first event only, even one that arrives before listen answers', async () => {
  let answerListen;
  const p = makePage({
    native: (msg) => (msg.cmd === 'plugin:event|listen' ? new Promise((r) => (answerListen = () => r({ id: msg.id, ok: true, value: 7 }))) : { id: msg.id, ok: true, value: null }),
  });
  vm.runInContext('window.got = []', p.page);
  const done = inPage(p, 'W.event.once("ready", (e) => window.got.push(e.payload))');
  await settle();
  const handler = p.posted[0].payload.handler;
  p.push(handler, { event: 'ready', id: 7, payload: 'first' });
  p.push(handler, { event: 'ready', id: 7, payload: 'second' });
  answerListen();
  await done;
  await settle();
  assert.deepEqual(plain(p.page.got), ['first']);
  assert.deepEqual(p.calls().map((c) => c[0]), ['plugin:event|listen', 'plugin:event|unlisten']);
});

test('page API: a menu built from options creates its items first, and item actions get pushed clicks', async () => {
  let rid = 10;
  const p = makePage({
    native: (msg) => {
      if (msg.cmd === 'plugin:menu|new') return { id: msg.id, ok: true, value: { rid: rid++, id: msg.payload.options.id || `auto-${rid}` } };
      if (msg.cmd === 'plugin:menu|items') return { id: msg.id, ok: true, value: [{ rid: 10, kind: 'MenuItem', id: 'open' }, { rid: 11, kind: 'Predefined', id: 'sep' }] };
      return { id: msg.id, ok: true, value: null };
    },
  });
  vm.runInContext('window.clicked = []', p.page);
  const kinds = await inPage(
    p,
    `W.menu.Menu.new({ id: 'file', items: [{ id: 'open', text: 'Open', action: (id) => window.clicked.push(id) }, { item: 'Separator' }] })
      .then(async (m) => { await m.popup(new W.dpi.LogicalPosition(3, 4)); return (await m.items()).map((i) => [i.constructor.name, i.rid, i.id]); })`
  );
  const calls = p.calls();
  assert.deepEqual(calls[0][0], 'plugin:menu|new');
  assert.deepEqual(calls[0][1].kind, 'MenuItem');
  assert.deepEqual(calls[0][1].options, { id: 'open', text: 'Open' });
  assert.equal(typeof calls[0][1].handler, 'number');
  assert.deepEqual(calls[1][1], { kind: 'Predefined', options: { item: 'Separator' } });
  assert.deepEqual(calls[2][1], { kind: 'Menu', options: { id: 'file', items: [10, 11] } });
  assert.deepEqual(calls[3], ['plugin:menu|popup', { rid: 12, at: { type: 'Logical', x: 3, y: 4 }, window: 'main' }]);
  assert.deepEqual(plain(kinds), [['MenuItem', 10, 'open'], ['PredefinedMenuItem', 11, 'sep']]);
  p.push(calls[0][1].handler, 'open');
  assert.deepEqual(plain(p.page.clicked), ['open']);
});

test('page API: an update downloads with its events in order, installs, and keeps its ids private', async () => {
  const found = { rid: 3, currentVersion: '2.0.2', version: '2.1.0', date: null, body: 'notes', rawJson: { version: '2.1.0', force: true } };
  const p = makePage({
    native: (msg) => {
      if (msg.cmd === 'plugin:updater|check') return { id: msg.id, ok: true, value: found };
      if (msg.cmd === 'plugin:updater|download') {
        const channel = Number(msg.payload.onEvent.split(':')[1]);
        // The shell sends the events before it answers the call.
        setImmediate(() => {
          p.push(channel, { event: 'Started', data: { contentLength: 10 } });
          p.push(channel, { event: 'Progress', data: { chunkLength: 10 } });
          p.push(channel, { event: 'Finished' });
        });
        return new Promise((r) => setImmediate(() => setImmediate(() => r({ id: msg.id, ok: true, value: 8 }))));
      }
      return { id: msg.id, ok: true, value: null };
    },
  });
  vm.runInContext('window.events = []', p.page);
  const shape = await inPage(
    p,
    `W.updater.check().then(async (u) => {
      window.update = u;
      const seen = [Object.keys(u), JSON.stringify(u).includes('"rid"'), 'rid' in u];
      const early = await u.install().then(() => 'installed', (e) => e);
      await u.download((e) => window.events.push(e.event), { headers: [['Accept', 'x']] });
      await u.install();
      await u.close();
      return [seen, early];
    })`
  );
  assert.deepEqual(plain(shape), [[['available', 'currentVersion', 'version', 'date', 'body', 'rawJson'], false, false], 'the update has not been downloaded']);
  assert.deepEqual(plain(p.page.events), ['Started', 'Progress', 'Finished']);
  const calls = p.calls();
  assert.deepEqual(calls.map((c) => c[0]), ['plugin:updater|check', 'plugin:updater|download', 'plugin:updater|install', 'plugin:resources|close', 'plugin:resources|close']);
  assert.match(calls[1][1].onEvent, /^__CHANNEL__:\d+$/);
  assert.deepEqual(calls[1][1].rid, 3);
  assert.deepEqual(calls[1][1].headers, [['Accept', 'x']]);
  assert.deepEqual(calls[2][1], { updateRid: 3, bytesRid: 8 });
  assert.deepEqual(calls.slice(3).map((c) => c[1].rid), [8, 3]);
});

test('page API: download and install sends the update and the channel, with only the options given', async () => {
  const p = makePage({ answers: { 'plugin:updater|check': { rid: 5, currentVersion: '1', version: '2', date: null, body: null, rawJson: {} } } });
  await inPage(p, 'W.updater.check().then((u) => u.downloadAndInstall(() => {}))');
  const [, args] = p.calls()[1];
  assert.deepEqual(Object.keys(args), ['rid', 'onEvent']);
  assert.equal(args.rid, 5);
});

test('page API: mocks answer the page API in place of the shell until cleared', async () => {
  const p = makePage({ answers: { 'plugin:app|name': 'from the shell' } });
  const result = await inPage(
    p,
    `(async () => {
      const seen = [];
      W.mocks.mockIPC((cmd, args) => { seen.push([cmd, args]); if (cmd === 'plugin:os|locale') throw 'mock refused'; return 'mocked'; });
      W.mocks.mockWindows('admin_window', 'chat_window');
      const a = await W.dialog.ask('q');
      const b = await W.os.locale().catch((e) => e);
      const labels = (await W.window.getAllWindows()).map((w) => w.label);
      const current = W.window.getCurrentWindow().label;
      W.mocks.clearMocks();
      const c = await W.app.getName();
      return [a, b, labels, current, c, seen];
    })()`
  );
  assert.deepEqual(plain(result), ['mocked', 'mock refused', ['admin_window', 'chat_window'], 'admin_window', 'from the shell', [['plugin:dialog|ask', { message: 'q' }], ['plugin:os|locale', {}]]]);
  assert.deepEqual(p.calls(), [['plugin:app|name', {}]]);
});

test('page API: notifications are shown and permitted through the web view itself', async (t) => {
  const shown = [];
  class FakeNotification {
    static permission = 'granted';
    static requestPermission = async () => 'granted';
    constructor(title, options) {
      shown.push([title, options.body]);
    }
  }
  await t.test('with web notifications', async () => {
    const p = makePage({ pageGlobals: { Notification: FakeNotification } });
    const r = await inPage(p, 'Promise.all([W.notification.isPermissionGranted(), W.notification.requestPermission(), W.notification.sendNotification({ title: "Hi", body: "there" }), W.notification.sendNotification("Plain")])');
    assert.deepEqual(plain(r).slice(0, 2), [true, 'granted']);
    assert.deepEqual(shown, [['Hi', 'there'], ['Plain', undefined]]);
    assert.equal(p.posted.length, 0);
  });
  await t.test('without them', async () => {
    const p = makePage();
    const r = await inPage(p, 'Promise.all([W.notification.isPermissionGranted(), W.notification.requestPermission(), W.notification.sendNotification("x")])');
    assert.deepEqual(plain(r), [false, 'denied', null]);
  });
});
