import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { event, loadPage, row, settle, view } from '../test-support/fixture.js';
import {
  FIRST_ROWS,
  MORE_ROWS,
  ROWS_AFTER_SELECTED,
  ROWS_BEFORE_SELECTED,
  ROWS_ASKED,
  RowList,
  drawnPart,
  listOf,
} from '../assets/list.js';

test('rows are rebuilt at once from each View with rows', () => {
  const p = loadPage();
  p.show(view({ Query: 'a', Rows: [row('one'), row('two'), row('three')], SelectedID: 'one' }));
  const first = p.$('#one');
  assert.deepEqual(p.rowIds(), ['one', 'two', 'three']);
  for (const r of p.doc.querySelectorAll('#results > .row')) {
    assert.equal(r.getAttribute('role'), 'option');
    assert.equal(r.getAttribute('data-identifier'), 'qev.result');
  }
  p.show(view({ Query: 'ab', Rows: [row('three'), row('one')], SelectedID: 'three' }));
  assert.deepEqual(p.rowIds(), ['three', 'one']);
  assert.notEqual(p.$('#one'), first, 'a fresh element per row');
  assert.equal(p.$('#three').getAttribute('aria-selected'), 'true');
  assert.equal(p.$('#one').getAttribute('aria-selected'), 'false');
});

test('the agenda: the first event of each day is headed by the day, and stays so as the selection moves', () => {
  const now = new Date();
  const day = (n, h) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + n, h, 0);
  const later = day(3, 9);
  const weekday = later.toLocaleDateString('en-US', { weekday: 'long', month: 'short', day: 'numeric' });
  const rows = [
    event('a', day(0, 0), day(1, 0), { AllDay: 'true' }),
    event('b', day(0, 23), day(1, 0)),
    event('c', day(1, 8), day(1, 9)),
    event('d', later, day(3, 10)),
    event('e', day(3, 11), day(3, 12)),
    row('more', { Title: 'Show more events…' }),
  ];
  const headings = (p) => [...p.doc.querySelectorAll('#results > .row')].map((r) => r.querySelector('.day-header')?.textContent ?? '');
  const p = loadPage();
  for (const selected of ['a', 'c', 'e']) {
    p.show(view({ Query: '', Rows: rows, SelectedID: selected }));
    assert.deepEqual(p.rowIds(), ['a', 'b', 'c', 'd', 'e', 'more'], selected);
    assert.deepEqual(headings(p), ['Today', '', 'Tomorrow', weekday, '', ''], selected);
  }
});

