import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, row, view } from '../test-support/fixture.js';
import { actionsOf } from '../assets/actions.js';

const copy = { ID: 'copy', Title: 'Copy', Icon: 'doc.on.doc', Invocation: { ID: 'x.copy', Arg: {} }, KeepOpen: true, Toast: 'Copied' };
const pin = { ID: 'pin', Title: 'Pin', Icon: 'pin', Invocation: { ID: 'x.pin', Arg: {} }, KeepOpen: true, Toast: '' };
const clip = row('clip', {
  Title: 'Hello',
  Icon: { Kind: 1, Ref: 'text.alignleft', Tint: '' },
  PrimaryActionTitle: 'Paste',
  Actions: [copy, pin],
});
const plain = row('plain', { Title: 'Files' });

// A page showing the clipboard row selected, after typing "hel".
function pageWithRows(rows = [clip, plain], selected = 'clip') {
  const p = loadPage();
  p.type('hel');
  p.show(view({ Generation: 2, Query: 'hel', Rows: rows, SelectedID: selected }));
  p.runtime.calls.length = 0;
  return p;
}

// What the action list shows: its entries' titles, the chosen one, and the symbols drawn.
function listed(p) {
  const entries = [...p.doc.querySelectorAll('#actions > .action')];
  return {
    open: !p.$('#actions').hidden,
    rows: !p.$('#results').hidden,
    titles: entries.map((e) => e.querySelector('.action-title').textContent),
    chosen: entries.findIndex((e) => e.getAttribute('aria-selected') === 'true'),
    footer: p.$('#primary-action').textContent,
  };
}

test('the entries of a row: its primary action, then those it carries', () => {
  const cases = [
    ['primary with its title', row('a', { PrimaryActionTitle: 'Paste', Actions: [copy] }), ['Paste', 'Copy']],
    ['primary without a title', row('a', { Actions: [copy, pin] }), ['Open', 'Copy', 'Pin']],
    ['none carried', row('a'), ['Open']],
    [
      'the primary action again is left out',
      row('a', {
        PrimaryActionTitle: 'Join Meeting',
        Default: { ID: 'x.open', Arg: {} },
        Actions: [
          { ID: 'join', Title: 'Join Meeting', Invocation: { ID: 'x.open', Arg: {} } },
          { ID: 'copy', Title: 'Join Meeting', Invocation: { ID: 'x.copy', Arg: {} } },
        ],
      }),
      ['Join Meeting', 'Join Meeting'],
    ],
    ['malformed actions are left out', row('a', { Actions: [null, 'x', { Title: 'No ID' }, { ID: 'bare' }] }), ['Open', 'bare']],
    ['no row', null, []],
  ];
  for (const [name, r, titles] of cases) assert.deepEqual(actionsOf(r).map((a) => a.Title), titles, name);
  assert.deepEqual(actionsOf(cases[3][1]).map((a) => a.ID), ['', 'copy'], 'the one with a command of its own stays');
  assert.deepEqual(actionsOf(clip).map((a) => a.ID), ['', 'copy', 'pin']);
});

test('Tab lists the selected row\'s actions in the card, their symbols drawn by the icon service', () => {
  const p = pageWithRows();
  assert.equal(p.$('#actions-hint').hidden, false);
  assert.equal(p.$('#actions-hint').textContent, 'TabActions');
  const ev = p.press('Tab');
  assert.equal(ev.defaultPrevented, true);
  assert.deepEqual(p.runtime.calls, []);
  assert.deepEqual(listed(p), { open: true, rows: false, titles: ['Paste', 'Copy', 'Pin'], chosen: 0, footer: 'Paste' });
  assert.equal(p.$('#actions-hint').hidden, true);

  const symbols = [...p.doc.querySelectorAll('#actions .row-icon-symbol')];
  assert.deepEqual(symbols.map((s) => s.getAttribute('data-symbol')), ['text.alignleft', 'doc.on.doc', 'pin']);
  assert.match(symbols[1].style.getPropertyValue('--symbol'), /^url\("\/icon\?kind=symbol&ref=doc\.on\.doc&size=20&scale=1"\)$/);

  // Assistive technology follows the chosen action.
  const input = p.$('#qev\\.searchField');
  assert.equal(input.getAttribute('aria-controls'), 'actions');
  assert.equal(input.getAttribute('aria-activedescendant'), 'action-0');
  p.press('ArrowDown');
  assert.equal(input.getAttribute('aria-activedescendant'), 'action-1');
  assert.equal(p.$('#announcer').textContent, 'Copy');
});

