// A page that loads the shell and then leaves while its calls are still being answered.
//   ?mode=cycle&n=N  fires calls of many kinds, tells the driver it is up (event "cycle-up") and
//                    closes its own window without waiting for any answer.
//   ?mode=flood&round=R&rounds=T  fires `calls` calls without waiting and navigates to the next
//                    round at once; after the last round it tells the driver (event "flood-done").
(function () {
  'use strict';
  const params = new URLSearchParams(location.search);
  const mode = params.get('mode') || 'cycle';
  const ipc = window.__WEBSHELL_IPC__;
  const W = window.__WEBSHELL__;
  const label = ipc.metadata.currentWindow.label;
  document.getElementById('where').textContent = `${label} ${location.search}`;
  const ignore = () => {};
  const call = (cmd, args) => ipc.invoke(cmd, args).catch(ignore);

  // One of each kind of answer: at once, from a task thread, with resources and listeners of this
  // page left behind.
  const oneOfEach = (i) => {
    call('get_current_profile', {});
    call('plugin:app|version', {});
    call('plugin:path|join', { paths: ['a', 'b' + i] });
    call('plugin:event|listen', { event: 'stress', target: { kind: 'Any' }, handler: ipc.transformCallback(ignore) });
    call('plugin:menu|new', { kind: 'MenuItem', options: { text: 'item ' + i }, handler: ipc.transformCallback(ignore) });
    call('plugin:image|new', { rgba: [1, 2, 3, 255], width: 1, height: 1 });
    call('plugin:app|register_listener', { event: 'back-button', handler: '__CHANNEL__:' + ipc.transformCallback(ignore) });
    call('open_window', { label: 'no such label!', url: 'https://localhost:1/', title: 'x' });
    call('plugin:event|emit', { event: 'stress', payload: { i, text: 'x'.repeat(64) } });
  };

  if (mode === 'cycle') {
    const n = Number(params.get('n') || 0);
    for (let i = 0; i < 20; i++) oneOfEach(i);
    W.event.emit('cycle-up', n).catch(ignore);
    for (let i = 0; i < 20; i++) oneOfEach(i);
    call('plugin:window|close', { label });
    // Still calling while the window goes.
    let i = 0;
    const more = () => {
      oneOfEach(i++);
      setTimeout(more, 0);
    };
    more();
  } else {
    const round = Number(params.get('round') || 1);
    const rounds = Number(params.get('rounds') || 1);
    const calls = Number(params.get('calls') || 20000);
    if (round > rounds) {
      W.event.emit('flood-done', rounds).catch(ignore);
      return;
    }
    for (let i = 0; i < calls; i++) call('get_current_profile', {});
    const next = new URL(location.href);
    next.searchParams.set('round', String(round + 1));
    location.href = next.href;
  }
})();
