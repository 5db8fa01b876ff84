import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { fakeScheduler, loadPage, row, view } from '../test-support/fixture.js';
import { CLEANUP_MS, WARM_UP_MS, cardState, createCard } from '../assets/card.js';

test('card states, status texts and shown parts follow each View', () => {
  const cases = [
    { v: view({ Query: '' }), state: 'idle', status: null },
    { v: view({ Query: '   ' }), state: 'idle', status: null },
    { v: view({ Query: 'zzz' }), state: 'empty', status: 'No results', busy: false },
    { v: view({ Query: 'zzz', Searching: true }), state: 'empty', status: 'Searching…', busy: true },
    { v: view({ Query: 'zzz', Spinner: true }), state: 'empty', status: 'Searching…', busy: true },
    { v: view({ Query: '', Rows: [row('a')], SelectedID: 'a' }), state: 'results', status: null },
    { v: view({ Query: 'x', Rows: [row('a')], Searching: true }), state: 'results', status: null },
  ];
  for (const c of cases) {
    const p = loadPage();
    p.show(c.v);
    p.sched.frame();
    p.sched.advance(320);
    const name = JSON.stringify(c.v.Query) + (c.v.Searching ? ' searching' : '') + (c.v.Spinner ? ' spinner' : '');
    assert.equal(p.$('#card').getAttribute('data-state'), c.state, name);
    const status = p.$('#status');
    if (c.status === null) {
      assert.equal(status.hidden, true, name);
      assert.equal(status.textContent, '', name);
      assert.equal(status.classList.contains('is-searching'), false, name);
    } else {
      assert.equal(status.hidden, false, name);
      assert.equal(status.textContent, c.status, name);
      assert.equal(status.classList.contains('is-searching'), c.busy, name);
    }
    const results = c.state === 'results';
    assert.equal(p.$('#results').hidden, !results, name);
    assert.equal(p.$('#footer').hidden, !results, name);
  }
});

test('the status line follows the searching flags without a state change', () => {
  const p = loadPage();
  p.show(view({ Query: 'zzz', Searching: true }));
  p.sched.frame();
  p.show(view({ Query: 'zzz', Searching: true, Spinner: true }));
  assert.equal(p.$('#status').textContent, 'Searching…');
  p.show(view({ Query: 'zzz' }));
  assert.equal(p.$('#status').textContent, 'No results');
  assert.equal(p.$('#status').classList.contains('is-searching'), false);
  assert.equal(p.$('#card').getAttribute('data-state'), 'empty');
});

test('a changed state is set on the next animation frame, an unchanged one at once', () => {
  const p = loadPage();
  const card = p.$('#card');
  p.show(view({ Query: 'a', Rows: [row('a')], SelectedID: 'a' }));
  assert.equal(card.getAttribute('data-state'), 'idle');
  assert.equal(p.$('#results').hidden, false, 'the list shows before the frame');
  p.sched.frame();
  assert.equal(card.getAttribute('data-state'), 'results');

  p.show(view({ Query: 'ab', Rows: [row('b')], SelectedID: 'b' }));
  assert.equal(card.getAttribute('data-state'), 'results');

  // Two changes before a frame: only the newer one lands.
  p.show(view({ Query: 'abc' }));
  p.show(view({ Query: '' }));
  p.sched.frame();
  assert.equal(card.getAttribute('data-state'), 'idle');
});

test('collapsing keeps the old rows until the transition ends or 320 ms pass', () => {
  const p = loadPage();
  p.show(view({ Query: 'a', Rows: [row('a'), row('b')], SelectedID: 'a' }));
  p.sched.frame();
  p.sched.advance(1000);

  p.show(view({ Query: '' }));
  p.sched.frame();
  assert.equal(p.$('#card').getAttribute('data-state'), 'idle');
  p.sched.advance(319);
  assert.deepEqual(p.rowIds(), ['a', 'b']);
  assert.equal(p.$('#results').hidden, false);
  assert.equal(p.$('#footer').hidden, false);
  p.sched.advance(1);
  assert.deepEqual(p.rowIds(), []);
  assert.equal(p.$('#results').hidden, true);
  assert.equal(p.$('#footer').hidden, true);
  assert.equal(p.$('#status').hidden, true);
});

test('the card transition end cleans up early; a child transition does not', () => {
  const p = loadPage();
  p.show(view({ Query: 'a', Rows: [row('a')], SelectedID: 'a' }));
  p.sched.frame();
  p.sched.advance(1000);

  p.show(view({ Query: 'zz', Searching: true }));
  p.sched.frame();
  assert.equal(p.$('#status').textContent, 'Searching…');
  p.$('#a').dispatchEvent(new p.win.Event('transitionend', { bubbles: true }));
  assert.deepEqual(p.rowIds(), ['a']);
  p.$('#card').dispatchEvent(new p.win.Event('transitionend', { bubbles: true }));
  assert.deepEqual(p.rowIds(), []);
  assert.equal(p.$('#results').hidden, true);
  assert.equal(p.$('#status').hidden, false, 'the empty state keeps its status line');
  assert.equal(p.sched.pendingTimers, 0, 'the 320 ms fallback is dropped');
});

