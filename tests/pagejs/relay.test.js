'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { KEY, makePage, settle } = require('./harness');

// The relay alone, driven by raw DOM events as the page world would send them.
function relayOnly(native, extra = {}) {
  const p = makePage(Object.assign({ native, bridge: false, scripts: [] }, extra));
  const replies = [];
  p.document.addEventListener('webshell:ipc-reply', (e) => replies.push(e.detail));
  const send = (detail) => p.document.dispatchEvent(new CustomEvent('webshell:ipc', { detail }));
  return Object.assign(p, { replies, send });
}

test('relay: a call goes out stamped with the key and the current address', async () => {
  const r = relayOnly((msg) => ({ id: msg.id, ok: true, value: 'fine' }));
  r.relay.location.href = 'https://app.example.test/later';
  r.send(JSON.stringify({ id: 7, cmd: 'plugin:window|close', payload: { label: 'main' } }));
  r.send(JSON.stringify({ id: 8, cmd: 'upload', bytes: 'AAEC' }));
  await settle();
  assert.deepEqual(r.posted, [
    { key: KEY, id: 7, cmd: 'plugin:window|close', payload: { label: 'main' }, href: 'https://app.example.test/later' },
    { key: KEY, id: 8, cmd: 'upload', bytes: 'AAEC', href: 'https://app.example.test/later' },
  ]);
  assert.deepEqual(r.replies, ['{"id":7,"ok":true,"value":"fine"}', '{"id":8,"ok":true,"value":"fine"}']);
});

test('relay: answers are forwarded unchanged, drops are not forwarded at all', async () => {
  const answers = {
    a: '{"id":1,"ok":false,"error":"Command a not allowed by ACL"}',
    b: '{"drop":true}',
    c: '{"id":3,  "ok":true, "value":[1,2]}',
  };
  const r = relayOnly((msg) => answers[msg.cmd]);
  r.send('{"id":1,"cmd":"a","payload":{}}');
  r.send('{"id":2,"cmd":"b","payload":{}}');
  r.send('{"id":3,"cmd":"c","payload":{}}');
  await settle();
  assert.deepEqual(r.replies, [answers.a, answers.c]);
});

test('relay: a handler that answers with a parsed value is forwarded as text', async () => {
  const r = relayOnly((msg) => (msg.cmd === 'gone' ? { drop: true } : { id: msg.id, ok: true, value: { n: 1 } }), { rawReplies: true });
  r.send('{"id":4,"cmd":"x","payload":{}}');
  r.send('{"id":5,"cmd":"gone","payload":{}}');
  await settle();
  assert.deepEqual(r.replies.map((t) => JSON.parse(t)), [{ id: 4, ok: true, value: { n: 1 } }]);
});

test('relay: a failed post becomes an error answer for that call', async (t) => {
  const cases = [
    ['rejected with an Error', () => Promise.reject(new Error('handler gone')), 'handler gone'],
    ['rejected with text', () => Promise.reject('no reply'), 'no reply'],
    ['thrown at once', () => { throw new TypeError('not a function'); }, 'not a function'],
  ];
  for (const [name, native, text] of cases) {
    await t.test(name, async () => {
      const r = relayOnly(native);
      r.send('{"id":9,"cmd":"x","payload":{}}');
      await settle();
      assert.deepEqual(r.replies.map((s) => JSON.parse(s)), [{ id: 9, ok: false, error: text }]);
    });
  }
});

test('relay: payloads nested deeper than the shell takes are refused on their id, unposted', async () => {
  const r = relayOnly((msg) => ({ id: msg.id, ok: true, value: null }));
  const nested = (n) => '['.repeat(n) + ']'.repeat(n);
  r.send(`{"id":1,"cmd":"x","payload":${nested(100000)}}`);
  r.send(`{"id":2,"cmd":"x","payload":${nested(513)}}`);
  r.send(`{"id":3,"cmd":"x","payload":{"a":${nested(511)}}}`);
  await settle();
  assert.deepEqual(r.posted.map((m) => m.id), [3]);
  const text = 'invalid bridge message: payload nested deeper than 512 levels';
  assert.deepEqual(r.replies.map((t) => JSON.parse(t)), [
    { id: 1, ok: false, error: text },
    { id: 2, ok: false, error: text },
    { id: 3, ok: true, value: null },
  ]);
});

test('relay: malformed calls are ignored without a post or an error', async () => {
  const r = relayOnly((msg) => ({ id: msg.id, ok: true, value: null }));
  const bad = [undefined, null, 42, { id: 1, cmd: 'x' }, '', 'not json', '[1,2]', 'null', '"text"',
    '{"cmd":"x"}', '{"id":"1","cmd":"x"}', '{"id":1.5,"cmd":"x"}', '{"id":1}', '{"id":1,"cmd":5}'];
  for (const detail of bad) r.send(detail);
  r.send('{"id":2,"cmd":"still-works"}');
  await settle();
  assert.deepEqual(r.posted.map((m) => [m.id, m.cmd, m.payload]), [[2, 'still-works', {}]]);
});

test('relay: the key and the handler never reach the page world', async () => {
  const p = makePage({ answers: { x: 1 } });
  // Everything the page can observe: events on the shared document and its own globals.
  const seen = [];
  for (const type of ['webshell:ipc', 'webshell:ipc-reply', 'webshell:ipc-push']) {
    p.document.addEventListener(type, (e) => seen.push(String(e.detail)));
  }
  await p.ipc.invoke('x', { a: 1 });
  p.push(1, 'hello');
  await settle();
  assert.ok(seen.length >= 3);
  for (const detail of seen) assert.ok(!detail.includes(KEY), detail);
  assert.equal(p.page.webkit, undefined);
  assert.equal(p.page.__webshellRelayPush, undefined);
  for (const name of Object.getOwnPropertyNames(p.page)) {
    const value = p.page[name];
    if (typeof value === 'string') assert.ok(!value.includes(KEY), name);
  }
});

test('relay: pushed messages reach the page as push events, in order', () => {
  const r = relayOnly(() => null);
  const pushes = [];
  r.document.addEventListener('webshell:ipc-push', (e) => pushes.push(e.detail));
  r.relay.__webshellRelayPush('{"callback":3,"payload":1}');
  r.relay.__webshellRelayPush('{"callback":3,"payload":2}');
  assert.deepEqual(pushes, ['{"callback":3,"payload":1}', '{"callback":3,"payload":2}']);
});