test('the arrows move in the list and Enter runs the chosen action of its row', () => {
  const cases = [
    { keys: [], want: ['RunAction', 'clip', ''] },
    { keys: ['ArrowDown'], want: ['RunAction', 'clip', 'copy'] },
    { keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], want: ['RunAction', 'clip', 'pin'] },
    { keys: ['ArrowDown', 'ArrowUp', 'ArrowUp'], want: ['RunAction', 'clip', ''] },
  ];
  for (const c of cases) {
    const p = pageWithRows();
    p.press('Tab');
    for (const k of c.keys) p.press(k);
    p.press('Enter');
    const name = c.keys.join(' ') || 'at once';
    assert.deepEqual(p.runtime.calls, [c.want], name);
    assert.deepEqual(p.recorded, [['result_open', { kind: 'row' }]], name);
    assert.equal(listed(p).open, false, name);
    assert.equal(listed(p).rows, true, name);
    assert.equal(p.$('#primary-action').textContent, 'Paste', name);
  }
});

test('Escape, Tab and Ctrl+K go back to the rows with the query intact; Ctrl+K opens as Tab', () => {
  for (const [opener, closer] of [
    ['Tab', 'Escape'],
    ['Tab', 'Tab'],
    ['k', 'Escape'],
    ['Tab', 'k'],
  ]) {
    const p = pageWithRows();
    const name = `${opener} then ${closer}`;
    p.press(opener, opener === 'k' ? { ctrlKey: true } : {});
    assert.equal(listed(p).open, true, name);
    p.press('ArrowDown');
    const ev = p.press(closer, closer === 'k' ? { ctrlKey: true } : {});
    assert.equal(ev.defaultPrevented, true, name);
    assert.deepEqual(listed(p), { open: false, rows: true, titles: [], chosen: -1, footer: 'Paste' }, name);
    assert.equal(p.$('.search-input').value, 'hel', name);
    assert.deepEqual(p.runtime.calls, [], name);
    assert.equal(p.$('#qev\\.searchField').getAttribute('aria-activedescendant'), 'clip', name);
  }
});

test('a row without actions: Tab goes to the launcher, Ctrl+K does nothing, and the footer offers none', () => {
  const p = pageWithRows([plain, clip], 'plain');
  assert.equal(p.$('#actions-hint').hidden, true);
  p.press('k', { ctrlKey: true });
  p.press('Tab');
  assert.deepEqual(p.runtime.calls, [['Key', 2]]);
  assert.equal(listed(p).open, false);
});

test('the open list follows the Views of its row, and typing closes it', () => {
  const p = pageWithRows();
  p.press('Tab');
  p.press('ArrowDown');
  p.press('ArrowDown');

  // The row again, its pin action now an unpin one: the list shows it, the choice kept.
  const unpin = { ...pin, Title: 'Unpin', Icon: 'pin.slash' };
  p.show(view({ Generation: 3, Query: 'hel', Rows: [{ ...clip, Actions: [copy, unpin] }, plain], SelectedID: 'clip' }));
  assert.deepEqual(listed(p), { open: true, rows: false, titles: ['Paste', 'Copy', 'Unpin'], chosen: 2, footer: 'Unpin' });

  // Another row selected: the list stays with the row it was opened for.
  p.show(view({ Generation: 3, Query: 'hel', Rows: [clip, plain], SelectedID: 'plain' }));
  assert.equal(listed(p).open, true);

  // The row gone: back to the rows.
  p.show(view({ Generation: 4, Query: 'hel', Rows: [plain], SelectedID: 'plain' }));
  assert.deepEqual(listed(p), { open: false, rows: true, titles: [], chosen: -1, footer: 'Open' });

  p.show(view({ Generation: 5, Query: 'hel', Rows: [clip, plain], SelectedID: 'clip' }));
  p.press('Tab');
  p.type('hell');
  assert.equal(listed(p).open, false);
  assert.deepEqual(p.runtime.calls, [['Input', 'hell']]);
});
