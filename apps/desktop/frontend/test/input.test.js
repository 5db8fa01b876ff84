import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, row, view } from '../test-support/fixture.js';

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

test('typing calls Input with the untrimmed text and counts a query once', () => {
  const p = loadPage();
  p.type('a');
  assert.deepEqual(p.runtime.calls, [['Input', 'a']]);
  assert.equal(p.stats.visit.queriesRun, 1);
  p.show(view({ Query: 'a', Searching: true }));
  p.type('ab');
  assert.deepEqual(p.runtime.calls, [
    ['Input', 'a'],
    ['Input', 'ab'],
  ]);
  assert.equal(p.stats.visit.queriesRun, 1);

  const q = loadPage();
  q.type('  ');
  assert.equal(q.stats.visit.queriesRun, 0, 'blank text is no query');
  q.show(view({ Query: '  ' }));
  q.type(' x ');
  assert.deepEqual(q.runtime.calls, [
    ['Input', '  '],
    ['Input', ' x '],
  ]);
  assert.equal(q.stats.visit.queriesRun, 1);
  q.show(view({ Query: ' x ' }));
  q.type('');
  q.show(view({ Query: '' }));
  q.type('y');
  assert.equal(q.stats.visit.queriesRun, 2, 'a new query after clearing the field');
});

test('Views still on their way do not put back older text', () => {
  const p = loadPage();
  const input = p.$('.search-input');
  p.type('a');
  p.type('ab');
  // The launcher's View for "a" arrives after "b" was typed.
  p.show(view({ Generation: 2, Query: 'a', Searching: true }));
  assert.equal(input.value, 'ab');
  // The earlier search publishing again is no news either.
  p.show(view({ Generation: 2, Query: 'a', Rows: [row('x')], SelectedID: 'x' }));
  assert.equal(input.value, 'ab');
  p.type('abc');
  p.show(view({ Generation: 3, Query: 'ab' }));
  assert.equal(input.value, 'abc');
  p.show(view({ Generation: 4, Query: 'abc' }));
  assert.equal(input.value, 'abc');
  // Text the page never sent is the launcher's own rewrite.
  p.show(view({ Generation: 5, Query: '' }));
  assert.equal(input.value, '');
  assert.deepEqual(
    p.runtime.calls.map((c) => c[1]),
    ['a', 'ab', 'abc'],
  );
});

// Typed texts, then the Views that come back (each a new search unless
// `same`), then what the field must show after each View.
test('each typed text is answered by one search, oldest first', () => {
  const cases = [
    {
      name: 'a correction does not come back ("a", "ab", "a")',
      typed: ['a', 'ab', 'a'],
      views: [{ q: 'a' }, { q: 'ab' }, { q: 'a' }],
      field: ['a', 'a', 'a'],
    },
    {
      name: 'emptying and retyping does not blank the field ("a", "", "a")',
      typed: ['a', '', 'a'],
      views: [{ q: 'a' }, { q: '' }, { q: 'a' }],
      field: ['a', 'a', 'a'],
    },
    {
      name: 'a republished search answers nothing new',
      typed: ['a', 'ab', 'a'],
      views: [{ q: 'a' }, { q: 'a', same: true }, { q: 'ab' }, { q: 'ab', same: true }, { q: 'a' }],
      field: ['a', 'a', 'a', 'a', 'a'],
    },
    {
      name: 'searches merged away on the way are answered by a later one',
      typed: ['a', 'ab', 'abc'],
      views: [{ q: 'ab' }, { q: 'abc' }],
      field: ['abc', 'abc'],
    },
    {
      name: 'a launcher rewrite of a text never sent wins',
      typed: ['a', 'ab'],
      views: [{ q: 'a' }, { q: 'settings' }],
      field: ['ab', 'settings'],
    },
  ];
  for (const c of cases) {
    const p = loadPage();
    const input = p.$('.search-input');
    for (const t of c.typed) p.type(t);
    let gen = 1;
    c.views.forEach((v, i) => {
      if (!v.same) gen += 1;
      p.show(view({ Generation: gen, Query: v.q }));
      assert.equal(input.value, c.field[i], `${c.name}: after View ${i} ("${v.q}")`);
    });
    // The next key builds on what the user typed.
    p.type(`${input.value}x`);
    assert.deepEqual(p.runtime.calls.at(-1), ['Input', `${c.field.at(-1)}x`], c.name);
  }
});

test('a launcher rewrite while text is still on its way wins', () => {
  const p = loadPage();
  const input = p.$('.search-input');
  p.type('clip');
  p.show(view({ Generation: 2, Query: 'settings' }));
  assert.equal(input.value, 'settings');
  // With nothing pending, each View sets the field as it is.
  p.show(view({ Generation: 3, Query: 'clip' }));
  assert.equal(input.value, 'clip');
});
