// Isolated world, top frame only: carries page calls to the shell and its answers back.
// The key and the message handler live only in this world; the page sees DOM events alone.
(function () {
  'use strict';
  const key = "__WEBSHELL_BRIDGE_KEY__";
  const doc = document;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.webshell;

  const send = (type, detail) => doc.dispatchEvent(new CustomEvent(type, { detail }));

  const maxDepth = 512;
  // Nesting depth of a parsed JSON value, without recursion (a page may send any depth).
  const depth = (value) => {
    let deepest = 0;
    const todo = [[value, 1]];
    while (todo.length) {
      const [v, d] = todo.pop();
      if (!v || typeof v !== 'object') continue;
      if (d > deepest) deepest = d;
      if (deepest > maxDepth) break;
      for (const k in v) todo.push([v[k], d + 1]);
    }
    return deepest;
  };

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
    // The engine's serialiser recurses; the shell refuses deeper payloads anyway, with this text.
    if (depth(msg.payload) > maxDepth) {
      failed(`invalid bridge message: payload nested deeper than ${maxDepth} levels`);
      return;
    }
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

  // The content behind a blob address as a data address, read synchronously (before a page that
  // revokes its address right after the click can do so).
  const readNow = (href) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', href, false);
    xhr.overrideMimeType('text/plain; charset=x-user-defined');
    xhr.send();
    if (xhr.status !== 200) throw new Error('not readable');
    const text = xhr.responseText;
    let binary = '';
    for (let i = 0; i < text.length; i += 0x8000) {
      const chunk = [];
      for (let k = i; k < Math.min(text.length, i + 0x8000); k++) chunk.push(text.charCodeAt(k) & 0xff);
      binary += String.fromCharCode.apply(null, chunk);
    }
    const type = (xhr.getResponseHeader('Content-Type') || 'application/octet-stream').replace(/[,;\s].*$/, '');
    return 'data:' + type + ';base64,' + btoa(binary);
  };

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
      const post = (payload) => {
        const msg = { key, id: 0, cmd: '__webshell_download__', own: true, payload, href: location.href };
        try {
          Promise.resolve(handler.postMessage(JSON.stringify(msg))).catch(() => {});
        } catch (_) {
          // nothing to report to the page: the download simply does not start
        }
      };
      if (url.protocol === 'http:' || url.protocol === 'https:') {
        event.preventDefault();
        post({ url: url.href });
        return;
      }
      if (url.protocol !== 'blob:' && url.protocol !== 'data:') return;
      // Links clicked one after the other in one task would each cancel the previous one's
      // navigation, and only the last file would be saved: each goes to the shell as a download of
      // its own. A blob address goes as the data it holds: the page may revoke it at once, and the
      // shell's request could overtake its registration.
      let address = url.href;
      if (url.protocol === 'blob:') {
        try {
          address = readNow(url.href);
        } catch (_) {
          return; // left to the web view
        }
      }
      event.preventDefault();
      post({ url: address, name: link.getAttribute('download') || '' });
    });
  }

  Object.defineProperty(window, '__webshellRelayPush', {
    value: (json) => send('webshell:ipc-push', json),
  });
})();
