import { vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import App from '../src/App.vue'

/** A promise with its settle functions exposed, to hold a call open. */
export function deferred() {
  let resolve, reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/**
 * Installs a stand-in for the shell's page bridge. Handlers answer per call
 * key; a thrown string becomes the rejection text, as from the real bridge.
 */
export function installBridge({ os = 'linux', label = 'main', handlers = {} } = {}) {
  // os null: the shell put no operating-system facts into the page.
  const calls = []
  let channels = 0
  class Channel {
    constructor() {
      this.id = ++channels
      this.onmessage = null
    }
    toJSON() {
      return `__CHANNEL__:${this.id}`
    }
  }
  const defaults = {
    open_window: (args) => {
      for (const key of ['label', 'url', 'title']) {
        if (typeof args[key] !== 'string') {
          throw `invalid args \`${key}\` for command \`open_window\`: invalid type, expected a string`
        }
      }
      return null
    },
    open_default_brower: () => null,
    'plugin:window|close': () => null,
    'plugin:dialog|message': () => null,
    'plugin:updater|check': () => null,
    'plugin:updater|download_and_install': () => null,
    'plugin:process|restart': () => null,
  }
  const invoke = vi.fn(async (cmd, args = {}) => {
    calls.push([cmd, args])
    const handler = handlers[cmd] ?? defaults[cmd]
    if (!handler) throw `Command ${cmd} not found`
    return handler(args)
  })
  window.__WEBSHELL_IPC__ = { invoke, Channel, metadata: { currentWindow: { label } } }
  if (os === null) delete window.__WEBSHELL_OS__
  else window.__WEBSHELL_OS__ = { os_type: os, eol: '\n', platform: os, family: 'unix', version: '1', arch: 'x86_64', exe_extension: '' }
  return {
    invoke,
    calls,
    argsOf: (cmd) => calls.filter(([c]) => c === cmd).map(([, a]) => a),
  }
}

/** fetch answering every request with this status and body (or a promise of one). */
export function stubFetch(answer = { status: 404, body: '' }) {
  const fetch = vi.fn(async () => {
    const { status, body } = await answer
    return { ok: status >= 200 && status < 300, status, text: async () => body }
  })
  vi.stubGlobal('fetch', fetch)
  return fetch
}

export function quietConsole() {
  return {
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
  }
}

/** Mounts App and lets its start-up settle. errorHandler receives handler failures. */
export async function mountApp() {
  const errorHandler = vi.fn()
  const wrapper = mount(App, { global: { config: { errorHandler } } })
  await flushPromises()
  return { wrapper, errorHandler }
}
