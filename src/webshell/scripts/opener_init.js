// Page world: links meant for a new window, or clicked with Ctrl/Shift, go to the system's default
// handler instead of the web view. Listens last (window, bubbling) so page handlers can cancel first.
(function () {
  'use strict';
  const ipc = window.__WEBSHELL_IPC__;
  if (!ipc) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (const node of path) {
      if (node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    // SVG links carry an animated value, not a string: those stay with the web view.
    if (!link || typeof link.href !== 'string' || link.href === '') return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let scheme;
    try {
      scheme = new URL(link.href).protocol;
    } catch (_) {
      return;
    }
    if (!schemes.includes(scheme)) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url: link.href }).catch((err) => console.error(err));
  });
})();
