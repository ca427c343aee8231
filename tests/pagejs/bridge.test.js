'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { METADATA, makePage, settle, outcome, plain } = require('./harness');

const bridgeOnly = (extra = {}) => makePage(Object.assign({ scripts: [] }, extra));

test('bridge: invoke settles with the answer value or the error text', async () => {
  const replies = {
    good: (id) => ({ id, ok: true, value: { list: [1, 'two'] } }),
    nothing: (id) => ({ id, ok: true }),
    refused: (id) => ({ id, ok: false, error: 'Command refused not allowed by ACL' }),
    odd: (id) => ({ id, ok: false, error: { code: 3 } }),
  };
  const p = bridgeOnly({ native: (msg) => replies[msg.cmd](msg.id) });
  const results = await Promise.all(Object.keys(replies).map((cmd) => outcome(p.ipc.invoke(cmd, {}))));
  assert.deepEqual(plain(results), [
    ['ok', { list: [1, 'two'] }],
    ['ok', null],
    ['err', 'Command refused not allowed by ACL'],
    ['err', '{"code":3}'],
  ]);
});

test('bridge: arguments go as JSON, with channels as their reference', async () => {
  const p = bridgeOnly();
  const channel = vm.runInContext('new __WEBSHELL_IPC__.Channel()', p.page);
  await p.ipc.invoke('plugin:updater|download', { rid: 3, onEvent: channel });
  await p.ipc.invoke('plugin:app|name');
  assert.deepEqual(p.calls(), [
    ['plugin:updater|download', { rid: 3, onEvent: `__CHANNEL__:${channel.id}` }],
    ['plugin:app|name', {}],
  ]);
});

test('bridge: binary arguments are sent as base64 of exactly their bytes', async (t) => {
  const cases = [
    ['ArrayBuffer', 'new Uint8Array([0, 1, 254, 255]).buffer', 'AAH+/w=='],
    ['Uint8Array', 'new Uint8Array([104, 105])', 'aGk='],
    ['a view into a larger buffer', 'new Uint8Array([9, 104, 105, 9]).subarray(1, 3)', 'aGk='],
    ['DataView', 'new DataView(new Uint8Array([9, 104, 105]).buffer, 1)', 'aGk='],
    ['Uint16Array', 'new Uint16Array([0x6968])', 'aGk='],
    ['empty', 'new Uint8Array(0)', ''],
  ];
  for (const [name, expr, b64] of cases) {
    await t.test(name, async () => {
      const p = bridgeOnly();
      await vm.runInContext(`__WEBSHELL_IPC__.invoke('upload', ${expr})`, p.page);
      assert.equal(p.posted[0].bytes, b64);
      assert.equal('payload' in p.posted[0], false);
    });
  }
  await t.test('large buffers are not cut', async () => {
    const p = bridgeOnly();
    await vm.runInContext('__WEBSHELL_IPC__.invoke("upload", new Uint8Array(200000).fill(7))', p.page);
    assert.deepEqual(Buffer.from(p.posted[0].bytes, 'base64'), Buffer.alloc(200000, 7));
  });
});

test('bridge: arguments that cannot be sent reject with text and post nothing', async () => {
  const p = bridgeOnly();
  const [kind, reason] = await vm.runInContext('(() => { const a = {}; a.self = a; return __WEBSHELL_IPC__.invoke("x", a).then((v) => ["ok", v], (e) => ["err", e]); })()', p.page);
  assert.equal(kind, 'err');
  assert.equal(typeof reason, 'string');
  assert.equal(p.posted.length, 0);
});

test('bridge: a call settles once, and only from an answer with its own id', async () => {
  let release;
  const p = bridgeOnly({ native: () => new Promise((r) => (release = r)) });
  const first = outcome(p.ipc.invoke('slow', {}));
  await settle();
  const id = p.posted[0].id;
  const reply = (detail) => p.document.dispatchEvent(new CustomEvent('webshell:ipc-reply', { detail }));
  reply(JSON.stringify({ id: id + 100, ok: true, value: 'someone else' }));
  reply('garbage');
  reply(JSON.stringify({ id, ok: true, value: 'mine' }));
  reply(JSON.stringify({ id, ok: false, error: 'late duplicate' }));
  release({ id, ok: false, error: 'the real one, too late' });
  assert.deepEqual(await first, ['ok', 'mine']);
});

test('bridge: channels deliver every message in order, also those sent before onmessage is set', async () => {
  const p = bridgeOnly();
  const got = [];
  const channel = vm.runInContext('new __WEBSHELL_IPC__.Channel()', p.page);
  p.push(channel.id, { event: 'Started', data: { contentLength: 10 } });
  p.push(channel.id, { event: 'Progress', data: { chunkLength: 4 } });
  channel.onmessage = (m) => got.push(m);
  p.push(channel.id, { event: 'Progress', data: { chunkLength: 6 } });
  p.push(channel.id, { event: 'Finished' });
  assert.deepEqual(plain(got), [
    { event: 'Started', data: { contentLength: 10 } },
    { event: 'Progress', data: { chunkLength: 4 } },
    { event: 'Progress', data: { chunkLength: 6 } },
    { event: 'Finished' },
  ]);
  // Two channels never share an id.
  const other = vm.runInContext('new __WEBSHELL_IPC__.Channel()', p.page);
  assert.notEqual(other.id, channel.id);
  assert.equal(JSON.stringify({ c: other }), `{"c":"__CHANNEL__:${other.id}"}`);
});

test('bridge: callbacks registered once fire once; unregistered ones never; a throwing one stops nothing', () => {
  const p = bridgeOnly();
  const got = [];
  const once = p.ipc.transformCallback((v) => got.push(['once', v]), true);
  const many = p.ipc.transformCallback((v) => got.push(['many', v]));
  const gone = p.ipc.transformCallback((v) => got.push(['gone', v]));
  const bad = p.ipc.transformCallback(() => {
    throw new Error('page bug');
  });
  p.ipc.unregisterCallback(gone);
  for (const id of [bad, once, once, many, many, gone]) p.push(id, id);
  p.document.dispatchEvent(new CustomEvent('webshell:ipc-push', { detail: 'not json' }));
  p.push(9999, 'nobody');
  assert.deepEqual(got, [['once', once], ['many', many], ['many', many]]);
});

test('bridge: the bridge object and its metadata cannot be replaced or changed', () => {
  const p = bridgeOnly();
  const result = vm.runInContext(
    `(() => {
      const before = window.__WEBSHELL_IPC__;
      window.__WEBSHELL_IPC__ = { invoke: () => 'hijacked' };
      try { delete window.__WEBSHELL_IPC__; } catch (_) {}
      try { before.invoke = () => 'hijacked'; } catch (_) {}
      try { before.metadata.currentWindow.label = 'admin_window'; } catch (_) {}
      return [window.__WEBSHELL_IPC__ === before, before.invoke.name, before.metadata.currentWindow.label];
    })()`,
    p.page
  );
  assert.deepEqual(plain(result), [true, 'invoke', 'main']);
  assert.deepEqual(plain(p.ipc.metadata), METADATA);
});
