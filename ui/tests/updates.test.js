import { describe, expect, test, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { deferred, installBridge, mountApp, quietConsole, stubFetch } from './helpers.js'

const CHECK = 'plugin:updater|check'
const INSTALL = 'plugin:updater|download_and_install'
const DIALOG = 'plugin:dialog|message'
const RESTART = 'plugin:process|restart'
const MAC_TEXT = 'macOS 暂不支持在线更新，请前往官网下载安装最新版本。'

function found(extra = {}) {
  return {
    rid: 7,
    currentVersion: '2.0.2',
    version: '2.1.0',
    date: '2024-03-01T08:30:00Z',
    body: '修复若干问题',
    rawJson: { version: '2.1.0', notes: '修复若干问题' },
    ...extra,
  }
}

async function start({ os = 'linux', check = () => null, handlers = {} } = {}) {
  const bridge = installBridge({ os, handlers: { [CHECK]: check, ...handlers } })
  stubFetch()
  const logs = quietConsole()
  const { wrapper, errorHandler } = await mountApp()
  return { bridge, logs, wrapper, errorHandler }
}

async function clickVersion(wrapper) {
  await wrapper.find('.version').trigger('click')
  await flushPromises()
}

describe('the operating system decides whether the updater is used', () => {
  test.each([
    ['macos', 'linux UA', true],
    ['Darwin', 'linux UA', true],
    ['MACOS', 'linux UA', true],
    ['Mac OS X', 'linux UA', true],
    ['linux', 'Macintosh', false],
    ['windows', 'Macintosh', false],
    [null, 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', true],
    [null, 'SOMETHING MAC', true],
    [null, 'Mozilla/5.0 (X11; Linux x86_64)', false],
    [42, 'Macintosh', true],
  ])('type %j with user agent %j: macOS %s', async (os, ua, mac) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua)
    const { bridge, wrapper } = await start({ os })
    expect(bridge.argsOf(CHECK)).toHaveLength(mac ? 0 : 1)
    expect(bridge.argsOf(DIALOG)).toEqual([])

    await clickVersion(wrapper)
    if (mac) {
      expect(bridge.argsOf(CHECK)).toEqual([])
      expect(bridge.argsOf(DIALOG)).toEqual([{ message: MAC_TEXT, title: '检查更新', kind: 'info' }])
    } else {
      expect(bridge.argsOf(CHECK)).toHaveLength(2)
    }
  })
})

