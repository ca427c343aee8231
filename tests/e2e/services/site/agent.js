// A page the test drives: it takes scripts from /next on its own server, runs them with the page
// API at hand and POSTs each result to /report. What listeners and menu handlers receive is kept
// in `window.got` for later steps to read.
(function () {
  'use strict';
  const tag = new URLSearchParams(location.search).get('tag') || '';
  const ipc = window.__WEBSHELL_IPC__;
  let label = '';
  try {
    label = ipc.metadata.currentWindow.label;
  } catch (_) {
    // no bridge in this page
  }
  document.getElementById('where').textContent = `${label || '(no bridge)'} ${tag}`;
  window.got = [];

  const report = (data) =>
    fetch('/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(Object.assign({ who: label, tag, origin: location.origin }, data)),
    }).catch(() => {});
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const errorText = (e) => (typeof e === 'string' ? e : String(e && e.message ? e.message : e));

  async function run(step) {
    const body = new Function('W', 'IPC', 'got', `return (async () => { ${step.code} })()`);
    try {
      return { ok: true, value: await body(window.__WEBSHELL__, ipc, window.got) };
    } catch (e) {
      return { ok: false, error: errorText(e) };
    }
  }

  async function loop() {
    for (;;) {
      let step = null;
      try {
        const res = await fetch(`/next?who=${encodeURIComponent(label)}&tag=${encodeURIComponent(tag)}`, { cache: 'no-store' });
        if (res.status === 200) step = await res.json();
      } catch (_) {
        // the server goes away at the end of a test
      }
      if (!step) {
        await sleep(100);
        continue;
      }
      report(Object.assign({ event: 'result', id: step.id }, await run(step)));
    }
  }

  report({ event: 'hello', bridge: typeof ipc, api: typeof window.__WEBSHELL__ });
  loop();
})();
