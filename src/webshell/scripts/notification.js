// Page API: notifications. The shell has no notification service, so the calls that go to it are
// refused; showing a notification and asking for permission use the web view's own notifications.
(function () {
  'use strict';
  const api = window.__WEBSHELL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'notification')) return;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);
  const web = () => (typeof window.Notification === 'function' ? window.Notification : null);

  const Importance = Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 });
  const Visibility = Object.freeze({ Secret: -1, Private: 0, Public: 1 });
  const ScheduleEvery = Object.freeze({
    Year: 'year',
    Month: 'month',
    TwoWeeks: 'twoWeeks',
    Week: 'week',
    Day: 'day',
    Hour: 'hour',
    Minute: 'minute',
    Second: 'second',
  });

  class Schedule {
    constructor(fields) {
      Object.assign(this, fields);
    }
    static at(date, repeating = false, allowWhileIdle = false) {
      return new Schedule({ at: { date, repeating, allowWhileIdle } });
    }
    static interval(interval, allowWhileIdle = false) {
      return new Schedule({ interval: { interval, allowWhileIdle } });
    }
    static every(kind, count, allowWhileIdle = false) {
      return new Schedule({ every: { interval: kind, count, allowWhileIdle } });
    }
  }

  async function isPermissionGranted() {
    const N = web();
    return !!N && N.permission === 'granted';
  }

  async function requestPermission() {
    const N = web();
    if (!N) return 'denied';
    return N.requestPermission();
  }

  function sendNotification(options) {
    const N = web();
    if (!N) return;
    const opts = typeof options === 'string' ? { title: options } : options || {};
    try {
      new N(String(opts.title === undefined ? '' : opts.title), { body: opts.body, icon: opts.icon });
    } catch (err) {
      console.error(err);
    }
  }

  const notification = {
    Importance,
    Schedule,
    ScheduleEvery,
    Visibility,
    isPermissionGranted,
    requestPermission,
    sendNotification,
    active: () => invoke('plugin:notification|get_active', {}),
    pending: () => invoke('plugin:notification|get_pending', {}),
    cancel: (ids) => invoke('plugin:notification|cancel', { notifications: ids }),
    cancelAll: () => invoke('plugin:notification|cancel_all', {}),
    removeActive: (notifications) => invoke('plugin:notification|remove_active', { notifications }),
    removeAllActive: () => invoke('plugin:notification|remove_all_active', {}),
    registerActionTypes: (types) => invoke('plugin:notification|register_action_types', { types }),
    channels: () => invoke('plugin:notification|list_channels', {}),
    createChannel: (channel) => invoke('plugin:notification|create_channel', Object.assign({}, channel)),
    removeChannel: (id) => invoke('plugin:notification|delete_channel', { id }),
    onAction: (cb) => api.core.addPluginListener('notification', 'actionPerformed', cb),
    onNotificationReceived: (cb) => api.core.addPluginListener('notification', 'notification', cb),
  };

  Object.defineProperty(api, 'notification', { value: Object.freeze(notification), enumerable: true });
})();
