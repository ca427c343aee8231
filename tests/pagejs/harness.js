// A page as the shell builds it: the relay in an isolated world and the page scripts in the page
// world, both over one shared document, with a fake native message handler behind the relay.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPTS = path.join(__dirname, '..', '..', 'src', 'webshell', 'scripts');
const read = (name) => fs.readFileSync(path.join(SCRIPTS, name), 'utf8');

const KEY = 'k3y-5f0c1e9a7b2d';
const METADATA = { currentWindow: { label: 'main' }, currentWebview: { windowLabel: 'main', label: 'main' } };
const OS_FACTS = {
  eol: '\n',
  os_type: 'linux',
  platform: 'linux',
  family: 'unix',
  version: '12',
  arch: 'x86_64',
  exe_extension: '',
};
const PAGE_API = ['core', 'dialog', 'notification', 'opener', 'os', 'process', 'updater'];

function relaySource(key = KEY) {
  return read('bridge_relay.js').replace('"__WEBSHELL_BRIDGE_KEY__"', JSON.stringify(key));
}
function pageBridgeSource(metadata = METADATA) {
  return read('bridge_page.js').replace('__WEBSHELL_METADATA__', JSON.stringify(metadata));
}

// A world's global object: `window` is the global itself, as in a browser.
function world(document, extra) {
  const target = new EventTarget();
  const sandbox = Object.assign(
    {
      document,
      location: { href: 'https://app.example.test/inbox' },
      CustomEvent,
      URL,
      btoa,
      console: { log() {}, error() {}, warn() {} },
      addEventListener: target.addEventListener.bind(target),
      removeEventListener: target.removeEventListener.bind(target),
      dispatchEvent: target.dispatchEvent.bind(target),
    },
    extra
  );
  sandbox.window = sandbox;
  vm.createContext(sandbox);
  return sandbox;
}

// native(msg) answers one posted message (msg already parsed): a reply object or text, a promise of
// one, or a throw. The default answers every call with `answers[cmd]` (null when absent).
function makePage(opts = {}) {
  const document = new EventTarget();
  const posted = [];
  const answers = opts.answers || {};
  const native =
    opts.native ||
    ((msg) => ({ id: msg.id, ok: true, value: Object.prototype.hasOwnProperty.call(answers, msg.cmd) ? answers[msg.cmd] : null }));
  const handler = {
    postMessage(text) {
      const msg = JSON.parse(text);
      posted.push(msg);
      const reply = native(msg);
      return Promise.resolve(reply).then((r) => (typeof r === 'string' || opts.rawReplies ? r : JSON.stringify(r)));
    },
  };

  const relay = world(document, { webkit: { messageHandlers: { webshell: handler } } });
  if (opts.relay !== false) vm.runInContext(relaySource(opts.key), relay, { filename: 'bridge_relay.js' });

  const page = world(document, opts.pageGlobals);
  const run = (name, source) => vm.runInContext(source === undefined ? read(name) : source, page, { filename: name });
  if (opts.bridge !== false) {
    run('bridge_page.js', pageBridgeSource(opts.metadata));
    vm.runInContext(`window.__WEBSHELL_OS__ = Object.freeze(${JSON.stringify(opts.os || OS_FACTS)});`, page);
  }
  for (const name of opts.init || []) run(name + '.js');
  for (const name of opts.scripts || PAGE_API) run(name + '.js');

  return {
    document,
    relay,
    page,
    posted,
    run,
    // Calls that reached the native side, as [cmd, payload].
    calls: () => posted.map((m) => [m.cmd, m.payload]),
    push: (callback, payload) => relay.__webshellRelayPush(JSON.stringify({ callback, payload })),
    api: page.__WEBSHELL__,
    ipc: page.__WEBSHELL_IPC__,
  };
}

// Lets every pending promise chain (both worlds share node's microtask queue) run to its end.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// Resolves to ['ok', value] or ['err', reason]: the test sees what a page's promise gives.
const outcome = (promise) => promise.then((v) => ['ok', v], (e) => ['err', e]);

// Values from another vm context fail deepStrictEqual on their prototypes; compare as JSON.
const plain = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

module.exports = { KEY, METADATA, OS_FACTS, PAGE_API, read, relaySource, pageBridgeSource, world, makePage, settle, outcome, plain };