test('a row drawn the same again keeps its element; the list is touched only when it changes', () => {
  const p = loadPage();
  const icon = { Kind: 2, Ref: '/usr/share/applications/a.desktop', Tint: '' };
  const rows = () => [row('one', { Icon: icon }), row('two'), row('two')];
  p.show(view({ Query: 'a', Rows: rows(), SelectedID: 'one', Searching: true }));
  const before = [...p.$('#results').children];
  assert.equal(before.length, 3);

  // The same rows, the search now done: nothing is built, moved or changed, and no text of the
  // card is written again (each write repaints, a footer and a status line the whole list).
  const observer = new p.win.MutationObserver(() => {});
  observer.observe(p.$('#results'), { childList: true, subtree: true, attributes: true });
  const texts = new p.win.MutationObserver(() => {});
  texts.observe(p.$('#card'), { childList: true, subtree: true, characterData: true });
  p.show(view({ Query: 'a', Rows: rows(), SelectedID: 'one', Searching: false }));
  assert.deepEqual([...p.$('#results').children], before);
  assert.equal(observer.takeRecords().length, 0);
  assert.deepEqual(texts.takeRecords().map((r) => r.target.id || r.target.className), []);

  // A moved selection, a changed title and a new row are drawn afresh; the rest is kept.
  p.show(
    view({
      Query: 'ab',
      Rows: [row('two'), row('one', { Icon: icon }), row('two', { Title: 'Other' }), row('three')],
      SelectedID: 'two',
    }),
  );
  const after = [...p.$('#results').children];
  assert.deepEqual(p.rowIds(), ['two', 'one', 'two', 'three']);
  assert.ok(!before.includes(after[0]), 'selected now: drawn afresh');
  assert.equal(after[0].getAttribute('aria-selected'), 'true');
  assert.equal(after[1].getAttribute('aria-selected'), 'false');
  assert.ok(!before.includes(after[1]), 'no longer selected: drawn afresh');
  assert.equal(after[2].querySelector('.row-title').textContent, 'Other');
  assert.ok(!before.includes(after[2]) && !before.includes(after[3]));
  p.show(view({ Query: 'abc', Rows: [row('one', { Icon: icon }), row('three')], SelectedID: 'three' }));
  assert.equal(p.$('#results').children[0], after[1], 'an unselected row kept across Views');
  assert.notEqual(p.$('#results').children[1], after[3], 'selected now: drawn afresh');

  // Rows cleared from the card are not held for later.
  p.show(view({ Query: '', Rows: null }));
  p.sched.advance(1000);
  assert.equal(p.$('#results').children.length, 0);
  p.show(view({ Query: 'abc', Rows: [row('one', { Icon: icon }), row('three')], SelectedID: 'three' }));
  assert.ok([...p.$('#results').children].every((e) => !after.includes(e)));
});

// A list of n rows "r0".."r{n-1}".
function manyRows(n, prefix = 'r') {
  return Array.from({ length: n }, (_, i) => row(`${prefix}${i}`));
}

// Lays the results list out as if each drawn row were 40px high in a 100px list, scrolls it
// to `top` and lets the page see the scroll.
function scrollList(p, top) {
  const list = p.$('#results');
  Object.defineProperty(list, 'clientHeight', { value: 100, configurable: true });
  Object.defineProperty(list, 'scrollHeight', { value: list.children.length * 40, configurable: true });
  Object.defineProperty(list, 'scrollTop', { value: top, configurable: true, writable: true });
  list.dispatchEvent(new p.win.Event('scroll'));
}

// The IDs "r{from}".."r{to - 1}".
function span(from, to, prefix = 'r') {
  return Array.from({ length: to - from }, (_, i) => `${prefix}${from + i}`);
}

test('a long list draws its first rows and the selected one, each telling its place in the whole', () => {
  const cases = [
    { name: 'first row selected', selected: 'r0', drawn: span(0, FIRST_ROWS) },
    { name: 'nothing selected', selected: 'none', drawn: span(0, FIRST_ROWS) },
    { name: 'selected a little beyond the first rows', selected: 'r40', drawn: span(0, 41 + ROWS_AFTER_SELECTED) },
    {
      name: 'selected far down: the rows between are not drawn',
      selected: 'r200',
      drawn: [...span(0, FIRST_ROWS), ...span(200 - ROWS_BEFORE_SELECTED, 201 + ROWS_AFTER_SELECTED)],
      gap: true,
    },
    { name: 'selected near the end', selected: 'r497', drawn: [...span(0, FIRST_ROWS), ...span(487, 500)], gap: true },
  ];
  for (const c of cases) {
    const p = loadPage();
    p.show(view({ Query: 'w', Rows: manyRows(500), SelectedID: c.selected }));
    const rows = [...p.doc.querySelectorAll('#results > .row')];
    assert.deepEqual(
      rows.map((r) => r.id),
      c.drawn,
      c.name,
    );
    rows.forEach((r) => {
      assert.equal(r.getAttribute('aria-setsize'), '500', c.name);
      assert.equal(r.getAttribute('aria-posinset'), String(Number(r.id.slice(1)) + 1), c.name);
    });
    // An empty block stands where rows are missing, and only there.
    const gapAt = [...p.$('#results').children].findIndex((e) => e.classList.contains('rows-gap'));
    assert.equal(gapAt, c.gap ? FIRST_ROWS : -1, c.name);
    const selected = rows.filter((r) => r.getAttribute('aria-selected') === 'true').map((r) => r.id);
    assert.deepEqual(selected, c.selected === 'none' ? [] : [c.selected], c.name);
    if (c.selected !== 'none') assert.equal(p.scrolled.at(-1).el.id, c.selected, c.name);
  }

  // A short list is drawn whole.
  const p = loadPage();
  p.show(view({ Query: 'w', Rows: manyRows(3), SelectedID: 'r2' }));
  assert.deepEqual(p.rowIds(), ['r0', 'r1', 'r2']);
  assert.equal(p.$('#r2').getAttribute('aria-setsize'), '3');
});

