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
    // The engine's own serialiser recurses; the shell refuses deeper payloads anyway, with this text.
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
      // its own. The page may revoke its address right after the click, so the relay reads the
      // content now and hands over an address of its own.
      event.preventDefault();
      const name = link.getAttribute('download') || '';
      fetch(url.href)
        .then((res) => res.blob())
        .then((blob) => {
          const own = URL.createObjectURL(blob);
          post({ url: own, name });
          setTimeout(() => URL.revokeObjectURL(own), 120000);
        })
        .catch(() => {});
    });
  }

  Object.defineProperty(window, '__webshellRelayPush', {
    value: (json) => send('webshell:ipc-push', json),
  });
})();
