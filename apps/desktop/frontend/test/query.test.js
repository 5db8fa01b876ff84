import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, row, view } from '../test-support/fixture.js';
import { querySync } from '../assets/query.js';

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

test('Views without a generation tell a search by its query', () => {
  const field = { value: '' };
  const sync = querySync(field);
  for (const text of ['a', 'ab']) {
    field.value = text;
    sync.typed(text);
  }
  // [query of the View, what the field shows after it]
  const steps = [
    ['a', 'ab'],
    ['a', 'ab'],
    ['ab', 'ab'],
    ['settings', 'settings'],
    ['settings', 'settings'],
  ];
  for (const [query, want] of steps) {
    sync.show({ Query: query });
    assert.equal(field.value, want, query);
  }
  // A repeated query answers nothing: "ab" stays pending until a View with another query.
  field.value = 'ab';
  sync.typed('ab');
  sync.show({ Query: 'settings' });
  assert.equal(field.value, 'ab');
});