test('scrolling near the drawn end draws the next rows, and the list keeps them while it stays', () => {
  const p = loadPage();
  p.show(view({ Query: 'w', Rows: manyRows(500), SelectedID: 'r0' }));
  const first = [...p.$('#results').children];

  // Far from the end: nothing more.
  scrollList(p, 0);
  assert.equal(p.$('#results').children.length, FIRST_ROWS);
  // Within a screen of the end: the next part, appended after the rows already drawn.
  scrollList(p, FIRST_ROWS * 40 - 150);
  let shown = [...p.$('#results').children];
  assert.equal(shown.length, FIRST_ROWS + MORE_ROWS);
  assert.deepEqual(shown.slice(0, FIRST_ROWS), first, 'the drawn rows are kept');
  assert.deepEqual(
    shown.map((r) => r.id),
    manyRows(FIRST_ROWS + MORE_ROWS).map((r) => r.ID),
  );
  assert.equal(shown.at(-1).getAttribute('aria-posinset'), String(FIRST_ROWS + MORE_ROWS));

  // The selection moving within the same list (and the search finishing) does not shrink it.
  p.show(view({ Query: 'w', Rows: manyRows(500), SelectedID: 'r1' }));
  assert.equal(p.$('#results').children.length, FIRST_ROWS + MORE_ROWS);
  assert.equal(p.$('#r1').getAttribute('aria-selected'), 'true');
  assert.equal(p.$('#r0').getAttribute('aria-selected'), 'false');

  // Scrolled to the very end, over and over: every row once, in order, and no more.
  for (let i = 0; i < 40; i++) scrollList(p, p.$('#results').children.length * 40 - 100);
  assert.deepEqual(p.rowIds(), manyRows(500).map((r) => r.ID));

  // A new list starts from its first rows again.
  p.show(view({ Query: 'wo', Rows: manyRows(400, 'n'), SelectedID: 'n0' }));
  assert.deepEqual(p.rowIds(), manyRows(FIRST_ROWS, 'n').map((r) => r.ID));
  assert.equal(p.$('#n0').getAttribute('aria-setsize'), '400');

  // Rows cleared from the card leave nothing to draw on a later scroll.
  p.show(view({ Query: '', Rows: null }));
  p.sched.advance(1000);
  scrollList(p, 0);
  assert.equal(p.$('#results').children.length, 0);
});

