import { describe, expect, test, vi } from 'vitest'
import {
  Particle,
  createParticles,
  drawFrame,
  links,
  opacity,
  platformLabels,
  project,
} from '../src/background.js'
import { installBridge, mountApp, stubFetch } from './helpers.js'

const W = 900
const H = 600

/** Random numbers 0.01, 0.02, ... so each drawn value shows where it went. */
function counter() {
  let n = 0
  return () => (++n % 100) / 100
}

function point(fields) {
  return Object.assign(new Particle(W, H, null, () => 0.5), { z: 0, vx: 0, vy: 0, vz: 0, flicker: 0 }, fields)
}

/** A 2D context that records what is drawn. */
function recorder() {
  const ops = []
  const ctx = { ops }
  for (const name of ['clearRect', 'beginPath', 'arc', 'fill', 'fillText', 'moveTo', 'lineTo', 'stroke']) {
    ctx[name] = (...args) => ops.push([name, ...args])
  }
  for (const name of ['fillStyle', 'strokeStyle', 'font', 'lineWidth']) {
    let value
    Object.defineProperty(ctx, name, { get: () => value, set: (v) => { value = v; ops.push([name, v]) } })
  }
  return ctx
}

describe('particles', () => {
  test('nine labelled points in order, then sixty plain ones', () => {
    const list = createParticles(W, H, counter())
    expect(list).toHaveLength(69)
    expect(list.slice(0, 9).map((p) => p.label)).toEqual(platformLabels)
    expect(platformLabels).toEqual(['抖音', '小红书', '快手', '百度', '360', '巨量引擎', 'H5', '视频号', '微信'])
    expect(list.slice(9).every((p) => p.label === null && p.size === 1.5)).toBe(true)
    expect(list.slice(0, 9).every((p) => p.size === 4)).toBe(true)
  })

  test('construction draws its random numbers field by field', () => {
    const p = new Particle(W, H, '抖音', counter())
    expect(Object.keys(p)).toEqual(['x', 'y', 'z', 'vx', 'vy', 'vz', 'size', 'label', 'flicker'])
    expect(p.x).toBeCloseTo(0.01 * W)
    expect(p.y).toBeCloseTo(0.02 * H)
    expect(p.z).toBeCloseTo(30)
    expect(p.vx).toBeCloseTo((0.04 - 0.5) * 0.8)
    expect(p.vy).toBeCloseTo((0.05 - 0.5) * 0.8)
    expect(p.vz).toBeCloseTo((0.06 - 0.5) * 2)
    expect(p.flicker).toBeCloseTo(0.07)
  })

  test('a step moves, pulses and turns at a bound without clamping', () => {
    const p = point({ x: 0.1, y: 300, z: 999.5, vx: -0.4, vy: 0.2, vz: 0.8, flicker: 1 })
    p.update(W, H)
    expect(p.x).toBeCloseTo(-0.3)
    expect(p.vx).toBeCloseTo(0.4)
    expect(p.y).toBeCloseTo(300.2)
    expect(p.vy).toBeCloseTo(0.2)
    expect(p.z).toBeCloseTo(1000.3)
    expect(p.vz).toBeCloseTo(-0.8)
    expect(p.flicker).toBeCloseTo(1.05)
    p.update(W, H)
    expect(p.x).toBeCloseTo(0.1)
    expect(p.vx).toBeCloseTo(0.4)
  })

  test('a point left outside a smaller window turns on every step and stays there', () => {
    const p = point({ x: 500, vx: 0.2 })
    const xs = []
    for (let i = 0; i < 4; i++) {
      p.update(300, H)
      xs.push(Math.round(p.x * 10) / 10)
    }
    expect(xs).toEqual([500.2, 500, 500.2, 500])
  })

  test.each([
    [{ x: 100, y: 50, z: 0 }, { X: 100, Y: 50, s: 1 }],
    [{ x: 100, y: 50, z: 1000 }, { X: 450 - 350 * 0.375, Y: 300 - 250 * 0.375, s: 0.375 }],
    [{ x: 450, y: 300, z: 600 }, { X: 450, Y: 300, s: 0.5 }],
  ])('projection of %j', (at, expected) => {
    const got = project(point(at), W, H)
    expect(got.X).toBeCloseTo(expected.X)
    expect(got.Y).toBeCloseTo(expected.Y)
    expect(got.s).toBeCloseTo(expected.s)
  })

  test.each([
    [0, Math.PI / 2, 0.8],
    [500, Math.PI / 2, 0.4],
    [0, 0, 0.5],
    [1000, 1, 0],
    [1001, Math.PI / 2, -0.0008],
  ])('opacity at depth %d, phase %d', (z, flicker, expected) => {
    expect(opacity(point({ z, flicker }))).toBeCloseTo(expected, 6)
  })

  test('a label is drawn only above opacity 0.2, at its scaled offset', () => {
    const ctx = recorder()
    point({ x: 100, y: 50, z: 0, flicker: Math.PI / 2, label: '微信', size: 4 }).draw(ctx, W, H)
    expect(ctx.ops).toEqual([
      ['beginPath'],
      ['arc', 100, 50, 4, 0, Math.PI * 2],
      ['fillStyle', 'rgba(255, 255, 255, 0.8)'],
      ['fill'],
      ['font', '12px Arial'],
      ['fillStyle', `rgba(255, 255, 255, ${0.8 * 0.8})`],
      ['fillText', '微信', 110, 55],
    ])

    const deep = recorder()
    point({ z: 760, flicker: Math.PI / 2, label: '微信', size: 4 }).draw(deep, W, H)
    expect(deep.ops.some(([op]) => op === 'fillText')).toBe(false)
  })

  test('the label font size is the floor of 12 times the scale', () => {
    const ctx = recorder()
    point({ z: 200, flicker: Math.PI / 2, label: 'H5', size: 4 }).draw(ctx, W, H)
    expect(ctx.ops).toContainEqual(['font', '9px Arial'])
  })
})

