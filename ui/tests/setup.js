import { afterEach } from 'vitest'
import { enableAutoUnmount } from '@vue/test-utils'

enableAutoUnmount(afterEach)
afterEach(() => {
  delete window.__WEBSHELL_IPC__
  delete window.__WEBSHELL_OS__
})