test('a newer View cancels a pending clean-up', () => {
  const p = loadPage();
  p.show(view({ Query: 'a', Rows: [row('a')], SelectedID: 'a' }));
  p.sched.frame();
  p.sched.advance(1000);

  p.show(view({ Query: 'ax' }));
  p.sched.frame();
  p.sched.advance(100);
  p.show(view({ Query: 'a', Rows: [row('b'), row('c')], SelectedID: 'c' }));
  p.sched.frame();
  p.sched.advance(1000);
  p.$('#card').dispatchEvent(new p.win.Event('transitionend'));
  assert.equal(p.$('#card').getAttribute('data-state'), 'results');
  assert.deepEqual(p.rowIds(), ['b', 'c']);
  assert.equal(p.$('#results').hidden, false);
  assert.equal(p.$('#footer').hidden, false);
  assert.equal(p.$('#status').hidden, true, 'the status line goes once rows are back');
  assert.equal(p.$('#status').textContent, '');
});

test('from the empty state to results the status line stays until the clean-up', () => {
  const p = loadPage();
  p.show(view({ Query: 'zz' }));
  p.sched.frame();
  p.sched.advance(1000);
  p.show(view({ Query: 'zzz', Rows: [row('a')], SelectedID: 'a' }));
  assert.equal(p.$('#status').hidden, false);
  p.sched.frame();
  p.sched.advance(320);
  assert.equal(p.$('#status').hidden, true);
  assert.equal(p.$('#status').textContent, '');
});

test('a sample list is laid out once while the card is idle and never stays; shown rows are left alone', () => {
  for (const shown of [null, 'empty', 'results']) {
    const p = loadPage();
    const laidOut = [];
    const list = p.$('#results');
    Object.defineProperty(list, 'offsetHeight', {
      get() {
        laidOut.push({ hidden: list.hidden, footer: p.$('#footer').hidden, rows: list.childElementCount });
        return 0;
      },
    });
    if (shown === 'empty') p.show(view({ Query: 'zzz' }));
    if (shown === 'results') p.show(view({ Query: 'a', Rows: [row('a')], SelectedID: 'a' }));
    p.sched.frame();
    p.sched.advance(WARM_UP_MS);
    const name = String(shown);
    if (shown === 'results') {
      assert.deepEqual(laidOut, [], name);
      assert.deepEqual(p.rowIds(), ['a'], name);
      assert.equal(list.hidden, false, name);
      continue;
    }
    assert.deepEqual(laidOut, [{ hidden: false, footer: false, rows: 2 }], name);
    assert.equal(list.hidden, true, name);
    assert.equal(p.$('#footer').hidden, true, name);
    assert.equal(list.childElementCount, 0, name);
    assert.equal(p.$('#status').hidden, shown !== 'empty', name);
    // The first results after it are drawn as ever.
    p.show(view({ Query: 'b', Rows: [row('b')], SelectedID: 'b' }));
    assert.deepEqual(p.rowIds(), ['b'], name);
  }
});

test('the state of a View, whatever its fields hold', () => {
  const cases = [
    [{ Query: 'a', Rows: [row('a')] }, 'results'],
    [{ Query: 'a', Rows: [] }, 'empty'],
    [{ Query: 'a', Rows: { 0: row('a'), length: 1 } }, 'empty'],
    [{ Query: ' \t\n', Rows: null }, 'idle'],
    [{ Query: null }, 'idle'],
    [{ Query: 0 }, 'empty'],
    [{}, 'idle'],
  ];
  for (const [v, want] of cases) assert.equal(cardState(v), want, JSON.stringify(v));
});

test('however often the card moves, one clean-up at most waits for the animation', () => {
  const doc = new JSDOM('<!doctype html><body></body>').window.document;
  const ui = {};
  for (const name of ['card', 'status', 'results', 'footer', 'action']) {
    ui[name] = doc.body.appendChild(doc.createElement('div'));
  }
  const sched = fakeScheduler();
  let listeners = 0;
  const { addEventListener: add, removeEventListener: remove } = ui.card;
  ui.card.addEventListener = function (...args) {
    listeners++;
    add.apply(this, args);
  };
  ui.card.removeEventListener = function (...args) {
    listeners--;
    remove.apply(this, args);
  };
  let cleared = 0;
  const card = createCard(doc, ui, { ...sched, clearRows: () => cleared++ });

  const views = [view({ Query: 'a', Rows: [row('a')] }), view({ Query: 'ab' }), view({ Query: '' })];
  for (let i = 0; i < 30; i++) {
    card.show(views[i % 3]);
    if (i % 2) sched.frame();
    sched.advance(100);
    assert.ok(sched.pendingTimers <= 1, `after move ${i}`);
    assert.ok(listeners <= 1, `after move ${i}`);
  }
  // The last move, to the idle card, cleans up once.
  const before = cleared;
  sched.frame();
  sched.advance(CLEANUP_MS);
  assert.equal(cleared, before + 1);
  assert.equal(sched.pendingTimers, 0);
  assert.equal(listeners, 0);
  assert.equal(ui.card.getAttribute('data-state'), 'idle');
});
