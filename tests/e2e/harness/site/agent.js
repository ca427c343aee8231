// A remote-controlled page: it takes steps from /next on its own server and reports each result to
// /report, so a test can make calls through the bridge from exactly this page and origin. Scripts
// run with `W` (the page API), `IPC` (the page-side bridge) and `got`, where listeners and menu
// handlers keep what they received for later steps to read.
(function () {
  'use strict';
  const params = new URLSearchParams(location.search);
  const tag = params.get('tag') || '';
  const framed = window.top !== window;
  const ipc = window.__WEBSHELL_IPC__;
  let label = '';
  try {
    label = ipc.metadata.currentWindow.label;
  } catch (_) {
    // no bridge in this page
  }
  const who = framed ? 'frame' : label;
  window.got = [];

  document.getElementById('where').textContent = `${who || '(no bridge)'} ${location.origin}${tag ? ' ' + tag : ''}`;

  const report = (data) =>
    fetch('/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(Object.assign({ href: location.href, origin: location.origin, who, tag }, data)),
    }).catch(() => {});

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const timeout = (ms) => sleep(ms).then(() => ({ timeout: true }));
  // Bridge errors are strings; a script's own errors give their message.
  const errorText = (e) => (typeof e === 'string' ? e : String(e && e.message ? e.message : e));

  async function invoke(step) {
    if (!window.__WEBSHELL_IPC__) return { error: 'no bridge in this page', nobridge: true };
    const call = window.__WEBSHELL_IPC__.invoke(step.cmd, step.args || {}).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error: typeof error === 'string' ? error : String(error) }),
    );
    return Promise.race([call, timeout(step.timeout_ms || 10000)]);
  }

  // The page-world end of the bridge is a DOM event; this sends one by hand, as any script in a
  // frame could, and waits for a reply event.
  function raw(step) {
    const id = 900000 + Math.floor(Math.random() * 90000);
    return new Promise((resolve) => {
      const done = (result) => {
        document.removeEventListener('webshell:ipc-reply', onReply);
        resolve(result);
      };
      const onReply = (event) => {
        let reply;
        try {
          reply = JSON.parse(event.detail);
        } catch (_) {
          return;
        }
        if (reply && reply.id === id) done({ answered: true, reply });
      };
      document.addEventListener('webshell:ipc-reply', onReply);
      setTimeout(() => done({ timeout: true }), step.timeout_ms || 3000);
      document.dispatchEvent(
        new CustomEvent('webshell:ipc', { detail: JSON.stringify({ id, cmd: step.cmd, payload: step.args || {} }) }),
      );
    });
  }

  async function evaluate(step) {
    const body = new Function('W', 'IPC', 'got', `return (async () => { ${step.code} })()`);
    try {
      return { ok: true, value: await body(window.__WEBSHELL__, ipc, window.got) };
    } catch (e) {
      return { ok: false, error: errorText(e), threw: true };
    }
  }

  async function run(step) {
    switch (step.op) {
      case 'invoke':
        return invoke(step);
      case 'raw':
        return raw(step);
      case 'eval':
        return evaluate(step);
      case 'navigate':
        setTimeout(() => {
          location.href = step.url;
        }, 50);
        return { ok: true };
      default:
        return { error: 'unknown step ' + step.op };
    }
  }

  async function loop() {
    for (;;) {
      let step = null;
      try {
        const res = await fetch(`/next?who=${encodeURIComponent(who)}&tag=${encodeURIComponent(tag)}`, {
          cache: 'no-store',
        });
        if (res.status === 200) step = await res.json();
      } catch (_) {
        // the server may be gone at the end of a test
      }
      if (!step) {
        await sleep(100);
        continue;
      }
      let result;
      try {
        result = await run(step);
      } catch (err) {
        result = { ok: false, error: String(err), threw: true };
      }
      await report(Object.assign({ event: 'result', id: step.id }, result));
      // The next page in this window takes the steps from here on.
      if (step.op === 'navigate') return;
    }
  }

  let parentDocument;
  try {
    parentDocument = typeof window.parent.document;
  } catch (err) {
    parentDocument = 'blocked: ' + err.name;
  }
  report({
    event: 'hello',
    bridge: typeof ipc,
    api: typeof window.__WEBSHELL__,
    handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.webshell),
    framed,
    parentDocument: framed ? parentDocument : null,
  }).then(loop);
})();
