// Page world: alert and confirm become the shell's native dialogs. Neither blocks the page:
// alert returns at once, confirm returns a promise of the choice.
(function () {
  'use strict';
  const ipc = window.__WEBSHELL_IPC__;
  if (!ipc) return;
  const text = (args) => (args.length === 0 ? '' : String(args[0]));

  window.alert = function alert(...args) {
    ipc.invoke('plugin:dialog|message', { message: text(args) }).catch((err) => console.error(err));
  };
  window.confirm = function confirm(...args) {
    return ipc.invoke('plugin:dialog|confirm', { message: text(args) });
  };
})();
