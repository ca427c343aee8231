// Page API: the global object and the page side of the shell's core services. Everything here is
// a thin wrapper over the bridge; the call keys and argument shapes are listed in CALLS.md.
(function () {
  'use strict';
  const bridge = window.__WEBSHELL_IPC__;
  if (!bridge || window.__WEBSHELL__) return;

  const readOnly = (target, name, value) =>
    Object.defineProperty(target, name, { value, enumerable: true, writable: false, configurable: false });

  // ---- core -------------------------------------------------------------------------------------

  // Test pages may swap the shell for a handler of their own (see mocks).
  let mockHandler = null;
  let mockLabels = null;

  function invoke(cmd, args = {}, options) {
    if (mockHandler) {
      const handler = mockHandler;
      return new Promise((resolve) => resolve(handler(cmd, args, options)));
    }
    return bridge.invoke(cmd, args, options);
  }

  const transformCallback = (fn, once = false) => bridge.transformCallback(fn, once);
  const unregisterCallback = (id) => bridge.unregisterCallback(id);
  const Channel = bridge.Channel;

  // Registers fn as a callback for the duration of a creating call; dropped again if the call fails.
  async function withCallback(fn, call) {
    const id = typeof fn === 'function' ? transformCallback(fn) : undefined;
    try {
      return await call(id);
    } catch (err) {
      if (id !== undefined) unregisterCallback(id);
      throw err;
    }
  }

  class Resource {
    #rid;
    constructor(rid) {
      this.#rid = rid;
    }
    get rid() {
      return this.#rid;
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.#rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }
    unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, { event: this.event, channelId: this.channelId });
    }
  }

  async function addPluginListener(plugin, event, cb) {
    const handler = new Channel();
    handler.onmessage = cb;
    await invoke(`plugin:${plugin}|register_listener`, { event, handler });
    return new PluginListener(plugin, event, handler.id);
  }

  const core = { invoke, transformCallback, unregisterCallback, Channel, Resource, PluginListener, addPluginListener };

  // ---- dpi --------------------------------------------------------------------------------------

  class LogicalSize {
    constructor(width, height) {
      this.type = 'Logical';
      this.width = width;
      this.height = height;
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
    }
  }
  class PhysicalSize {
    constructor(width, height) {
      this.type = 'Physical';
      this.width = width;
      this.height = height;
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
  }
  class LogicalPosition {
    constructor(x, y) {
      this.type = 'Logical';
      this.x = x;
      this.y = y;
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor));
    }
  }
  class PhysicalPosition {
    constructor(x, y) {
      this.type = 'Physical';
      this.x = x;
      this.y = y;
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
  }
  const dpi = { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition };

  // Anything not marked physical is taken as logical pixels.
  const sizeArg = (s) => ({ type: s.type === 'Physical' ? 'Physical' : 'Logical', width: s.width, height: s.height });
  const positionArg = (p) => ({ type: p.type === 'Physical' ? 'Physical' : 'Logical', x: p.x, y: p.y });
  const toSize = (s) => new LogicalSize(s.width, s.height);
  const toPosition = (p) => new LogicalPosition(p.x, p.y);
  const toMonitor = (m) =>
    m && { name: m.name, size: toSize(m.size), position: toPosition(m.position), scaleFactor: m.scaleFactor };

  // ---- event ------------------------------------------------------------------------------------

  const eventTarget = (t) => (t === undefined || t === null ? { kind: 'Any' } : typeof t === 'string' ? { kind: 'AnyLabel', label: t } : t);

  function unlistenBy(event, eventId, callbackId) {
    unregisterCallback(callbackId);
    return invoke('plugin:event|unlisten', { event, eventId });
  }

  async function listen(event, handler, options = {}) {
    const callbackId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: eventTarget(options.target), handler: callbackId });
    } catch (err) {
      unregisterCallback(callbackId);
      throw err;
    }
    return () => unlistenBy(event, eventId, callbackId);
  }

  async function once(event, handler, options = {}) {
    let off = null;
    let fired = false;
    const stop = () => off().catch((err) => console.error(err));
    off = await listen(
      event,
      (e) => {
        if (fired) return;
        fired = true;
        if (off) stop();
        handler(e);
      },
      options
    );
    // It may already have fired while the listen call was on its way.
    if (fired) stop();
    return off;
  }

  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload });
  const emitTo = (target, event, payload) => invoke('plugin:event|emit_to', { target: eventTarget(target), event, payload });

  const eventApi = { listen, once, emit, emitTo };

  // ---- window -----------------------------------------------------------------------------------

  function currentLabels() {
    if (mockLabels) return { window: mockLabels[0], webview: mockLabels[0] };
    return { window: bridge.metadata.currentWindow.label, webview: bridge.metadata.currentWebview.label };
  }

  function eventMethods(cls, kind) {
    Object.assign(cls.prototype, {
      listen(event, handler) {
        return listen(event, handler, { target: { kind, label: this.label } });
      },
      once(event, handler) {
        return once(event, handler, { target: { kind, label: this.label } });
      },
      emit(event, payload) {
        return emit(event, payload);
      },
      emitTo(target, event, payload) {
        return emitTo(target, event, payload);
      },
    });
  }

  class Window {
    constructor(label) {
      this.label = label;
    }
    static getCurrent() {
      return getCurrentWindow();
    }
    static getAll() {
      return getAllWindows();
    }
    static async getByLabel(label) {
      return (await getAllWindows()).find((w) => w.label === label) || null;
    }
    _call(cmd, extra) {
      return invoke('plugin:window|' + cmd, Object.assign({ label: this.label }, extra));
    }
    async innerPosition() {
      return toPosition(await this._call('inner_position'));
    }
    async outerPosition() {
      return toPosition(await this._call('outer_position'));
    }
    async innerSize() {
      return toSize(await this._call('inner_size'));
    }
    async outerSize() {
      return toSize(await this._call('outer_size'));
    }
    setSize(size) {
      return this._call('set_size', { value: sizeArg(size) });
    }
    async currentMonitor() {
      return toMonitor(await this._call('current_monitor'));
    }
  }
  // Calls that take the label alone and answer a plain value.
  const plainWindowCalls = {
    close: 'close',
    hide: 'hide',
    show: 'show',
    toggleMaximize: 'internal_toggle_maximize',
    scaleFactor: 'scale_factor',
    theme: 'theme',
    title: 'title',
    isAlwaysOnTop: 'is_always_on_top',
    isClosable: 'is_closable',
    isDecorated: 'is_decorated',
    isEnabled: 'is_enabled',
    isFocused: 'is_focused',
    isFullscreen: 'is_fullscreen',
    isMaximizable: 'is_maximizable',
    isMaximized: 'is_maximized',
    isMinimizable: 'is_minimizable',
    isMinimized: 'is_minimized',
    isResizable: 'is_resizable',
    isVisible: 'is_visible',
  };
  for (const [name, cmd] of Object.entries(plainWindowCalls)) {
    Window.prototype[name] = function () {
      return this._call(cmd);
    };
  }
  eventMethods(Window, 'Window');

  const getCurrentWindow = () => new Window(currentLabels().window);

  async function getAllWindows() {
    const labels = mockLabels ? mockLabels : await invoke('plugin:window|get_all_windows', {});
    return labels.map((label) => new Window(label));
  }

  const current = () => getCurrentWindow();
  const windowApi = {
    Window,
    getCurrentWindow,
    getAllWindows,
    availableMonitors: async () => (await current()._call('available_monitors')).map(toMonitor),
    currentMonitor: () => current().currentMonitor(),
    primaryMonitor: async () => toMonitor(await current()._call('primary_monitor')),
    monitorFromPoint: async (x, y) => toMonitor(await current()._call('monitor_from_point', { x, y })),
    cursorPosition: async () => toPosition(await current()._call('cursor_position')),
    LogicalSize,
    PhysicalSize,
    LogicalPosition,
    PhysicalPosition,
  };

  // ---- webview ----------------------------------------------------------------------------------

  class Webview {
    constructor(window, label) {
      this.window = typeof window === 'string' ? new Window(window) : window;
      this.label = label;
    }
    static getCurrent() {
      return getCurrentWebview();
    }
    static getAll() {
      return getAllWebviews();
    }
    static async getByLabel(label) {
      return (await getAllWebviews()).find((w) => w.label === label) || null;
    }
    static async create(window, label, options = {}) {
      const windowLabel = typeof window === 'string' ? window : window.label;
      await invoke('plugin:webview|create_webview', Object.assign({}, options, { windowLabel, label }));
      return new Webview(windowLabel, label);
    }
    _call(cmd, extra) {
      return invoke('plugin:webview|' + cmd, Object.assign({ label: this.label }, extra));
    }
    async position() {
      return toPosition(await this._call('webview_position'));
    }
    async size() {
      return toSize(await this._call('webview_size'));
    }
    setSize(size) {
      return this._call('set_webview_size', { value: sizeArg(size) });
    }
    setZoom(scaleFactor) {
      return this._call('set_webview_zoom', { value: scaleFactor });
    }
    close() {
      return this._call('webview_close');
    }
    toggleDevtools() {
      return this._call('internal_toggle_devtools');
    }
  }
  eventMethods(Webview, 'Webview');

  function getCurrentWebview() {
    const labels = currentLabels();
    return new Webview(labels.window, labels.webview);
  }

  async function getAllWebviews() {
    const all = await invoke('plugin:webview|get_all_webviews', {});
    return all.map((w) => new Webview(w.windowLabel, w.label));
  }

  // A window with the web view of the same label: window methods, plus the web view's own where the
  // names differ (close and setSize stay the window's).
  class WebviewWindow extends Window {
    static getCurrent() {
      return getCurrentWebviewWindow();
    }
    static getAll() {
      return getAllWebviewWindows();
    }
    static async getByLabel(label) {
      return (await getAllWebviewWindows()).find((w) => w.label === label) || null;
    }
    static async create(label, options = {}) {
      await invoke('plugin:webview|create_webview_window', Object.assign({}, options, { label }));
      return new WebviewWindow(label);
    }
  }
  for (const name of ['position', 'size', 'setZoom', 'toggleDevtools']) {
    const body = Webview.prototype[name];
    WebviewWindow.prototype[name] = function (...args) {
      // Run the web view's method with web-view calls, not this window's.
      return body.apply({ label: this.label, _call: Webview.prototype._call }, args);
    };
  }
  eventMethods(WebviewWindow, 'WebviewWindow');

  const getCurrentWebviewWindow = () => new WebviewWindow(currentLabels().window);
  const getAllWebviewWindows = async () => (await getAllWindows()).map((w) => new WebviewWindow(w.label));

  const webviewApi = { Webview, getCurrentWebview, getAllWebviews };
  const webviewWindowApi = { WebviewWindow, getCurrentWebviewWindow, getAllWebviewWindows };

  // ---- image ------------------------------------------------------------------------------------

  function byteList(data) {
    if (data instanceof ArrayBuffer) return Array.from(new Uint8Array(data));
    if (ArrayBuffer.isView(data)) return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    return Array.from(data);
  }

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba: byteList(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await invoke('plugin:image|from_bytes', { bytes: byteList(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await invoke('plugin:image|from_path', { path }));
    }
    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }
    size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }

  // Icons may be given as an Image, a resource id, a file path or encoded bytes.
  async function iconRid(icon) {
    if (icon === null || icon === undefined) return null;
    if (icon instanceof Image) return icon.rid;
    if (typeof icon === 'number') return icon;
    if (typeof icon === 'string') return (await Image.fromPath(icon)).rid;
    return (await Image.fromBytes(icon)).rid;
  }

  const imageApi = { Image };

  // ---- menu -------------------------------------------------------------------------------------

  class MenuItemBase extends Resource {
    #id;
    #kind;
    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }
    get id() {
      return this.#id;
    }
    get kind() {
      return this.#kind;
    }
    _call(cmd, extra) {
      return invoke('plugin:menu|' + cmd, Object.assign({ rid: this.rid }, extra));
    }
  }

  async function newMenuItem(kind, opts) {
    const options = Object.assign({}, opts);
    const action = options.action;
    delete options.action;
    if ('items' in options) options.items = await itemRids(options.items);
    if ('icon' in options) options.icon = await iconRid(options.icon);
    return withCallback(action, (handler) => invoke('plugin:menu|new', { kind, options, handler }));
  }

  const textMethods = {
    text() {
      return this._call('text');
    },
    setText(text) {
      return this._call('set_text', { text });
    },
  };
  const enabledMethods = {
    isEnabled() {
      return this._call('is_enabled');
    },
    setEnabled(enabled) {
      return this._call('set_enabled', { enabled });
    },
  };
  const acceleratorMethods = {
    setAccelerator(accelerator) {
      return this._call('set_accelerator', { accelerator: accelerator === undefined ? null : accelerator });
    },
  };
  const iconMethods = {
    async setIcon(icon) {
      return this._call('set_icon', { icon: await iconRid(icon) });
    },
  };
  const containerMethods = {
    async append(items) {
      return this._call('append', { items: await itemRids(items) });
    },
    async prepend(items) {
      return this._call('prepend', { items: await itemRids(items) });
    },
    async insert(items, position) {
      return this._call('insert', { items: await itemRids(items), position });
    },
    remove(item) {
      return this._call('remove', { item: item.rid });
    },
    async removeAt(position) {
      return wrapItem(await this._call('remove_at', { position }));
    },
    async items() {
      return (await this._call('items')).map(wrapItem);
    },
    async get(id) {
      return wrapItem(await this._call('get', { id }));
    },
    popup(at, window) {
      const label = window === undefined || window === null ? currentLabels().window : typeof window === 'string' ? window : window.label;
      return this._call('popup', { at: at ? positionArg(at) : null, window: label });
    },
  };

  class MenuItem extends MenuItemBase {
    static async new(opts = {}) {
      const { rid, id } = await newMenuItem('MenuItem', opts);
      return new MenuItem(rid, id, 'MenuItem');
    }
  }
  Object.assign(MenuItem.prototype, textMethods, enabledMethods, acceleratorMethods);

  class CheckMenuItem extends MenuItemBase {
    static async new(opts = {}) {
      const { rid, id } = await newMenuItem('Check', opts);
      return new CheckMenuItem(rid, id, 'Check');
    }
    isChecked() {
      return this._call('is_checked');
    }
    setChecked(checked) {
      return this._call('set_checked', { checked });
    }
  }
  Object.assign(CheckMenuItem.prototype, textMethods, enabledMethods, acceleratorMethods);

  class IconMenuItem extends MenuItemBase {
    static async new(opts = {}) {
      const { rid, id } = await newMenuItem('Icon', opts);
      return new IconMenuItem(rid, id, 'Icon');
    }
  }
  Object.assign(IconMenuItem.prototype, textMethods, enabledMethods, acceleratorMethods, iconMethods);

  class PredefinedMenuItem extends MenuItemBase {
    static async new(opts = {}) {
      const { rid, id } = await newMenuItem('Predefined', opts);
      return new PredefinedMenuItem(rid, id, 'Predefined');
    }
  }
  Object.assign(PredefinedMenuItem.prototype, textMethods);

  class Submenu extends MenuItemBase {
    static async new(opts = {}) {
      const { rid, id } = await newMenuItem('Submenu', opts);
      return new Submenu(rid, id, 'Submenu');
    }
    setAsWindowsMenuForNSApp() {
      return this._call('set_as_windows_menu_for_nsapp');
    }
    setAsHelpMenuForNSApp() {
      return this._call('set_as_help_menu_for_nsapp');
    }
  }
  Object.assign(Submenu.prototype, textMethods, enabledMethods, iconMethods, containerMethods);

  class Menu extends MenuItemBase {
    static async new(opts = {}) {
      const { rid, id } = await newMenuItem('Menu', opts);
      return new Menu(rid, id, 'Menu');
    }
    static async default() {
      const { rid, id } = await invoke('plugin:menu|create_default', {});
      return new Menu(rid, id, 'Menu');
    }
    async setAsAppMenu() {
      return wrapItem(await this._call('set_as_app_menu'));
    }
    async setAsWindowMenu(window) {
      const label = window === undefined || window === null ? currentLabels().window : typeof window === 'string' ? window : window.label;
      return wrapItem(await this._call('set_as_window_menu', { window: label }));
    }
  }
  Object.assign(Menu.prototype, containerMethods);

  const menuKinds = { Menu, Submenu, MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem };

  function wrapItem(ref) {
    if (!ref) return null;
    const Kind = menuKinds[ref.kind] || MenuItem;
    return new Kind(ref.rid, ref.id, menuKinds[ref.kind] ? ref.kind : 'MenuItem');
  }

  // Items may be given as created items or as option objects, which are created first.
  async function itemRids(items) {
    const list = Array.isArray(items) ? items : [items];
    const rids = [];
    for (const item of list) {
      if (item instanceof MenuItemBase) rids.push(item.rid);
      else if ('item' in item) rids.push((await PredefinedMenuItem.new(item)).rid);
      else if ('items' in item) rids.push((await Submenu.new(item)).rid);
      else if ('checked' in item) rids.push((await CheckMenuItem.new(item)).rid);
      else if ('icon' in item) rids.push((await IconMenuItem.new(item)).rid);
      else rids.push((await MenuItem.new(item)).rid);
    }
    return rids;
  }

  const menuApi = { Menu, MenuItem, Submenu, CheckMenuItem, PredefinedMenuItem, IconMenuItem };

  // ---- path -------------------------------------------------------------------------------------

  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  const resolveDirectory = (directory, path) =>
    invoke('plugin:path|resolve_directory', { directory, path: path === undefined ? null : path });
  const onWindows = () => (window.__WEBSHELL_OS__ || {}).os_type === 'windows';

  const pathApi = {
    BaseDirectory,
    sep: () => (onWindows() ? '\\' : '/'),
    delimiter: () => (onWindows() ? ';' : ':'),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    normalize: (path) => invoke('plugin:path|normalize', { path }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    dirname: (path) => invoke('plugin:path|dirname', { path }),
    extname: (path) => invoke('plugin:path|extname', { path }),
    basename: (path, ext) => invoke('plugin:path|basename', { path, ext: ext === undefined ? null : ext }),
    isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
    resolveResource: (path) => resolveDirectory(BaseDirectory.Resource, path),
  };
  const dirHelpers = {
    audioDir: 'Audio',
    cacheDir: 'Cache',
    configDir: 'Config',
    dataDir: 'Data',
    localDataDir: 'LocalData',
    documentDir: 'Document',
    downloadDir: 'Download',
    pictureDir: 'Picture',
    publicDir: 'Public',
    videoDir: 'Video',
    resourceDir: 'Resource',
    tempDir: 'Temp',
    appConfigDir: 'AppConfig',
    appDataDir: 'AppData',
    appLocalDataDir: 'AppLocalData',
    appCacheDir: 'AppCache',
    appLogDir: 'AppLog',
    desktopDir: 'Desktop',
    executableDir: 'Executable',
    fontDir: 'Font',
    homeDir: 'Home',
    runtimeDir: 'Runtime',
    templateDir: 'Template',
  };
  for (const [name, dir] of Object.entries(dirHelpers)) pathApi[name] = () => resolveDirectory(BaseDirectory[dir]);

  // ---- tray (the shell has none: every call fails after admission) -------------------------------

  class TrayIcon extends Resource {
    #id;
    constructor(rid, id) {
      super(rid);
      this.#id = id;
    }
    get id() {
      return this.#id;
    }
    static async new(opts = {}) {
      const options = Object.assign({}, opts);
      const action = options.action;
      delete options.action;
      if ('icon' in options) options.icon = await iconRid(options.icon);
      if ('menu' in options) options.menu = options.menu ? options.menu.rid : null;
      const { rid, id } = await withCallback(action, (handler) => invoke('plugin:tray|new', { options, handler }));
      return new TrayIcon(rid, id);
    }
    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid === null || rid === undefined ? null : new TrayIcon(rid, id);
    }
    static removeById(id) {
      return invoke('plugin:tray|remove_by_id', { id });
    }
    _call(cmd, extra) {
      return invoke('plugin:tray|' + cmd, Object.assign({ rid: this.rid }, extra));
    }
    async setIcon(icon) {
      return this._call('set_icon', { icon: await iconRid(icon) });
    }
    setMenu(menu) {
      return this._call('set_menu', { menu: menu ? menu.rid : null });
    }
    setTooltip(tooltip) {
      return this._call('set_tooltip', { tooltip: tooltip === undefined ? null : tooltip });
    }
    setTitle(title) {
      return this._call('set_title', { title: title === undefined ? null : title });
    }
    setVisible(visible) {
      return this._call('set_visible', { visible });
    }
    setTempDirPath(path) {
      return this._call('set_temp_dir_path', { path: path === undefined ? null : path });
    }
    setIconAsTemplate(asTemplate) {
      return this._call('set_icon_as_template', { asTemplate });
    }
    setShowMenuOnLeftClick(onLeft) {
      return this._call('set_show_menu_on_left_click', { onLeft });
    }
  }
  const trayApi = { TrayIcon };

  // ---- app --------------------------------------------------------------------------------------

  const appApi = {
    getName: () => invoke('plugin:app|name', {}),
    getVersion: () => invoke('plugin:app|version', {}),
    getIdentifier: () => invoke('plugin:app|identifier', {}),
    getBundleType: () => invoke('plugin:app|bundle_type', {}),
    getShellVersion: () => invoke('plugin:app|webshell_version', {}),
    onBackButtonPress: (handler) => addPluginListener('app', 'back-button', handler),
  };

  // ---- mocks ------------------------------------------------------------------------------------

  const mocksApi = {
    // handler(cmd, args, options) answers every call of the page API (a thrown error rejects it).
    mockIPC(handler) {
      mockHandler = handler;
    },
    // The window labels the page API reports, the first being the current window.
    mockWindows(current, ...additional) {
      mockLabels = [current, ...additional];
    },
    clearMocks() {
      mockHandler = null;
      mockLabels = null;
    },
  };

  // ---- the global object ------------------------------------------------------------------------

  const api = {};
  const namespaces = {
    app: appApi,
    core,
    dpi,
    event: eventApi,
    image: imageApi,
    menu: menuApi,
    mocks: mocksApi,
    path: pathApi,
    tray: trayApi,
    webview: webviewApi,
    webviewWindow: webviewWindowApi,
    window: windowApi,
  };
  for (const [name, ns] of Object.entries(namespaces)) readOnly(api, name, Object.freeze(ns));
  readOnly(window, '__WEBSHELL__', api);
})();
