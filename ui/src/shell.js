// Page side of the shell's services, on top of the bridge the shell injects
// into every page before the page's own scripts run.

function bridge() {
  const ipc = window.__WEBSHELL_IPC__
  if (!ipc) throw new Error('shell bridge missing')
  return ipc
}

export function invoke(cmd, args) {
  // Calls without arguments go out without an object of ours.
  return args === undefined ? bridge().invoke(cmd) : bridge().invoke(cmd, args)
}

export function currentWindowLabel() {
  return bridge().metadata.currentWindow.label
}

/** The operating-system type the shell reports, or undefined when it cannot be read. */
export function osType() {
  try {
    return window.__WEBSHELL_OS__?.os_type
  } catch {
    return undefined
  }
}

export function openWindow(label, url, title) {
  return invoke('open_window', { label, url, title })
}

export function openDefaultBrowser(url) {
  return invoke('open_default_brower', { url })
}

export function closeWindow(label) {
  return invoke('plugin:window|close', { label })
}

export function message(text, { title, kind }) {
  return invoke('plugin:dialog|message', { message: text, title, kind })
}

export function restart() {
  return invoke('plugin:process|restart')
}

/**
 * A found update. The resource id stays private so that only this handle can
 * install it; a reactive proxy of the handle cannot reach it (use toRaw).
 */
export class Update {
  #rid

  constructor({ rid, currentVersion, version, date, body, rawJson }) {
    this.#rid = rid
    this.currentVersion = currentVersion
    this.version = version
    this.date = date
    this.body = body
    this.rawJson = rawJson
  }

  /** onEvent gets {event, data} for Started, Progress and Finished. */
  downloadAndInstall(onEvent) {
    const channel = new (bridge().Channel)()
    channel.onmessage = (msg) => onEvent?.(msg)
    return invoke('plugin:updater|download_and_install', { rid: this.#rid, onEvent: channel })
  }
}

/** Resolves to an Update, or null when the updater offers none. */
export async function checkUpdate({ headers }) {
  const found = await invoke('plugin:updater|check', { headers })
  return found ? new Update(found) : null
}
