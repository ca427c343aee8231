// Page API: ending and restarting the application.
(function () {
  'use strict';
  const api = window.__WEBSHELL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'process')) return;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);

  const process = {
    exit: (code = 0) => invoke('plugin:process|exit', { code }),
    relaunch: () => invoke('plugin:process|restart', {}),
  };

  Object.defineProperty(api, 'process', { value: Object.freeze(process), enumerable: true });
})();