describe('checking', () => {
  test('the check sends the three no-cache headers and nothing else', async () => {
    const { bridge } = await start()
    expect(bridge.argsOf(CHECK)).toEqual([
      { headers: [['cache-control', 'no-cache'], ['expires', '0'], ['pragma', 'no-cache']] },
    ])
  })

  test('no update: silent at start, a box when asked', async () => {
    const { bridge, wrapper } = await start()
    expect(bridge.argsOf(DIALOG)).toEqual([])
    await clickVersion(wrapper)
    expect(bridge.argsOf(DIALOG)).toEqual([{ message: '当前已是最新版本', title: '检查更新', kind: 'info' }])
  })

  test('a found update is logged and offered on the card', async () => {
    const { logs, wrapper } = await start({ check: () => found() })
    expect(logs.log).toHaveBeenCalledWith('发现新版本:', '2.1.0')
    expect(logs.log).toHaveBeenCalledWith('发现新版本数据:', expect.objectContaining({ version: '2.1.0' }))
    const card = wrapper.find('.update-card')
    expect(card.find('h2').text()).toBe('发现新版本 2.1.0')
    expect(card.find('.update-date').text()).toMatch(/^发布日期: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    expect(card.find('.log-title').text()).toBe('更新日志')
    expect(card.find('.log-content').text()).toBe('修复若干问题')
    expect(card.findAll('button').map((b) => b.text())).toEqual(['稍后再说', '立即更新升级'])
    expect(wrapper.find('.progress-card').exists()).toBe(false)
  })

  test.each([
    ['force true', { force: true }, true],
    ['mandatory true', { mandatory: true }, true],
    ['force "true"', { force: 'true' }, false],
    ['force 1', { force: 1 }, false],
    ['mandatory false, force absent', { mandatory: false }, false],
    ['force inside a platform entry', { platforms: { 'darwin-x86_64': { force: true, mandatory: true } } }, false],
    ['no manifest', undefined, false],
    ['a null manifest', null, false],
  ])('%s: mandatory %s', async (_name, rawJson, mandatory) => {
    const { wrapper } = await start({ check: () => found({ rawJson }) })
    expect(wrapper.find('.btn-cancel').exists()).toBe(!mandatory)
    expect(wrapper.find('.btn-confirm').exists()).toBe(true)
  })

  test.each([
    ['absent', undefined],
    ['null', null],
    ['empty', ''],
  ])('notes %s show the fallback text', async (_name, body) => {
    const { wrapper } = await start({ check: () => found({ body }) })
    expect(wrapper.find('.log-content').text()).toBe('优化系统性能，提升用户体验。')
  })

  test('markup in the notes and the version is shown as written', async () => {
    const notes = '<b>bold</b><img src=x onerror="alert(1)">'
    const { wrapper } = await start({ check: () => found({ body: notes, version: '<i>3</i>' }) })
    const content = wrapper.find('.log-content')
    expect(content.text()).toBe(notes)
    expect(content.element.children).toHaveLength(0)
    expect(wrapper.find('h2').text()).toBe('发现新版本 <i>3</i>')
  })

  test('no date: no date line; no version: the heading ends in its blank', async () => {
    const { wrapper } = await start({ check: () => found({ date: null, version: undefined }) })
    expect(wrapper.find('.update-date').exists()).toBe(false)
    expect(wrapper.find('h2').element.textContent).toBe('发现新版本 ')
  })

  test('cancel hides the card and keeps the pending update', async () => {
    const { wrapper } = await start({ check: () => found({ rawJson: {} }) })
    await wrapper.find('.btn-cancel').trigger('click')
    expect(wrapper.find('.update-overlay').exists()).toBe(false)
    expect(wrapper.vm.pendingUpdate.version).toBe('2.1.0')
    expect(wrapper.vm.forceUpdate).toBe(false)
  })

  test('the last check to answer decides the card', async () => {
    const answers = [deferred(), deferred()]
    let n = 0
    const { wrapper } = await start({ check: () => answers[n++].promise })
    await wrapper.find('.version').trigger('click')
    answers[1].resolve(found({ version: '2.2.0' }))
    await flushPromises()
    answers[0].resolve(found({ version: '2.1.0', rawJson: { force: true } }))
    await flushPromises()
    expect(wrapper.find('h2').text()).toBe('发现新版本 2.1.0')
    expect(wrapper.find('.btn-cancel').exists()).toBe(false)
  })

  test('a rejected check: logged always, a box only when asked', async () => {
    const { bridge, logs, wrapper } = await start({ check: () => { throw 'network down' } })
    expect(logs.error).toHaveBeenCalledWith('检查更新失败:', 'network down')
    expect(bridge.argsOf(DIALOG)).toEqual([])

    await clickVersion(wrapper)
    expect(bridge.argsOf(DIALOG)).toEqual([{ message: '检查更新失败: network down', title: '错误', kind: 'error' }])
    expect(wrapper.find('.update-overlay').exists()).toBe(false)
  })

  test('a failing "up to date" box counts as a failed check', async () => {
    let boxes = 0
    const { bridge, logs, wrapper, errorHandler } = await start({
      handlers: { [DIALOG]: () => { if (boxes++ === 0) throw 'dialog gone' } },
    })
    await clickVersion(wrapper)
    expect(logs.error).toHaveBeenCalledWith('检查更新失败:', 'dialog gone')
    expect(bridge.argsOf(DIALOG).map((a) => a.message)).toEqual(['当前已是最新版本', '检查更新失败: dialog gone'])
    expect(errorHandler).not.toHaveBeenCalled()
  })
})

describe('installing', () => {
  async function offered(handlers = {}, update = found()) {
    const ctx = await start({ check: () => update, handlers })
    await ctx.wrapper.find('.btn-confirm').trigger('click')
    await flushPromises()
    return ctx
  }

  function progressShown(wrapper) {
    return {
      num: wrapper.find('.progress-num').text(),
      width: wrapper.find('.progress-bar-fill').element.style.width,
    }
  }

  test('progress 33, 66, 100, then a restart with no arguments', async () => {
    const installed = deferred()
    let channel
    const { bridge, wrapper } = await offered({
      [INSTALL]: (args) => {
        channel = args.onEvent
        return installed.promise
      },
    })
    expect(JSON.parse(JSON.stringify(bridge.argsOf(INSTALL)))).toEqual([{ rid: 7, onEvent: '__CHANNEL__:1' }])
    expect(wrapper.find('.update-card:not(.progress-card)').exists()).toBe(false)
    expect(progressShown(wrapper)).toEqual({ num: '0%', width: '0%' })
    expect(wrapper.find('.progress-card h3').text()).toBe('正在为您下载更新...')
    expect(wrapper.find('.progress-card p').text()).toBe('新版本正在飞奔而来，请保持网络连接')

    channel.onmessage({ event: 'Started', data: { contentLength: 3 } })
    const seen = []
    for (let i = 0; i < 3; i++) {
      channel.onmessage({ event: 'Progress', data: { chunkLength: 1 } })
      await flushPromises()
      seen.push(progressShown(wrapper))
    }
    channel.onmessage({ event: 'Finished' })
    expect(seen).toEqual([
      { num: '33%', width: '33%' },
      { num: '66%', width: '66%' },
      { num: '100%', width: '100%' },
    ])
    expect(bridge.calls.find(([c]) => c === RESTART)).toBeUndefined()

    installed.resolve(null)
    await flushPromises()
    const restart = bridge.invoke.mock.calls.filter(([c]) => c === RESTART)
    expect(restart).toEqual([[RESTART]])
    expect(wrapper.find('.progress-card').exists()).toBe(true)
  })

  test.each([
    ['no length', [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 50 } }], '0%'],
    ['length null', [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 50 } }], '0%'],
    ['length 0', [{ event: 'Started', data: { contentLength: 0 } }, { event: 'Progress', data: { chunkLength: 50 } }], '0%'],
    ['29 of 100 bytes', [{ event: 'Started', data: { contentLength: 100 } }, { event: 'Progress', data: { chunkLength: 29 } }], '29%'],
    ['more than announced', [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Progress', data: { chunkLength: 15 } }], '100%'],
    ['unknown events ignored', [{ event: 'Started', data: { contentLength: 4 } }, { event: 'Other', data: { chunkLength: 4 } }, { event: 'Progress', data: { chunkLength: 1 } }], '25%'],
  ])('%s', async (_name, events, expected) => {
    const { wrapper } = await offered({
      [INSTALL]: (args) => {
        for (const e of events) args.onEvent.onmessage(e)
        return new Promise(() => {})
      },
    })
    expect(wrapper.find('.progress-num').text()).toBe(expected)
  })

  test.each([
    ['the download', { [INSTALL]: () => { throw 'signature mismatch' } }, 'signature mismatch'],
    ['the restart', { [RESTART]: () => { throw 'cannot restart' } }, 'cannot restart'],
  ])('a failure of %s is reported and the launcher comes back', async (_name, handlers, text) => {
    const { bridge, logs, wrapper } = await offered(handlers)
    expect(logs.error).toHaveBeenCalledWith('更新安装失败:', text)
    expect(bridge.argsOf(DIALOG)).toEqual([{ message: `更新失败: ${text}`, title: '错误', kind: 'error' }])
    expect(wrapper.find('.update-overlay').exists()).toBe(false)
    expect(wrapper.vm.showUpdate).toBe(false)
    expect(wrapper.vm.pendingUpdate.version).toBe('2.1.0')

    // A manual check that finds the update again offers it anew.
    await clickVersion(wrapper)
    expect(wrapper.find('.update-card').exists()).toBe(true)
  })

  test('checks end at once while downloading', async () => {
    const { bridge, wrapper } = await offered({ [INSTALL]: () => new Promise(() => {}) })
    await clickVersion(wrapper)
    expect(bridge.argsOf(CHECK)).toHaveLength(1)
    expect(bridge.argsOf(DIALOG)).toEqual([])
  })

  test('a failing error box reaches the framework error handler', async () => {
    const { errorHandler } = await offered({
      [INSTALL]: () => { throw 'boom' },
      [DIALOG]: () => { throw 'no dialog' },
    })
    expect(errorHandler.mock.calls.map((c) => c[0])).toEqual(['no dialog'])
  })
})