describe('links', () => {
  test.each([
    [149.9, 1],
    [150, 0],
    [150.1, 0],
  ])('points %d apart: %d link', (d, count) => {
    const a = point({ x: 100, y: 100, z: 0 })
    const b = point({ x: 100, y: 100 + d * 0.6, z: d * 0.8 })
    expect(links([a, b], W, H)).toHaveLength(count)
  })

  test('opacity and width follow distance and depth', () => {
    const a = point({ x: 100, y: 100, z: 0 })
    const b = point({ x: 175, y: 100, z: 600 })
    expect(links([a, b], W, H)).toHaveLength(0)
    const c = point({ x: 160, y: 100, z: 80 })
    const [link] = links([a, c], W, H)
    expect(link.alpha).toBeCloseTo((1 - 100 / 150) * (1 - 80 / 2000) * 0.4)
    expect(link.width).toBeCloseTo(0.5 * (600 / 680))
    expect(link.from).toEqual([100, 100])
  })

  test('every pair once, in list order', () => {
    const ps = [point({ x: 10 }), point({ x: 20 }), point({ x: 30 })]
    const xs = links(ps, W, H).map((l) => [l.from[0], l.to[0]])
    expect(xs).toEqual([[10, 20], [10, 30], [20, 30]])
  })
})

test('a frame clears, moves and draws each point in turn, then the links', () => {
  const ctx = recorder()
  const ps = [point({ x: 10, vx: 1 }), point({ x: 20, vx: 1 })]
  drawFrame(ctx, ps, W, H)
  const ops = ctx.ops.filter(([op]) => ['clearRect', 'arc', 'moveTo'].includes(op))
  expect(ops.map(([op]) => op)).toEqual(['clearRect', 'arc', 'arc', 'moveTo'])
  expect(ops[0]).toEqual(['clearRect', 0, 0, W, H])
  expect(ops[1][1]).toBeCloseTo(11)
  expect(ops[2][1]).toBeCloseTo(21)
})

describe('in the component', () => {
  function stubCanvas(ctx) {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx)
    let next = 100
    const raf = vi.fn(() => ++next)
    vi.stubGlobal('requestAnimationFrame', raf)
    const cancel = vi.fn()
    vi.stubGlobal('cancelAnimationFrame', cancel)
    return { raf, cancel }
  }

  test('the first frame is drawn at start; unmount cancels the pending one and drops the resize handler', async () => {
    installBridge()
    stubFetch()
    const ctx = recorder()
    const { raf, cancel } = stubCanvas(ctx)
    const add = vi.spyOn(window, 'addEventListener')
    const remove = vi.spyOn(window, 'removeEventListener')
    const { wrapper } = await mountApp()

    const canvas = wrapper.find('canvas').element
    expect([canvas.width, canvas.height]).toEqual([window.innerWidth, window.innerHeight])
    expect(ctx.ops.filter(([op]) => op === 'arc')).toHaveLength(69)
    expect(raf).toHaveBeenCalledTimes(1)

    // A later frame overwrites the handle.
    raf.mock.calls[0][0]()
    expect(raf).toHaveBeenCalledTimes(2)

    const resizeHandler = add.mock.calls.find(([type]) => type === 'resize')[1]
    wrapper.unmount()
    expect(cancel).toHaveBeenCalledWith(102)
    expect(remove).toHaveBeenCalledWith('resize', resizeHandler)
  })

  test('a resize sizes the canvas to the window and keeps the points', async () => {
    installBridge()
    stubFetch()
    const ctx = recorder()
    const { raf } = stubCanvas(ctx)
    const { wrapper } = await mountApp()
    const canvas = wrapper.find('canvas').element

    window.happyDOM.setInnerWidth(640)
    window.happyDOM.setInnerHeight(480)
    window.dispatchEvent(new Event('resize'))
    expect([canvas.width, canvas.height]).toEqual([640, 480])
    ctx.ops.length = 0
    raf.mock.calls[0][0]()
    expect(ctx.ops.filter(([op]) => op === 'arc')).toHaveLength(69)
    expect(ctx.ops[0]).toEqual(['clearRect', 0, 0, 640, 480])
  })

  test('without a 2D context nothing starts', async () => {
    installBridge()
    stubFetch()
    const { raf } = stubCanvas(null)
    const add = vi.spyOn(window, 'addEventListener')
    await mountApp()
    expect(raf).not.toHaveBeenCalled()
    expect(add.mock.calls.some(([type]) => type === 'resize')).toBe(false)
  })
})
