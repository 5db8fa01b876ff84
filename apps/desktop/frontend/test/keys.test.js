import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, row, view } from '../test-support/fixture.js';
import { keyCode } from '../assets/keys.js';

test('the five keys send their codes with the default suppressed', () => {
  const cases = [
    ['Enter', {}, 0],
    ['Escape', {}, 1],
    ['Tab', {}, 2],
    ['Tab', { shiftKey: true }, 2],
    ['ArrowUp', {}, 3],
    ['ArrowDown', {}, 4],
    ['ArrowDown', { ctrlKey: true, altKey: true }, 4],
    ['Enter', { metaKey: true }, 0],
    ['a', {}, null],
    ['Backspace', {}, null],
    ['Home', {}, null],
    ['ArrowLeft', {}, null],
    ['Shift', { shiftKey: true }, null],
  ];
  for (const [key, mods, code] of cases) {
    const p = loadPage();
    p.type('text');
    p.runtime.calls.length = 0;
    const ev = p.press(key, mods);
    const name = `${key} ${JSON.stringify(mods)}`;
    if (code === null) {
      assert.equal(ev.defaultPrevented, false, name);
      assert.deepEqual(p.runtime.calls, [], name);
    } else {
      assert.equal(ev.defaultPrevented, true, name);
      assert.deepEqual(p.runtime.calls, [['Key', code]], name);
    }
  }
});

test('Escape hides as well only when the field is empty', () => {
  const p = loadPage();
  p.type('abc');
  p.runtime.calls.length = 0;
  p.press('Escape');
  assert.deepEqual(p.runtime.calls, [['Key', 1]]);

  p.runtime.calls.length = 0;
  p.type('');
  p.press('Escape');
  assert.deepEqual(p.runtime.calls, [
    ['Input', ''],
    ['Key', 1],
    ['Hide'],
  ]);
});

test('Tab keeps the focus in the field', () => {
  const p = loadPage();
  const input = p.$('.search-input');
  assert.equal(p.doc.activeElement, input);
  const ev = p.press('Tab');
  assert.equal(ev.defaultPrevented, true);
  assert.equal(p.doc.activeElement, input);
  assert.deepEqual(p.runtime.calls, [['Key', 2]]);
});

test('keys that finish an input-method composition stay with it', () => {
  const p = loadPage();
  for (const key of ['Enter', 'Escape', 'ArrowDown']) {
    const ev = p.press(key, { isComposing: true });
    assert.equal(ev.defaultPrevented, false, key);
  }
  assert.deepEqual(p.runtime.calls, []);
});

test('Enter counts an opened result of the selected row, else the first', () => {
  const cases = [
    {
      name: 'selected row with a hint',
      v: view({ Query: '2+3', Rows: [row('a'), row('calc', { RendererHint: 'calculator' })], SelectedID: 'calc' }),
      kind: 'calculator',
    },
    { name: 'selected row without a hint', v: view({ Query: 'f', Rows: [row('a', { RendererHint: 'x' }), row('b')], SelectedID: 'b' }), kind: 'row' },
    { name: 'no selection', v: view({ Query: 'f', Rows: [row('a', { RendererHint: 'qevSettingsEntry' }), row('b')], SelectedID: '' }), kind: 'qevSettingsEntry' },
    { name: 'no rows', v: view({ Query: 'zzz' }), kind: null },
  ];
  for (const c of cases) {
    const p = loadPage();
    p.show(c.v);
    p.press('Enter');
    assert.deepEqual(p.runtime.calls, [['Key', 0]], c.name);
    if (c.kind === null) {
      assert.equal(p.stats.visit.resultsOpened, 0, c.name);
      assert.deepEqual(p.recorded, [], c.name);
    } else {
      assert.equal(p.stats.visit.resultsOpened, 1, c.name);
      assert.deepEqual(p.recorded, [['result_open', { kind: c.kind }]], c.name);
    }
  }
});

test('which presses are the launcher\'s keys', () => {
  const cases = [
    [{ key: 'Enter' }, 0],
    [{ key: 'ArrowUp', shiftKey: true }, 3],
    [{ key: 'enter' }, null],
    [{ key: 'Esc' }, null],
    [{ key: 'Unidentified' }, null],
    // Names of the table object's own prototype are no keys.
    [{ key: 'constructor' }, null],
    [{ key: 'toString' }, null],
    // A composition: flagged, or only told by the legacy code 229.
    [{ key: 'Enter', isComposing: true }, null],
    [{ key: 'Enter', keyCode: 229 }, null],
    [{ key: 'Tab', keyCode: 9 }, 2],
  ];
  for (const [e, want] of cases) assert.equal(keyCode(e), want, JSON.stringify(e));
});