test('a View carrying the first part of a long list: the rest is asked for as the list scrolls', async () => {
  const asked = [];
  const p = loadPage({
    answers: { Rows: (version, from, count) => new Promise((resolve) => asked.push({ version, from, count, resolve })) },
  });
  const all = manyRows(500);
  const part = (n, selected, version = 7) =>
    view({ Query: 'w', Rows: all.slice(0, n), RowCount: 500, RowsVersion: version, SelectedID: selected });
  const flush = () => new Promise((resolve) => setImmediate(resolve));
  const atEnd = () => scrollList(p, p.$('#results').children.length * 40 - 100);

  p.show(part(40, 'r0'));
  assert.deepEqual(p.rowIds(), ids(all, FIRST_ROWS));
  assert.equal(p.$('#r0').getAttribute('aria-setsize'), '500');
  // The carried rows are drawn first; the next ones are asked for once, however often it scrolls.
  atEnd();
  atEnd();
  assert.deepEqual(p.rowIds(), ids(all, 40));
  assert.deepEqual(asked.map((a) => [a.version, a.from, a.count]), [[7, 40, ROWS_ASKED]]);
  // Rows arriving while the list is at its drawn end are drawn at once.
  asked[0].resolve(all.slice(40, 40 + ROWS_ASKED));
  await flush();
  assert.deepEqual(p.rowIds(), ids(all, 40 + MORE_ROWS));
  assert.equal(p.$('#r59').getAttribute('aria-posinset'), '60');

  // The selection moving within the same list keeps the rows drawn and those fetched.
  p.show(part(40, 'r1'));
  assert.deepEqual(p.rowIds(), ids(all, 40 + MORE_ROWS));
  atEnd();
  atEnd();
  assert.deepEqual(p.rowIds(), ids(all, 100));
  assert.deepEqual(asked.at(-1).from, 100);

  // A new list before the answer: the answer is for the old one and is dropped.
  const other = manyRows(300, 'n');
  p.show(view({ Query: 'wo', Rows: other.slice(0, 40), RowCount: 300, RowsVersion: 8, SelectedID: 'n0' }));
  asked.at(-1).resolve(all.slice(100, 160));
  await flush();
  atEnd();
  atEnd();
  assert.deepEqual(p.rowIds(), ids(other, 40));
  assert.deepEqual([asked.at(-1).version, asked.at(-1).from], [8, 40]);
  // A stale list answers nothing: the list stays as it is.
  asked.at(-1).resolve(null);
  await flush();
  atEnd();
  assert.deepEqual(p.rowIds(), ids(other, 40));
});

function ids(rows, n) {
  return rows.slice(0, n).map((r) => r.ID);
}

// A list placed on screen for tests of its empty block: the list shows 0..100, and
// `scrollWith(top, bottom)` puts the block there and scrolls. Until `layOut()` no row has a
// height; after it rows are 40px high and 42px apart.
function placedList(p) {
  const list = p.$('#results');
  const gap = () => list.querySelector('.rows-gap');
  const place = (el, top, bottom) => (el.getBoundingClientRect = () => ({ top, bottom }));
  place(list, 0, 100);
  // Far from the list's drawn end, which draws rows of its own.
  Object.defineProperty(list, 'clientHeight', { value: 100, configurable: true });
  Object.defineProperty(list, 'scrollHeight', { value: 1e6, configurable: true });
  const scrollWith = (top, bottom) => {
    place(gap(), top, bottom);
    list.dispatchEvent(new p.win.Event('scroll'));
  };
  const layOut = () => {
    const proto = p.win.HTMLElement.prototype;
    Object.defineProperty(proto, 'offsetHeight', {
      configurable: true,
      get() {
        return this.classList.contains('row') ? 40 : 0;
      },
    });
    Object.defineProperty(proto, 'offsetTop', {
      configurable: true,
      get() {
        let i = 0;
        for (let e = this.previousElementSibling; e; e = e.previousElementSibling) i++;
        return i * 42;
      },
    });
  };
  return { gap, scrollWith, layOut };
}

