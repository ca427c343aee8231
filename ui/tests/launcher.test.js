import { describe, expect, test, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { deferred, installBridge, mountApp, quietConsole, stubFetch } from './helpers.js'

const DEFAULTS = {
  manage: 'https://localhost:47444',
  chat: 'https://localhost:47445',
  official: 'https://localhost:47443/',
}
const CONFIG_URL = 'https://localhost:47443/dravo/dravo_pc_update/dravoconfig_g2018d6g68g.json'

/** The three addresses as the page uses them: read back from what its clicks send. */
async function addressesInUse(wrapper, bridge) {
  await wrapper.find('.btn-primary').trigger('click')
  await wrapper.find('.btn-outline').trigger('click')
  await wrapper.find('.trial-link').trigger('click')
  await flushPromises()
  const [admin] = bridge.argsOf('open_window').filter((a) => a.label === 'admin_window')
  const [chat] = bridge.argsOf('open_window').filter((a) => a.label === 'chat_window')
  const [official] = bridge.argsOf('open_default_brower')
  return { manage: admin.url, chat: chat.url, official: official.url }
}

describe('remote configuration', () => {
  test.each([
    ['a plain object', '{"manage_url":"https://m.example","chat_url":"https://c.example","dravo_official_url":"https://o.example/"}',
      { manage: 'https://m.example', chat: 'https://c.example', official: 'https://o.example/' }],
    ['a function-call wrapper and a trailing comment', 'cb({"manage_url":"https://m.example"});// v2',
      { ...DEFAULTS, manage: 'https://m.example' }],
    ['a byte-order mark', '\uFEFF{"chat_url":"https://c.example"}', { ...DEFAULTS, chat: 'https://c.example' }],
    ['only chat_url', '{"chat_url":"https://c.example"}', { ...DEFAULTS, chat: 'https://c.example' }],
    ['falsy values', '{"manage_url":"","chat_url":null,"dravo_official_url":false}', DEFAULTS],
    ['zero', '{"manage_url":0,"chat_url":-0}', DEFAULTS],
    ['keys in another letter case', '{"Manage_URL":"https://x","CHAT_URL":"https://x","Dravo_Official_Url":"https://x"}', DEFAULTS],
    ['other keys only', '{"version":"9","urls":{"manage_url":"https://x"}}', DEFAULTS],
  ])('%s', async (_name, body, expected) => {
    const bridge = installBridge()
    stubFetch({ status: 200, body })
    const logs = quietConsole()
    const { wrapper } = await mountApp()
    expect(await addressesInUse(wrapper, bridge)).toEqual(expected)
    expect(logs.error).not.toHaveBeenCalled()
  })

  test.each([
    ['status 404', { status: 404, body: '{"manage_url":"https://x"}' }, false],
    ['status 500', { status: 500, body: '{"manage_url":"https://x"}' }, false],
    ['a body without braces', { status: 200, body: 'maintenance' }, false],
    ['a "}" before the first "{"', { status: 200, body: '} nothing {' }, false],
    ['two objects side by side', { status: 200, body: '{"manage_url":"https://a"}{"chat_url":"https://b"}' }, true],
    ['a stretch that is not JSON', { status: 200, body: '{manage_url: "https://a"}' }, true],
  ])('%s keeps the built-in addresses', async (_name, answer, logged) => {
    const bridge = installBridge()
    stubFetch(answer)
    const logs = quietConsole()
    const { wrapper } = await mountApp()
    expect(wrapper.find('.loading').exists()).toBe(false)
    expect(await addressesInUse(wrapper, bridge)).toEqual(DEFAULTS)
    if (logged) {
      expect(logs.error).toHaveBeenCalledWith('加载配置失败', expect.any(SyntaxError))
    } else {
      expect(logs.error).not.toHaveBeenCalled()
    }
  })

  test('a network failure is logged and ends the loading state', async () => {
    installBridge()
    const failure = new TypeError('Failed to fetch')
    vi.stubGlobal('fetch', vi.fn(async () => { throw failure }))
    const logs = quietConsole()
    const { wrapper } = await mountApp()
    expect(logs.error).toHaveBeenCalledWith('加载配置失败', failure)
    expect(wrapper.findAll('.btn')).toHaveLength(2)
  })

  test('one GET per start, with default settings and a fresh t', async () => {
    installBridge()
    const fetch = stubFetch({ status: 200, body: '{}' })
    const now = vi.spyOn(Date, 'now')
    now.mockReturnValue(1700000000123)
    await mountApp()
    now.mockReturnValue(1700000000456)
    await mountApp()
    expect(fetch.mock.calls).toEqual([
      [`${CONFIG_URL}?t=1700000000123`],
      [`${CONFIG_URL}?t=1700000000456`],
    ])
  })

  test('while loading: spinner instead of buttons, trial link opens the built-in site', async () => {
    const bridge = installBridge()
    const answer = deferred()
    stubFetch(answer.promise)
    const { wrapper } = await mountApp()
    expect(wrapper.find('.loading').text()).toBe('系统初始化中...')
    expect(wrapper.find('.btn').exists()).toBe(false)

    await wrapper.find('.trial-link').trigger('click')
    await flushPromises()
    expect(bridge.argsOf('open_default_brower')).toEqual([{ url: DEFAULTS.official }])

    answer.resolve({ status: 200, body: '{"dravo_official_url":"https://o.example/"}' })
    await flushPromises()
    expect(wrapper.find('.loading').exists()).toBe(false)
    expect(wrapper.findAll('.btn').map((b) => b.text())).toEqual([
      '管理端登录MANAGEMENT CONSOLE',
      '聚合聊天登录MESSAGING CONSOLE',
    ])
  })
})

describe('sign-in', () => {
  test.each([
    ['.btn-primary', { label: 'admin_window', url: DEFAULTS.manage, title: 'Orlivo - 管理后台' }],
    ['.btn-outline', { label: 'chat_window', url: DEFAULTS.chat, title: 'Orlivo - 聚合聊天' }],
  ])('%s opens its window, then closes the launcher', async (button, expected) => {
    const opened = deferred()
    const bridge = installBridge({ label: 'main', handlers: { open_window: () => opened.promise } })
    stubFetch()
    const { wrapper } = await mountApp()

    await wrapper.find(button).trigger('click')
    await flushPromises()
    expect(bridge.argsOf('open_window')).toEqual([expected])
    expect(bridge.argsOf('plugin:window|close')).toEqual([])

    opened.resolve(null)
    await flushPromises()
    expect(bridge.argsOf('plugin:window|close')).toEqual([{ label: 'main' }])
  })

  test('the close call names the label the bridge gives the page', async () => {
    const bridge = installBridge({ label: 'launcher-2' })
    stubFetch()
    const { wrapper } = await mountApp()
    await wrapper.find('.btn-primary').trigger('click')
    await flushPromises()
    expect(bridge.argsOf('plugin:window|close')).toEqual([{ label: 'launcher-2' }])
  })

  test('titles stay fixed whatever the configuration holds', async () => {
    const bridge = installBridge()
    stubFetch({ status: 200, body: '{"title":"x","app_name":"Other","manage_url":"https://m.example"}' })
    const { wrapper } = await mountApp()
    await wrapper.find('.btn-primary').trigger('click')
    await flushPromises()
    expect(bridge.argsOf('open_window')).toEqual([
      { label: 'admin_window', url: 'https://m.example', title: 'Orlivo - 管理后台' },
    ])
  })

  test('a rejected open_window leaves the launcher open and reaches the error handler', async () => {
    const bridge = installBridge()
    stubFetch({ status: 200, body: '{"manage_url":42}' })
    const { wrapper, errorHandler } = await mountApp()

    await wrapper.find('.btn-primary').trigger('click')
    await flushPromises()
    expect(bridge.argsOf('open_window')).toEqual([{ label: 'admin_window', url: 42, title: 'Orlivo - 管理后台' }])
    expect(bridge.argsOf('plugin:window|close')).toEqual([])
    expect(errorHandler).toHaveBeenCalledTimes(1)
    expect(errorHandler.mock.calls[0][0]).toMatch(/^invalid args `url` for command `open_window`/)

    // The button still works: a second press sends a second call.
    await wrapper.find('.btn-primary').trigger('click')
    await flushPromises()
    expect(bridge.argsOf('open_window')).toHaveLength(2)
  })

  test('a rejected close and a rejected browser call go to the error handler', async () => {
    installBridge({
      handlers: {
        'plugin:window|close': () => { throw 'close refused' },
        open_default_brower: () => { throw 'not a web address' },
      },
    })
    stubFetch()
    const { wrapper, errorHandler } = await mountApp()
    await wrapper.find('.btn-outline').trigger('click')
    await wrapper.find('.trial-link').trigger('click')
    await flushPromises()
    expect(errorHandler.mock.calls.map((c) => c[0])).toEqual(['close refused', 'not a web address'])
    expect(wrapper.find('.btn-outline').exists()).toBe(true)
  })

  test("the trial link's own navigation is prevented", async () => {
    installBridge()
    stubFetch()
    const { wrapper } = await mountApp()
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    wrapper.find('.trial-link').element.dispatchEvent(click)
    expect(click.defaultPrevented).toBe(true)
  })
})

describe('static content', () => {
  test('heading, slogan, version and logo', async () => {
    installBridge()
    stubFetch()
    const { wrapper } = await mountApp()
    expect(wrapper.find('.brand-text h1').text()).toBe('Orlivo')
    expect(wrapper.find('.brand-text p').text()).toBe('Orlivo-全平台私域智能会话管理系统 | 降本增效获客神器')
    expect(wrapper.find('.version').text()).toBe('Version 2.0.2')
    expect(wrapper.find('.version').attributes('style')).toMatch(/cursor:\s*pointer/)
    expect(wrapper.find('.trial-link').attributes('href')).toBe('#')
    expect(wrapper.find('.trial-link').text()).toBe('没有账号？申请试用')
    expect(wrapper.find('img.logo').attributes('alt')).toBe('Logo')
    expect(wrapper.find('.update-overlay').exists()).toBe(false)
  })
})
