// Served from the embedded assets under their policy: reports what ran and what the server sent.
const report = { bundleRan: true }
// An inline script of the built document carries its digest in the policy; one added later has none.
report.builtInlineRan = window.builtInlineRan === true
const added = document.createElement('script')
added.textContent = 'window.addedInlineRan = true'
document.body.appendChild(added)
report.addedInlineRan = window.addedInlineRan === true
try {
  // eslint-disable-next-line no-eval
  eval('1')
  report.evalBlocked = false
} catch (_) {
  report.evalBlocked = true
}
const page = await fetch('/')
report.pageType = page.headers.get('content-type')
report.pagePolicy = page.headers.get('content-security-policy')
const sheet = await fetch('/assets/probe.css')
report.sheetType = sheet.headers.get('content-type')
report.sheetPolicy = sheet.headers.get('content-security-policy')
const api = window.__WEBSHELL__
report.namespaces = api ? Object.keys(api).sort() : null
if (api) {
  const before = api.dialog
  try {
    api.dialog = { replaced: true }
  } catch (_) {
    // a read-only property in a module (strict code) throws; either way it must stay
  }
  report.pluginNamespaceKept = api.dialog === before
}
await fetch('https://localhost:47443/report', { method: 'POST', body: JSON.stringify(report) })
