// Renders the built launcher in Debian's Chromium and writes a PNG per state.
// The page is served on loopback with the shell's security policy, under a
// stand-in for the shell's page bridge. Exit 77: no Chromium here (skipped).
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { extname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium'
const SKIP = 77
const here = fileURLToPath(new URL('.', import.meta.url))
const dist = resolve(process.env.ORLIVO_DIST_DIR || join(here, '../../dist'))
const outDir = resolve(process.env.ARTIFACT_DIR || '/tmp/ui-shots')
const configHost = process.env.ORLIVO_CONFIG_HOST || 'https://localhost:47443'

if (!existsSync(CHROMIUM)) {
  console.log(`screenshots skipped: ${CHROMIUM} is not installed (apt-get install -y chromium)`)
  process.exit(SKIP)
}
if (!existsSync(join(dist, 'index.html'))) {
  console.error(`no built page in ${dist}: run the ui build first`)
  process.exit(1)
}

const { chromium } = await import('playwright-core')

// The policy the shell sends with the page: scripts only from the page's
// origin or with the bundle's digest, so an inline script would not run.
const bundle = readdirSync(join(dist, 'assets')).find((f) => /^index-.*\.js$/.test(f))
const digest = createHash('sha256').update(readFileSync(join(dist, 'assets', bundle))).digest('base64')
const policy = `http://** https://**; script-src 'self' 'sha256-${digest}'`

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' }
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
  let file = join(dist, path === '/' ? 'index.html' : path)
  if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, 'index.html')
  const headers = { 'content-type': types[extname(file)] || 'application/octet-stream' }
  if (file.endsWith('.html')) headers['content-security-policy'] = policy
  res.writeHead(200, headers)
  res.end(readFileSync(file))
})
await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
const origin = `http://127.0.0.1:${server.address().port}`

const longNotes = Array.from({ length: 14 }, (_, i) =>
  `${i + 1}. 优化会话列表加载速度，修复若干已知问题 <b>不是标记</b>`).join('\n')

// Runs in the page before its scripts: the stand-in for the shell's bridge.
function fakeShell(scenario) {
  let channels = 0
  class Channel {
    constructor() { this.id = ++channels; this.onmessage = null }
    toJSON() { return `__CHANNEL__:${this.id}` }
  }
  const update = scenario.update && {
    rid: 1, currentVersion: '2.0.2', version: '2.1.0', date: '2024-03-01T08:30:00Z',
    body: scenario.update.body, rawJson: { force: scenario.update.force === true },
  }
  const answers = {
    'plugin:updater|check': () => update || null,
    'plugin:updater|download_and_install': ({ onEvent }) => {
      onEvent.onmessage({ event: 'Started', data: { contentLength: 1000 } })
      onEvent.onmessage({ event: 'Progress', data: { chunkLength: 420 } })
      return new Promise(() => {})
    },
  }
  window.__shellCalls = []
  window.__WEBSHELL_IPC__ = {
    Channel,
    metadata: { currentWindow: { label: 'main' } },
    invoke: async (cmd, args = {}) => {
      window.__shellCalls.push(cmd)
      return answers[cmd] ? answers[cmd](args) : null
    },
  }
  window.__WEBSHELL_OS__ = { os_type: 'linux', eol: '\n', platform: 'linux', family: 'unix', version: '12', arch: 'x86_64', exe_extension: '' }
}

const shots = [
  { name: 'loading', config: 'hang', expect: '.loading' },
  { name: 'ready', config: '{"manage_url":"https://manage.example"}', expect: '.btn-primary' },
  { name: 'update-card', update: { body: longNotes }, expect: '.btn-cancel' },
  { name: 'update-card-mandatory', update: { body: '修复若干问题', force: true }, expect: '.btn-confirm', absent: '.btn-cancel' },
  { name: 'progress-card', update: { body: '修复若干问题' }, click: '.btn-confirm', expect: '.progress-card' },
]

mkdirSync(outDir, { recursive: true })
const profile = mkdtempSync(join(tmpdir(), 'ui-shots-'))
const problems = []
let context
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 900, height: 600 },
    deviceScaleFactor: 1,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  })
  for (const shot of shots) {
    const page = await context.newPage()
    const errors = []
    page.on('pageerror', (e) => errors.push(String(e)))
    page.on('console', (m) => {
      // The shell's policy text starts with a pseudo-directive that the browser names and ignores.
      if (m.type() === 'error' && !m.text().includes("directive name 'http://**'")) errors.push(m.text())
    })
    await page.addInitScript(fakeShell, { update: shot.update })
    // Nothing leaves the machine: the configuration host is answered here.
    await page.route(`${configHost}/**`, (route) => {
      if (shot.config === 'hang') return
      route.fulfill({ status: 200, body: shot.config || '{}', headers: { 'access-control-allow-origin': '*' } })
    })
    await page.goto(`${origin}/`)
    if (shot.click) await page.click(shot.click)
    await page.waitForSelector(shot.expect, { state: 'visible', timeout: 5000 })
    if (shot.absent && (await page.$(shot.absent))) problems.push(`${shot.name}: ${shot.absent} is shown`)
    await page.waitForTimeout(700) // the overlay's fade and a few background frames
    if (shot.name === 'update-card') {
      const box = await page.$eval('.log-content', (el) => ({ scroll: el.scrollHeight, client: el.clientHeight }))
      if (!(box.client <= 120 && box.scroll > box.client)) problems.push(`update-card: notes box does not scroll (${JSON.stringify(box)})`)
    }
    const fits = await page.evaluate(() => document.documentElement.scrollHeight <= window.innerHeight)
    if (!fits) problems.push(`${shot.name}: the page is taller than the window`)
    for (const e of errors) problems.push(`${shot.name}: console: ${e}`)
    await page.screenshot({ path: join(outDir, `${shot.name}.png`) })
    console.log(`wrote ${join(outDir, `${shot.name}.png`)}`)
    await page.close()
  }
} finally {
  await context?.close()
  server.close()
  rmSync(profile, { recursive: true, force: true })
}

if (problems.length) {
  for (const p of problems) console.error(p)
  process.exit(1)
}
console.log(`${shots.length} screenshots in ${outDir}`)
