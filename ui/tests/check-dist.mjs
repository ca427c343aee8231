// Checks the built page as the shell will embed and serve it: five files,
// no inline script or style (the policy admits only the bundle), the logo
// emitted as a file rather than inlined.
import { existsSync, readFileSync, readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = fileURLToPath(new URL('.', import.meta.url))
const dist = resolve(process.env.ORLIVO_DIST_DIR || join(here, '../../dist'))
const failures = []
const check = (ok, what) => { if (!ok) failures.push(what) }

const assets = existsSync(join(dist, 'assets')) ? readdirSync(join(dist, 'assets')).sort() : []
const js = assets.filter((f) => /^index-[\w-]+\.js$/.test(f))
const css = assets.filter((f) => /^index-[\w-]+\.css$/.test(f))
const png = assets.filter((f) => /^icon-128-[\w-]+\.png$/.test(f))
check(js.length === 1 && css.length === 1 && png.length === 1 && assets.length === 3,
  `assets/ holds one bundle, one style sheet and the logo: ${assets.join(', ')}`)
check(existsSync(join(dist, 'vite.svg')), 'vite.svg at the root')
check(readdirSync(dist).sort().join(',') === 'assets,index.html,vite.svg', `nothing else at the root: ${readdirSync(dist)}`)

const html = existsSync(join(dist, 'index.html')) ? readFileSync(join(dist, 'index.html'), 'utf8') : ''
const has = (re, what) => check(re.test(html), what)
has(/<html lang="en">/, 'lang "en"')
has(/<meta charset="UTF-8"\s*\/?>/i, 'charset')
has(/<link rel="icon" type="image\/svg\+xml" href="\/vite.svg"\s*\/?>/, 'favicon link')
has(/<meta name="viewport" content="width=device-width, initial-scale=1.0"\s*\/?>/, 'viewport')
has(/<title>temp-app<\/title>/, 'title')
has(new RegExp(`<script type="module" crossorigin src="/assets/${js[0]}"></script>`), 'module script with crossorigin')
has(new RegExp(`<link rel="stylesheet" crossorigin href="/assets/${css[0]}">`), 'style sheet with crossorigin')
has(/<body>\s*<div id="app"><\/div>\s*<\/body>/, 'body holds only the mount element')
check((html.match(/<script/g) || []).length === 1, 'one script element, the bundle')
check(!/<style|\sstyle=|\son\w+=/i.test(html), 'no inline style or handler')

if (js[0]) {
  const bundle = readFileSync(join(dist, 'assets', js[0]), 'utf8')
  check(!bundle.includes('data:image/png'), 'logo not inlined into the bundle')
  check(bundle.includes(`/assets/${png[0]}`), 'bundle refers to the emitted logo')
}

for (const f of failures) console.error(`dist check failed: ${f}`)
console.log(failures.length ? `dist check: ${failures.length} failed` : `dist check passed (${dist})`)
process.exit(failures.length ? 1 : 0)
