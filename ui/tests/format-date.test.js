import { beforeAll, expect, test } from 'vitest'
import { formatDate } from '../src/update.js'

// A zone east of UTC makes the local-time conversion visible.
beforeAll(() => {
  process.env.TZ = 'Asia/Shanghai'
})

test.each([
  ['2024-01-05T01:02:03Z', '2024-01-05 09:02:03'],
  ['2024-12-31T20:00:00-05:00', '2025-01-01 09:00:00'],
  ['2024-03-01T23:59:59.999+08:00', '2024-03-01 23:59:59'],
  ['', ''],
  [undefined, ''],
  [null, ''],
])('%j -> %j', (text, expected) => {
  expect(formatDate(text)).toBe(expected)
})