test('the rows between the first ones and a selection far down are drawn as the list reaches them', () => {
  const p = loadPage();
  const all = manyRows(5000);
  p.show(view({ Query: 'a', Rows: all, SelectedID: 'r4000' }));
  const window = span(4000 - ROWS_BEFORE_SELECTED, 4001 + ROWS_AFTER_SELECTED);
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS), ...window]);
  assert.equal(p.scrolled.at(-1).el.id, 'r4000');

  // The selection moving up within the same list draws the rows it comes to; the rest stay.
  p.show(view({ Query: 'a', Rows: all, SelectedID: 'r3980' }));
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS), ...span(3980 - ROWS_BEFORE_SELECTED, 4011)]);

  const { gap, scrollWith, layOut } = placedList(p);
  // Before any row is laid out the block has no height yet, and draws nothing even in view.
  scrollWith(-9000, 50);
  assert.equal(p.rowIds().length, FIRST_ROWS + 41);
  assert.equal(gap().style.height, '');
  layOut();

  // Below the view: nothing is drawn.
  scrollWith(150, 9000);
  assert.equal(gap().style.height, `${(3970 - FIRST_ROWS) * 42 - 2}px`);
  assert.equal(p.rowIds().length, FIRST_ROWS + 41);
  // Its end in view (scrolled up from the selection): the rows above the drawn ones, a part at
  // a time, at most ten parts for one scroll.
  scrollWith(-9000, 50);
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS), ...span(3970 - 10 * MORE_ROWS, 4011)]);
  // Its start in view (scrolled down from the first rows): the rows after them.
  scrollWith(60, 9000);
  assert.deepEqual(p.rowIds(), [
    ...span(0, FIRST_ROWS + 10 * MORE_ROWS),
    ...span(3970 - 10 * MORE_ROWS, 4011),
  ]);
  // Until none is missing; then the block is gone.
  for (let i = 0; i < 40 && gap(); i++) scrollWith(60, 9000);
  assert.equal(gap(), null);
  assert.deepEqual(p.rowIds(), span(0, 4011));

  // A new list starts with a block of its own.
  p.show(view({ Query: 'ab', Rows: manyRows(3000, 'n'), SelectedID: 'n2999' }));
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS, 'n'), ...span(2989, 3000, 'n')]);
  assert.notEqual(gap(), null);
});

test('a View leaving out the rows before a far selection: they are asked for as the block is drawn', async () => {
  const asked = [];
  const p = loadPage({
    answers: { Rows: (version, from, count) => new Promise((resolve) => asked.push({ version, from, count, resolve })) },
  });
  const all = manyRows(5000);
  const flush = () => new Promise((resolve) => setImmediate(resolve));
  // The program's form: the first 40 rows, then those around the selected one.
  const around = (selected, version = 3) => {
    const at = Number(selected.slice(1));
    return view({
      Query: 'a',
      Rows: [...all.slice(0, 40), ...all.slice(at - ROWS_BEFORE_SELECTED, at + 1 + ROWS_AFTER_SELECTED)],
      RowCount: 5000,
      RowsVersion: version,
      RowsGap: [40, at - ROWS_BEFORE_SELECTED],
      SelectedID: selected,
    });
  };
  p.show(around('r4000'));
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS), ...span(3990, 4011)]);
  assert.equal(p.$('#r4000').getAttribute('aria-posinset'), '4001');
  assert.equal(p.$('#r4000').getAttribute('aria-selected'), 'true');

  const { gap, scrollWith, layOut } = placedList(p);
  layOut();
  // Scrolled up from the selection: the rows above it are asked for once, and drawn as they come.
  scrollWith(-9000, 50);
  scrollWith(-9000, 50);
  assert.deepEqual(asked.map((a) => [a.version, a.from, a.count]), [[3, 3990 - ROWS_ASKED, ROWS_ASKED]]);
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS), ...span(3990, 4011)]);
  asked[0].resolve(all.slice(3990 - ROWS_ASKED, 3990));
  await flush();
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS), ...span(3990 - ROWS_ASKED, 4011)]);
  assert.equal(asked.at(-1).from, 3990 - 2 * ROWS_ASKED, 'the next rows up are asked for');

  // Scrolled down from the first rows: the carried ones are drawn, then the rest is asked for.
  asked.at(-1).resolve([]);
  await flush();
  scrollWith(60, 9000);
  assert.deepEqual(p.rowIds().slice(0, 40), span(0, 40));
  assert.equal(asked.at(-1).from, 40);
  asked.at(-1).resolve(all.slice(40, 40 + ROWS_ASKED));
  await flush();
  assert.deepEqual(p.rowIds().slice(0, 40 + ROWS_ASKED), span(0, 40 + ROWS_ASKED));
  assert.notEqual(gap(), null);

  // The selection moving far up within the same list brings the rows around it along; the drawn
  // part ends with them, the page not having the rows after them.
  p.show(around('r3500'));
  assert.deepEqual(p.rowIds().slice(40 + ROWS_ASKED), span(3490, 3511));
  assert.equal(p.$('#r3500').getAttribute('aria-selected'), 'true');

  // A new list before an answer: the answer is for the old one and is dropped.
  scrollWith(-9000, 50);
  const stale = asked.at(-1);
  p.show(around('r4000', 4));
  stale.resolve(all.slice(stale.from, stale.from + ROWS_ASKED));
  await flush();
  assert.deepEqual(p.rowIds(), [...span(0, FIRST_ROWS), ...span(3990, 4011)]);
});

