import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, row, view } from '../test-support/fixture.js';

const settings = { ID: 'qev.settings', DisplayName: 'Settings', Placeholder: 'Settings' };
const hotkey = row('qev.settings.hotkey', {
  Title: 'Hot-key',
  Subtitle: 'Ctrl+Shift+Space — type a new one, such as Ctrl+Alt+Space',
  RendererHint: 'qevHotkey',
  Default: { ID: 'qev.settings.noop', Arg: {} },
});
const login = row('qev.settings.startAtLogin', { Title: 'Start at Login', Default: { ID: 'qev.settings.toggle.startAtLogin', Arg: {} } });

// The settings after typing "hot", the Hot-key row selected.
function settingsPage() {
  const p = loadPage();
  p.type('hot');
  p.show(view({ Generation: 2, Query: 'hot', Mode: settings, Rows: [hotkey, login], SelectedID: hotkey.ID }));
  p.runtime.calls.length = 0;
  return p;
}

function field(p) {
  const input = p.$('.search-input');
  return { value: input.value, placeholder: input.placeholder, said: p.$('#announcer').textContent };
}

// What the live region reads of the Hot-key row once recording is over.
const spoken = 'Hot-key, Ctrl+Shift+Space — type a new one, such as Ctrl+Alt+Space';
const recording = { value: '', placeholder: 'Press the new hot-key…', said: 'Press the new hot-key, or Esc to stop' };

test('Enter or a click on the Hot-key row starts recording, and nothing goes to the launcher', () => {
  for (const how of ['Enter', 'click']) {
    const p = settingsPage();
    if (how === 'Enter') p.press('Enter');
    else p.doc.getElementById(hotkey.ID).dispatchEvent(new p.win.MouseEvent('click', { bubbles: true }));
    assert.deepEqual(field(p), recording, how);
    assert.deepEqual(p.runtime.calls, [], how);
  }
});

test('the first key with Ctrl, Alt or Super is written as a combination and sent as typed', () => {
  const cases = [
    [{ key: 'k', code: 'KeyK', ctrlKey: true, altKey: true }, 'ctrl+alt+k'],
    [{ key: ' ', code: 'Space', ctrlKey: true, shiftKey: true }, 'ctrl+shift+space'],
    [{ key: 'F5', code: 'F5', metaKey: true }, 'super+f5'],
    [{ key: '1', code: 'Digit1', altKey: true }, 'alt+1'],
    [{ key: '!', code: 'Digit1', altKey: true, shiftKey: true }, 'alt+shift+1'],
    [{ key: 'Enter', code: 'Enter', ctrlKey: true, altKey: true }, 'ctrl+alt+enter'],
    [{ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true, altKey: true, metaKey: true }, 'ctrl+alt+shift+super+k'],
    [{ key: 'k', code: 'KeyK', ctrlKey: true }, 'ctrl+k'],
    [{ key: 'Tab', code: 'Tab', altKey: true }, 'alt+tab'],
    [{ key: 'ArrowUp', code: 'ArrowUp', ctrlKey: true }, 'ctrl+up'],
    [{ key: 'F24', code: 'F24', ctrlKey: true }, 'ctrl+f24'],
    [{ key: '/', code: 'Slash', ctrlKey: true }, 'ctrl+/'],
    [{ key: 'ö', code: '', altKey: true }, 'alt+ö'],
  ];
  for (const [init, text] of cases) {
    const p = settingsPage();
    p.press('Enter');
    // Holding the modifiers first waits.
    if (init.ctrlKey) p.press('Control', { code: 'ControlLeft', ctrlKey: true });
    const ev = p.press(init.key, init);
    assert.equal(ev.defaultPrevented, true, text);
    assert.deepEqual(p.runtime.calls, [['Input', text]], text);
    assert.deepEqual(field(p), { value: text, placeholder: 'Settings', said: spoken }, text);
    // Recording is over: Enter confirms the launcher's offer as usual, even before it shows.
    p.press('Enter');
    assert.deepEqual(p.runtime.calls, [['Input', text], ['Key', 0]], text);
    const use = row('qev.settings.useHotkey', { Title: `Use ${text} as the Hot-key` });
    p.show(view({ Generation: 3, Query: text, Mode: settings, Rows: [use], SelectedID: use.ID }));
    p.press('Enter');
    assert.deepEqual(p.runtime.calls.at(-1), ['Key', 0], text);
  }
});

test('modifiers alone and keys without Ctrl, Alt or Super keep waiting, nothing sent', () => {
  const p = settingsPage();
  p.press('Enter');
  const waiting = [
    ['Shift', { code: 'ShiftLeft', shiftKey: true }, recording],
    ['Control', { code: 'ControlLeft', ctrlKey: true }, recording],
    ['Alt', { code: 'AltLeft', altKey: true }, recording],
    ['Meta', { code: 'MetaLeft', metaKey: true }, recording],
    ['k', { code: 'KeyK' }, { value: '', placeholder: 'Hold Ctrl, Alt or Super with the key', said: 'Hold Ctrl, Alt or Super with the key' }],
    ['K', { code: 'KeyK', shiftKey: true }, { value: '', placeholder: 'Hold Ctrl, Alt or Super with the key', said: 'Hold Ctrl, Alt or Super with the key' }],
    ['Tab', { code: 'Tab' }, { value: '', placeholder: 'Hold Ctrl, Alt or Super with the key', said: 'Hold Ctrl, Alt or Super with the key' }],
  ];
  for (const [key, init, want] of waiting) {
    const ev = p.press(key, init);
    assert.equal(ev.defaultPrevented, true, key);
    assert.deepEqual(field(p), want, key);
  }
  assert.deepEqual(p.runtime.calls, []);
  assert.equal(p.$('#actions').hidden, true);

  // A View while recording leaves the field to the keys.
  p.show(view({ Generation: 2, Query: 'hot', Mode: settings, Rows: [hotkey, login], SelectedID: hotkey.ID }));
  assert.equal(field(p).value, '');
  p.press('k', { code: 'KeyK', ctrlKey: true, altKey: true });
  assert.deepEqual(p.runtime.calls, [['Input', 'ctrl+alt+k']]);
});

test('the launcher hiding ends recording', () => {
  const p = settingsPage();
  p.press('Enter');
  p.show(view({ Generation: 3, Query: '' }));
  assert.deepEqual(field(p), { value: '', placeholder: 'Search', said: '' });
  p.press('k', { code: 'KeyK', ctrlKey: true });
  assert.equal(p.$('#actions').hidden, true);
  p.type('a');
  assert.deepEqual(p.runtime.calls, [['Input', 'a']]);
});

test('Escape stops recording: the query and placeholder come back, nothing sent', () => {
  for (const before of [[], ['k']]) {
    const p = settingsPage();
    p.press('Enter');
    for (const k of before) p.press(k, { code: 'KeyK' });
    const ev = p.press('Escape', { code: 'Escape', ctrlKey: before.length > 0 });
    assert.equal(ev.defaultPrevented, true);
    assert.deepEqual(field(p), { value: 'hot', placeholder: 'Settings', said: spoken });
    assert.deepEqual(p.runtime.calls, []);
    // The field is the field again.
    p.press('Escape');
    assert.deepEqual(p.runtime.calls, [['Key', 1]]);
  }
});
