import { configHost, configPath } from './settings.js'

/** A fresh `t` on every start keeps caches from answering for the host. */
export function configAddress(now = Date.now()) {
  return `${configHost}${configPath}?t=${now}`
}

/**
 * The object between the body's first "{" and its last "}", or null when the
 * body holds no such stretch. Throws when the stretch is not JSON.
 */
export function extractConfig(text) {
  const start = text.indexOf('{')
  const end = text.lastIndexOf('}')
  if (start < 0 || end < start) return null
  return JSON.parse(text.slice(start, end + 1))
}

/** The configured value, or the current one when the key is missing or falsy. */
export function pick(config, key, current) {
  const value = config[key]
  return value ? value : current
}
