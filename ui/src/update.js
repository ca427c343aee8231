export const macOSMessage = 'macOS 暂不支持在线更新，请前往官网下载安装最新版本。'
export const fallbackNotes = '优化系统性能，提升用户体验。'

// Names in lower case, sorted: the updater takes them as given.
export const checkHeaders = [
  ['cache-control', 'no-cache'],
  ['expires', '0'],
  ['pragma', 'no-cache'],
]

/** Only the manifest's own top-level booleans make an update mandatory. */
export function isMandatory(rawJson) {
  const manifest = rawJson ?? {}
  return manifest.force === true || manifest.mandatory === true
}

export function infoOf(update) {
  return {
    version: update.version,
    body: update.body || fallbackNotes,
    date: update.date || '',
  }
}

/** Whole percent; held at 100 when the server sends more than it announced. */
export function percent(received, total) {
  if (!(total > 0)) return 0
  return Math.min(100, Math.floor((received * 100) / total))
}

const pad = (n) => String(n).padStart(2, '0')

/** The instant in local time, e.g. "2024-05-01 08:03:09". */
export function formatDate(text) {
  if (!text) return ''
  const d = new Date(text)
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
  )
}
