// Isolated world, top frame only: carries page calls to the shell and its answers back.
// The key and the message handler live only in this world; the page sees DOM events alone.
(function () {
  'use strict';
  const key = "__WEBSHELL_BRIDGE_KEY__";
  const doc = document;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.webshell;

  const send = (type, detail) => doc.dispatchEvent(new CustomEvent(type, { detail }));

  const errorText = (err) =>
    err && typeof err === 'object' && typeof err.message === 'string' ? err.message : String(err);

  doc.addEventListener('webshell:ipc', (event) => {
    if (typeof event.detail !== 'string') return;
    let req;
    try {
      req = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!req || typeof req !== 'object' || !Number.isSafeInteger(req.id) || typeof req.cmd !== 'string') return;

    const msg = { key, id: req.id, cmd: req.cmd };
    if (typeof req.bytes === 'string') msg.bytes = req.bytes;
    else msg.payload = req.payload === undefined ? {} : req.payload;
    msg.href = location.href;

    const failed = (err) => send('webshell:ipc-reply', JSON.stringify({ id: req.id, ok: false, error: errorText(err) }));
    let answer;
    try {
      answer = handler.postMessage(JSON.stringify(msg));
    } catch (err) {
      failed(err);
      return;
    }
    Promise.resolve(answer).then((reply) => {
      // The handler may hand back the parsed value rather than the text.
      const text = typeof reply === 'string' ? reply : JSON.stringify(reply);
      if (typeof text !== 'string') return;
      try {
        const parsed = JSON.parse(text);
        if (parsed && parsed.drop === true) return;
      } catch (_) {
        // not ours to judge: the page ignores what it cannot read
      }
      send('webshell:ipc-reply', text);
    }, failed);
  });

  // In windows whose downloads the shell decides, a link that asks to download a web address goes
  // to the shell before the web view sends any request for it. The page's own handlers run first.
  if ("__WEBSHELL_DOWNLOADS__" === 'shell' && handler) {
    window.addEventListener('click', (event) => {
      if (event.defaultPrevented) return;
      const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
      const link = path.find((n) => n && n.nodeName === 'A');
      if (!link || !link.hasAttribute('download') || !link.href) return;
      let url;
      try {
        url = new URL(link.href, location.href);
      } catch (_) {
        return;
      }
      if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
      event.preventDefault();
      const msg = { key, id: 0, cmd: '__webshell_download__', payload: { url: url.href }, href: location.href };
      try {
        Promise.resolve(handler.postMessage(JSON.stringify(msg))).catch(() => {});
      } catch (_) {
        // nothing to report to the page: the download simply does not start
      }
    });
  }

  Object.defineProperty(window, '__webshellRelayPush', {
    value: (json) => send('webshell:ipc-push', json),
  });
})();
