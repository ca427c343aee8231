'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { makePage, settle, outcome } = require('./harness');

test('alert: returns at once with the message sent as text, even when the dialog never answers', async () => {
  const p = makePage({ init: ['dialog_init'], scripts: [], native: () => new Promise(() => {}) });
  const returned = vm.runInContext('[alert("Saved"), alert(12), alert({}), alert(), alert(null)]', p.page);
  assert.deepEqual(Array.from(returned), [undefined, undefined, undefined, undefined, undefined]);
  await settle();
  assert.deepEqual(p.calls(), [
    ['plugin:dialog|message', { message: 'Saved' }],
    ['plugin:dialog|message', { message: '12' }],
    ['plugin:dialog|message', { message: '[object Object]' }],
    ['plugin:dialog|message', { message: '' }],
    ['plugin:dialog|message', { message: 'null' }],
  ]);
});

test('alert: a failing dialog call leaves no unhandled rejection behind', async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    const p = makePage({ init: ['dialog_init'], scripts: [], native: (msg) => ({ id: msg.id, ok: false, error: 'no dialog' }) });
    vm.runInContext('alert("x")', p.page);
    await settle();
    await settle();
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
  assert.deepEqual(unhandled, []);
});

test('confirm: returns a promise of the choice, not a boolean', async () => {
  const p = makePage({ init: ['dialog_init'], scripts: [], native: (msg) => ({ id: msg.id, ok: true, value: msg.payload.message === 'Delete?' }) });
  const yes = vm.runInContext('confirm("Delete?")', p.page);
  const no = vm.runInContext('confirm("Keep?")', p.page);
  assert.equal(typeof yes.then, 'function');
  assert.deepEqual([await yes, await no], [true, false]);
  assert.deepEqual(p.calls(), [['plugin:dialog|confirm', { message: 'Delete?' }], ['plugin:dialog|confirm', { message: 'Keep?' }]]);
  const failed = makePage({ init: ['dialog_init'], scripts: [], native: (msg) => ({ id: msg.id, ok: false, error: 'no dialog' }) });
  assert.deepEqual(await outcome(vm.runInContext('confirm("x")', failed.page)), ['err', 'no dialog']);
});

// Link clicks. A fake node is enough: the handler reads nodeName, href and target.
const a = (href, target = '') => ({ nodeName: 'A', href, target });
const span = { nodeName: 'SPAN' };
const body = { nodeName: 'BODY' };
const windowish = {};

// [case, composed path, event fields, opened?]
const CLICKS = [
  ['target _blank, https', [a('https://example.test/x', '_blank')], {}, true],
  ['target _blank, http', [a('http://example.test/', '_blank')], {}, true],
  ['target _blank, mailto', [a('mailto:sales@example.test', '_blank')], {}, true],
  ['target _blank, tel', [a('tel:+861234', '_blank')], {}, true],
  ['no target, Ctrl held', [a('https://example.test/')], { ctrlKey: true }, true],
  ['no target, Shift held', [a('https://example.test/')], { shiftKey: true }, true],
  ['the link is an ancestor of the clicked element', [span, a('https://example.test/in', '_blank'), body, windowish], {}, true],
  ['no target, no key held', [a('https://example.test/')], {}, false],
  ['target _self', [a('https://example.test/', '_self')], {}, false],
  ['target _blank with Command (meta)', [a('https://example.test/', '_blank')], { metaKey: true }, false],
  ['target _blank with Option (alt)', [a('https://example.test/', '_blank')], { altKey: true }, false],
  ['Ctrl with meta', [a('https://example.test/')], { ctrlKey: true, metaKey: true }, false],
  ['middle button', [a('https://example.test/', '_blank')], { button: 1 }, false],
  ['secondary button', [a('https://example.test/', '_blank')], { button: 2 }, false],
  ['already cancelled by the page', [a('https://example.test/', '_blank')], { cancelled: true }, false],
  ['scheme ftp', [a('ftp://example.test/f', '_blank')], {}, false],
  ['scheme file', [a('file:///etc/passwd', '_blank')], {}, false],
  ['scheme javascript', [a('javascript:alert(1)', '_blank')], {}, false],
  ['asset scheme of the shell', [a('webshell://localhost/index.html', '_blank')], {}, false],
  ['link without an address', [a('', '_blank')], {}, false],
  ['the first link has no address, an outer one does', [a(''), a('https://example.test/', '_blank')], {}, false],
  ['no link on the path', [span, body, windowish], {}, false],
  ['SVG link (animated href)', [{ nodeName: 'a', href: { baseVal: 'https://example.test/' }, target: { baseVal: '_blank' } }], {}, false],
];

test('link clicks: handed to the system opener exactly in the cases it should', async (t) => {
  for (const [name, path, fields, opened] of CLICKS) {
    await t.test(name, async () => {
      const p = makePage({ init: ['opener_init'], scripts: [] });
      const event = new Event('click', { cancelable: true, bubbles: true });
      const { cancelled, ...rest } = fields;
      Object.assign(event, { button: 0, ctrlKey: false, shiftKey: false, metaKey: false, altKey: false }, rest);
      event.composedPath = () => path;
      if (cancelled) event.preventDefault();
      p.page.dispatchEvent(event);
      await settle();
      const link = path.find((n) => n.nodeName === 'A');
      assert.deepEqual(p.calls(), opened ? [['plugin:opener|open_url', { url: link.href }]] : []);
      assert.equal(event.defaultPrevented, opened || !!cancelled);
    });
  }
});

test('link clicks: a refused open is not left unhandled', async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    const p = makePage({ init: ['opener_init'], scripts: [], native: (msg) => ({ id: msg.id, ok: false, error: 'Not allowed to open url x' }) });
    const event = new Event('click', { cancelable: true });
    Object.assign(event, { button: 0, ctrlKey: true });
    event.composedPath = () => [a('https://example.test/')];
    p.page.dispatchEvent(event);
    await settle();
    await settle();
    assert.equal(event.defaultPrevented, true);
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
  assert.deepEqual(unhandled, []);
});