test('Enter on a selected row beyond the first rows opens that row', () => {
  const p = loadPage();
  p.show(view({ Query: 'w', Rows: manyRows(500, 'a').map((r) => ({ ...r, RendererHint: 'app' })), SelectedID: 'a321' }));
  assert.equal(p.$('#a321').getAttribute('aria-selected'), 'true');
  p.runtime.calls.length = 0;
  p.press('Enter');
  assert.deepEqual(p.runtime.calls, [['Key', 0]]);
  assert.deepEqual(p.recorded.at(-1), ['result_open', { kind: 'app' }]);
});

test('the rows a View carries, at their places in the whole list', () => {
  const r = manyRows(6);
  // [name, fields of the View, the IDs at each place ('' for an empty one)]
  const cases = [
    ['no gap', { Rows: r }, span(0, 6)],
    ['no rows', { Rows: null }, []],
    ['a gap', { Rows: r, RowCount: 9, RowsGap: [2, 5] }, ['r0', 'r1', '', '', '', 'r2', 'r3', 'r4', 'r5']],
    ['a gap at the end of the rows', { Rows: r, RowCount: 9, RowsGap: [6, 9] }, [...span(0, 6), '', '', '']],
    ['a gap past the whole list', { Rows: r, RowCount: 9, RowsGap: [2, 10] }, span(0, 6)],
    ['without a size of the list, a gap past the rows', { Rows: r, RowsGap: [2, 7] }, span(0, 6)],
    ['a gap from beyond the rows', { Rows: r, RowCount: 20, RowsGap: [7, 9] }, span(0, 6)],
    ['an empty gap', { Rows: r, RowCount: 9, RowsGap: [2, 2] }, span(0, 6)],
    ['a gap from before the list', { Rows: r, RowCount: 9, RowsGap: [-1, 3] }, span(0, 6)],
    ['a gap not of whole numbers', { Rows: r, RowCount: 9, RowsGap: [1.5, 4] }, span(0, 6)],
    ['a gap of another type', { Rows: r, RowCount: 9, RowsGap: '2-5' }, span(0, 6)],
  ];
  for (const [name, fields, want] of cases) {
    const list = listOf(view(fields));
    assert.deepEqual(
      Array.from(list, (x) => x?.ID ?? ''),
      want,
      name,
    );
  }
});

