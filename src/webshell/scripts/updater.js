// Page API: update check, download and installation.
(function () {
  'use strict';
  const api = window.__WEBSHELL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'updater')) return;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);
  const Channel = api.core.Channel;

  // Headers go to the shell as [name, value] pairs, whatever form the page gives them in.
  function headerPairs(headers) {
    if (Array.isArray(headers)) return headers.map(([name, value]) => [String(name), String(value)]);
    if (typeof headers.entries === 'function' && typeof headers.get === 'function') return Array.from(headers.entries());
    return Object.entries(headers).map(([name, value]) => [name, String(value)]);
  }

  function requestArgs(options, extra) {
    const args = Object.assign({}, extra);
    if (options && options.headers !== undefined) args.headers = headerPairs(options.headers);
    if (options && options.timeout !== undefined) args.timeout = options.timeout;
    return args;
  }

  function eventChannel(onEvent) {
    const channel = new Channel();
    if (typeof onEvent === 'function') channel.onmessage = onEvent;
    return channel;
  }

  const closeQuietly = (rid) => invoke('plugin:resources|close', { rid }).catch(() => {});

  class Update {
    // Resource ids stay private: only the shell's answers set them.
    #rid;
    #bytesRid = null;
    constructor(metadata) {
      this.#rid = metadata.rid;
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
    }
    async download(onEvent, options) {
      const rid = await invoke('plugin:updater|download', requestArgs(options, { rid: this.#rid, onEvent: eventChannel(onEvent) }));
      // Only the latest download can be installed; the older bytes are dead weight.
      if (this.#bytesRid !== null) closeQuietly(this.#bytesRid);
      this.#bytesRid = rid;
    }
    async install() {
      if (this.#bytesRid === null) throw 'the update has not been downloaded';
      await invoke('plugin:updater|install', { updateRid: this.#rid, bytesRid: this.#bytesRid });
    }
    async downloadAndInstall(onEvent, options) {
      await invoke('plugin:updater|download_and_install', requestArgs(options, { rid: this.#rid, onEvent: eventChannel(onEvent) }));
    }
    async close() {
      if (this.#bytesRid !== null) {
        const bytes = this.#bytesRid;
        this.#bytesRid = null;
        await closeQuietly(bytes);
      }
      await invoke('plugin:resources|close', { rid: this.#rid });
    }
  }

  async function check(options) {
    const args = requestArgs(options, {});
    if (options) {
      for (const key of ['proxy', 'target', 'allowDowngrades']) if (options[key] !== undefined) args[key] = options[key];
    }
    const found = await invoke('plugin:updater|check', args);
    return found ? new Update(found) : null;
  }

  Object.defineProperty(api, 'updater', { value: Object.freeze({ check, Update }), enumerable: true });
})();
