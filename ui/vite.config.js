import { resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

const here = fileURLToPath(new URL('.', import.meta.url))

// Build settings come from the environment (CMake passes its cache values).
const setting = (name, fallback) => process.env[name] || fallback
const text = (name, fallback) => JSON.stringify(setting(name, fallback))

export default defineConfig({
  plugins: [vue()],
  define: {
    __ORLIVO_CONFIG_HOST__: text('ORLIVO_CONFIG_HOST', 'https://localhost:47443'),
    __ORLIVO_DEFAULT_MANAGE_URL__: text('ORLIVO_DEFAULT_MANAGE_URL', 'https://localhost:47444'),
    __ORLIVO_DEFAULT_CHAT_URL__: text('ORLIVO_DEFAULT_CHAT_URL', 'https://localhost:47445'),
    __ORLIVO_DEFAULT_OFFICIAL_URL__: text('ORLIVO_DEFAULT_OFFICIAL_URL', 'https://localhost:47443/'),
    __ORLIVO_VERSION__: text('ORLIVO_VERSION', '2.0.2'),
  },
  build: {
    outDir: process.env.ORLIVO_DIST_DIR ? resolve(process.env.ORLIVO_DIST_DIR) : resolve(here, '../dist'),
    // The directory is the page as embedded: nothing stale may stay in it.
    emptyOutDir: true,
    // The shell serves every asset as a file; no data: URLs in the bundle.
    assetsInlineLimit: 0,
    // One entry chunk and no preloads: the polyfill would be dead code.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
    setupFiles: ['tests/setup.js'],
    restoreMocks: true,
    unstubGlobals: true,
  },
})
