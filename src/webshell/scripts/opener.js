// Page API: hand addresses and paths to the system's default handler.
(function () {
  'use strict';
  const api = window.__WEBSHELL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'opener')) return;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);

  const opener = {
    openUrl: (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith }),
    openPath: (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
    revealItemInDir: (paths) => invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] }),
  };

  Object.defineProperty(api, 'opener', { value: Object.freeze(opener), enumerable: true });
})();
