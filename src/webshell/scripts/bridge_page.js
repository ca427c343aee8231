// Page world: the page's end of the bridge. Calls go out as DOM events to the relay in the isolated
// world; answers and pushed messages come back the same way.
(function () {
  'use strict';
  if (window.__WEBSHELL_IPC__) return;

  // Taken now, before any page script can replace them.
  const doc = document;
  const dispatch = doc.dispatchEvent.bind(doc);
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toBase64 = btoa;

  const freezeDeep = (value) => {
    if (value && typeof value === 'object') {
      Object.values(value).forEach(freezeDeep);
      Object.freeze(value);
    }
    return value;
  };
  const metadata = freezeDeep(__WEBSHELL_METADATA__);

  let nextCall = 1;
  let nextCallback = 1;
  const pending = new Map();
  const callbacks = new Map();

  const readJson = (detail) => {
    if (typeof detail !== 'string') return null;
    try {
      const value = parse(detail);
      return value && typeof value === 'object' ? value : null;
    } catch (_) {
      return null;
    }
  };

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  function base64(v) {
    const bytes = v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return toBase64(text);
  }

  function invoke(cmd, args = {}, options) {
    void options; // headers and the like have no meaning on this bridge
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      let detail;
      try {
        detail = stringify(isBytes(args) ? { id, cmd, bytes: base64(args) } : { id, cmd, payload: args });
      } catch (err) {
        reject(String(err));
        return;
      }
      pending.set(id, { resolve, reject });
      dispatch(new Custom('webshell:ipc', { detail }));
    });
  }

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  class Channel {
    #handler = null;
    #queue = [];
    constructor() {
      this.id = transformCallback((message) => {
        // Messages that arrive before a handler is set wait for it, in order.
        if (this.#handler) this.#handler(message);
        else this.#queue.push(message);
      });
    }
    set onmessage(fn) {
      this.#handler = typeof fn === 'function' ? fn : null;
      while (this.#handler && this.#queue.length) this.#handler(this.#queue.shift());
    }
    get onmessage() {
      return this.#handler;
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  doc.addEventListener('webshell:ipc-reply', (event) => {
    const reply = readJson(event.detail);
    if (!reply) return;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok === true) call.resolve(reply.value === undefined ? null : reply.value);
    else call.reject(typeof reply.error === 'string' ? reply.error : stringify(reply.error === undefined ? null : reply.error));
  });

  doc.addEventListener('webshell:ipc-push', (event) => {
    const msg = readJson(event.detail);
    if (!msg) return;
    const entry = callbacks.get(msg.callback);
    if (!entry) return;
    if (entry.once) callbacks.delete(msg.callback);
    try {
      entry.fn(msg.payload === undefined ? null : msg.payload);
    } catch (err) {
      console.error(err);
    }
  });

  Object.defineProperty(window, '__WEBSHELL_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, Channel, metadata }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
