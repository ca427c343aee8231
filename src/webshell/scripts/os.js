// Page API: operating-system facts. The fixed ones are already in the page; two need a call.
(function () {
  'use strict';
  const api = window.__WEBSHELL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'os')) return;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);
  const fact = (name) => (window.__WEBSHELL_OS__ || {})[name];

  const os = {
    arch: () => fact('arch'),
    eol: () => fact('eol'),
    exeExtension: () => fact('exe_extension'),
    family: () => fact('family'),
    platform: () => fact('platform'),
    type: () => fact('os_type'),
    version: () => fact('version'),
    hostname: () => invoke('plugin:os|hostname', {}),
    locale: () => invoke('plugin:os|locale', {}),
  };

  Object.defineProperty(api, 'os', { value: Object.freeze(os), enumerable: true });
})();
