// Page API: native message, question and file dialogs.
(function () {
  'use strict';
  const api = window.__WEBSHELL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'dialog')) return;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);

  // A string in place of the options is the title.
  const boxArgs = (message, options) => {
    const opts = typeof options === 'string' ? { title: options } : options || {};
    return Object.assign({}, opts, { message: String(message) });
  };

  const dialog = {
    message: (message, options) => invoke('plugin:dialog|message', boxArgs(message, options)),
    ask: (message, options) => invoke('plugin:dialog|ask', boxArgs(message, options)),
    confirm: (message, options) => invoke('plugin:dialog|confirm', boxArgs(message, options)),
    open: (options = {}) => invoke('plugin:dialog|open', Object.assign({}, options)),
    save: (options = {}) => invoke('plugin:dialog|save', Object.assign({}, options)),
  };

  Object.defineProperty(api, 'dialog', { value: Object.freeze(dialog), enumerable: true });
})();