test('the part of a list that is drawn, and the rows an empty block stands in for', () => {
  const all = manyRows(5000);
  // The page having the rows [0, 40) and [3990, 4011) of the list only.
  const part = all.map((r, i) => (i < 40 || (i >= 3990 && i < 4011) ? r : undefined));
  const B = ROWS_BEFORE_SELECTED;
  const A = ROWS_AFTER_SELECTED;
  // [name, rows the page has, selected place, what was drawn of the same list, {count, gap}]
  const cases = [
    ['nothing selected', all, -1, null, { count: FIRST_ROWS, gap: null }],
    ['a short list', all.slice(0, 3), 2, null, { count: 3, gap: null }],
    ['selected among the first rows', all, 5, null, { count: FIRST_ROWS, gap: null }],
    ['selected just beyond them', all, 40, null, { count: 41 + A, gap: null }],
    [
      'a block of MORE_ROWS is drawn rather than left empty',
      all,
      FIRST_ROWS + B + MORE_ROWS,
      null,
      { count: FIRST_ROWS + B + MORE_ROWS + 1 + A, gap: null },
    ],
    [
      'selected far down',
      all,
      4000,
      null,
      { count: 4001 + A, gap: { from: FIRST_ROWS, to: 4000 - B } },
    ],
    ['selected in the last rows', all, 4998, null, { count: 5000, gap: { from: FIRST_ROWS, to: 4998 - B } }],
    ['the rows the page has end the part', part, 30, null, { count: 40, gap: null }],
    ['the same list keeps its drawn rows', all, 1, { count: 300, gap: null }, { count: 300, gap: null }],
    [
      'the same list, the selection moved up: the block shrinks',
      all,
      3000,
      { count: 4011, gap: { from: 60, to: 3990 } },
      { count: 4011, gap: { from: 60, to: 3000 - B } },
    ],
    [
      'the same list, the selection moved down: the block never grows',
      all,
      4500,
      { count: 4011, gap: { from: 60, to: 3990 } },
      { count: 4511, gap: { from: 60, to: 3990 } },
    ],
    [
      'the same list, the selection moved up to rows a View brought: the part ends before the first missing row',
      [...part.slice(0, 2990), ...all.slice(2990, 3011), ...part.slice(3011)],
      3000,
      { count: 4011, gap: { from: 40, to: 3990 } },
      { count: 3011, gap: { from: 40, to: 3000 - B } },
    ],
  ];
  for (const [name, have, at, kept, want] of cases) assert.deepEqual(drawnPart(have, at, kept), want, name);
});

test('a question for rows that fails is logged, and asked again on the next scroll', async (t) => {
  const logged = t.mock.method(console, 'error', () => {});
  const doc = new JSDOM('<!doctype html><div id="results"></div>').window.document;
  const element = doc.getElementById('results');
  const all = manyRows(200);
  const replies = [
    () => {
      throw new Error('gone');
    },
    () => Promise.reject(new Error('refused')),
    (from, count) => all.slice(from, from + count),
  ];
  const asked = [];
  const list = new RowList(doc, element, (version, from, count) => {
    asked.push([version, from, count]);
    return replies[asked.length - 1](from, count);
  });
  const atEnd = () => {
    Object.defineProperty(element, 'clientHeight', { value: 100, configurable: true });
    Object.defineProperty(element, 'scrollHeight', { value: element.children.length * 40, configurable: true });
    Object.defineProperty(element, 'scrollTop', { value: element.scrollHeight - 100, configurable: true });
    list.scrolled();
  };
  list.draw(view({ Rows: all.slice(0, 40), RowCount: 200, RowsVersion: 1, SelectedID: 'r0' }));
  atEnd();
  for (let i = 0; i < 3; i++) {
    atEnd();
    await settle();
  }
  assert.deepEqual(asked, [
    [1, 40, ROWS_ASKED],
    [1, 40, ROWS_ASKED],
    [1, 40, ROWS_ASKED],
  ]);
  const errors = logged.mock.calls.map((c) => c.arguments.join(' '));
  assert.equal(errors.length, 2);
  assert.match(errors[0], /Rows failed.*gone/);
  assert.match(errors[1], /Rows failed.*refused/);
  assert.deepEqual(
    [...element.children].map((e) => e.id),
    span(0, 40 + MORE_ROWS),
  );
});
