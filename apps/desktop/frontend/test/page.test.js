import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { INDEX_HTML, loadPage, row, view } from '../test-support/fixture.js';
import { FIRST_ROWS, MORE_ROWS, ROWS_AFTER_SELECTED, ROWS_BEFORE_SELECTED, ROWS_ASKED } from '../assets/list.js';
import { WARM_UP_MS } from '../assets/card.js';
import { platformOf } from '../assets/page.js';
import { THEMES, applyTheme } from '../assets/theme.js';

test('index.html is the bare shell the script fills', () => {
  const doc = new JSDOM(INDEX_HTML).window.document;
  const root = doc.documentElement;
  assert.equal(root.getAttribute('lang'), 'en');
  assert.equal(root.getAttribute('data-theme'), 'system');
  assert.equal(doc.characterSet, 'UTF-8');
  assert.equal(doc.querySelector('meta[name=viewport]').content, 'width=device-width, initial-scale=1');
  assert.equal(doc.querySelector('link[rel=stylesheet]').getAttribute('href'), '/style.css');
  assert.equal(doc.title, 'Qev');
  const scripts = doc.querySelectorAll('script');
  assert.equal(scripts.length, 1);
  assert.equal(scripts[0].type, 'module');
  assert.match(scripts[0].getAttribute('src'), /^\/assets\/[\w-]+\.js$/);
  assert.equal(doc.body.children.length, 0);
  assert.equal(doc.body.textContent.trim(), '');
});

test('the document built at load', () => {
  const { doc, $ } = loadPage();
  const card = doc.body.firstElementChild;
  assert.equal(doc.body.children.length, 1);
  assert.equal(card.className, 'card');
  assert.equal(card.id, 'card');
  assert.equal(card.getAttribute('data-state'), 'idle');
  assert.deepEqual(
    [...card.children].map((c) => [c.className, c.getAttribute('data-slot')]),
    [
      ['search', null],
      ['slot', 'status'],
      ['slot', 'body'],
    ],
  );

  const [icon, input, pill] = card.children[0].children;
  assert.equal(card.children[0].children.length, 3);
  assert.equal(icon.className, 'search-icon');
  assert.ok(icon.querySelector('svg'));
  assert.equal(input.tagName, 'INPUT');
  assert.equal(input.className, 'search-input');
  assert.equal(input.id, 'qev.searchField');
  assert.equal(input.type, 'text');
  assert.equal(input.placeholder, 'Search');
  assert.equal(input.getAttribute('autocomplete'), 'off');
  assert.equal(input.getAttribute('spellcheck'), 'false');
  assert.equal(input.getAttribute('aria-label'), 'Search');
  assert.equal(pill.tagName, 'BUTTON');
  assert.equal(pill.className, 'update-pill');
  assert.equal(pill.type, 'button');
  assert.equal(pill.hidden, true);
  assert.equal(pill.getAttribute('aria-live'), 'polite');

  const status = card.children[1].firstElementChild;
  assert.equal(card.children[1].children.length, 1);
  assert.equal(status.className, 'status');
  assert.equal(status.id, 'status');
  assert.equal(status.getAttribute('data-identifier'), 'qev.statusRow');
  assert.equal(status.hidden, true);
  assert.equal(status.textContent, '');

  const body = card.children[2].firstElementChild;
  assert.equal(body.className, 'body');
  const [results, footer] = body.children;
  assert.equal(results.className, 'results');
  assert.equal(results.id, 'results');
  assert.equal(results.getAttribute('role'), 'listbox');
  assert.equal(results.hidden, true);
  assert.equal(results.children.length, 0);
  assert.equal(footer.className, 'footer');
  assert.equal(footer.id, 'footer');
  assert.equal(footer.hidden, true);
  const primary = footer.firstElementChild;
  assert.equal(primary.className, 'footer-primary');
  const [hint, action] = primary.children;
  assert.equal(hint.className, 'hint');
  assert.equal(hint.textContent, '↵');
  assert.equal(action.id, 'primary-action');
  assert.equal(action.textContent, 'Open');

  assert.equal(doc.activeElement, input);
  for (const el of [doc.documentElement, $('#card')]) {
    assert.equal(el.getAttribute('data-theme'), 'system');
    assert.equal(el.style.getPropertyValue('--wash'), 'transparent');
    assert.equal(el.style.getPropertyValue('--wash-opacity'), '0');
    assert.equal(el.style.getPropertyValue('color-scheme'), 'light dark');
  }
});

test('data-platform from the browser platform and user agent', () => {
  const cases = [
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0' }, 'windows'],
    [{ platform: 'win64', userAgent: '' }, 'windows'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, 'windows'],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' }, 'linux x86_64'],
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh)' }, 'macintel'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (X11; Linux)' }, ''],
    [{}, ''],
  ];
  for (const [nav, want] of cases) assert.equal(platformOf(nav), want, JSON.stringify(nav));

  const { doc } = loadPage({ navigator: { platform: 'Win32' } });
  assert.equal(doc.documentElement.getAttribute('data-platform'), 'windows');
  const linux = loadPage({ navigator: { platform: 'Linux x86_64', userAgent: 'X11' } });
  assert.equal(linux.doc.documentElement.getAttribute('data-platform'), 'linux x86_64');
});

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

test('selection, footer label and scrolling', () => {
  const cases = [
    {
      name: 'selected row with a title',
      v: view({ Rows: [row('a', { PrimaryActionTitle: 'Launch' }), row('b', { PrimaryActionTitle: 'Copy' })], SelectedID: 'b' }),
      selected: ['b'],
      label: 'Copy',
    },
    {
      name: 'selected row without a title',
      v: view({ Rows: [row('a', { PrimaryActionTitle: 'Launch' }), row('b')], SelectedID: 'b' }),
      selected: ['b'],
      label: 'Open',
    },
    {
      name: 'no selection',
      v: view({ Rows: [row('a', { PrimaryActionTitle: 'Launch' }), row('b')], SelectedID: '' }),
      selected: [],
      label: 'Open',
    },
    {
      name: 'selection not among the rows',
      v: view({ Rows: [row('a', { PrimaryActionTitle: 'Launch' })], SelectedID: 'gone' }),
      selected: [],
      label: 'Open',
    },
    {
      name: 'empty selection and a row with an empty id',
      v: view({ Rows: [row('a'), row('', { PrimaryActionTitle: 'Paste' })], SelectedID: '' }),
      selected: [''],
      label: 'Paste',
    },
  ];
  for (const c of cases) {
    const p = loadPage();
    p.show(c.v);
    const rows = [...p.doc.querySelectorAll('#results > .row')];
    const selected = rows.filter((r) => r.getAttribute('aria-selected') === 'true').map((r) => r.id);
    assert.deepEqual(selected, c.selected, c.name);
    for (const r of rows) assert.match(r.getAttribute('aria-selected'), /^(true|false)$/, c.name);
    assert.equal(p.$('#primary-action').textContent, c.label, c.name);
    if (c.selected.length) {
      assert.equal(p.scrolled.length, 1, c.name);
      assert.equal(p.scrolled[0].el.getAttribute('aria-selected'), 'true', c.name);
      assert.deepEqual(p.scrolled[0].opts, { block: 'nearest' }, c.name);
    } else {
      assert.equal(p.scrolled.length, 0, c.name);
    }
  }
});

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

test('a View rewrites the field without calling Input, and takes the focus back', () => {
  const p = loadPage();
  const input = p.$('.search-input');
  p.show(view({ Query: 'settings' }));
  assert.equal(input.value, 'settings');
  p.show(view({ Query: '' }));
  assert.equal(input.value, '');
  assert.deepEqual(p.runtime.calls, []);

  const other = p.doc.createElement('button');
  p.doc.body.append(other);
  other.focus();
  assert.equal(p.doc.activeElement, other);
  p.show(view({ Query: '' }));
  assert.equal(p.doc.activeElement, input);
});

test('an input event while a View is applied calls nothing', () => {
  const p = loadPage();
  // Something reacting to the rewrite inside the apply (the scroll step here).
  p.win.Element.prototype.scrollIntoView = () => {
    p.$('.search-input').dispatchEvent(new p.win.Event('input', { bubbles: true }));
  };
  p.show(view({ Query: 'x', Rows: [row('a')], SelectedID: 'a' }));
  assert.deepEqual(p.runtime.calls, []);
  p.type('xy');
  assert.deepEqual(p.runtime.calls, [['Input', 'xy']]);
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

test('themes: the table, the fallback and explicit elements', () => {
  const doc = new JSDOM('<!doctype html><div id="card"></div><p id="other"></p>').window.document;
  const table = {
    system: ['transparent', '0', 'light dark'],
    light: ['transparent', '0', 'light'],
    dark: ['transparent', '0', 'dark'],
    midnight: ['#5e5ce6', '0.16', 'dark'],
    forest: ['#30d158', '0.12', 'dark'],
    sand: ['#ff9500', '0.1', 'light'],
  };
  assert.deepEqual(Object.keys(THEMES), Object.keys(table));
  for (const [id, [wash, opacity, scheme]] of Object.entries(table)) {
    assert.equal(applyTheme(doc, id), id);
    for (const el of [doc.documentElement, doc.getElementById('card')]) {
      assert.equal(el.getAttribute('data-theme'), id);
      assert.equal(el.style.getPropertyValue('--wash'), wash);
      assert.equal(el.style.getPropertyValue('--wash-opacity'), opacity);
      assert.equal(el.style.getPropertyValue('color-scheme'), scheme);
    }
  }
  assert.equal(applyTheme(doc, 'neon'), 'system');
  assert.equal(doc.documentElement.getAttribute('data-theme'), 'system');

  const other = doc.getElementById('other');
  applyTheme(doc, 'forest', [other]);
  assert.equal(other.getAttribute('data-theme'), 'forest');
  assert.equal(doc.getElementById('card').getAttribute('data-theme'), 'system');
});

test('the card is opaque unless the program reports a real blur behind it', () => {
  const p = loadPage();
  const root = p.doc.documentElement;
  assert.equal(root.getAttribute('data-backdrop'), 'solid');
  p.runtime.emit('panel:backdrop', { blur: true });
  assert.equal(root.getAttribute('data-backdrop'), 'blur');
  for (const payload of [{ blur: false }, {}, null, { blur: 'yes' }]) {
    p.runtime.emit('panel:backdrop', { blur: true });
    p.runtime.emit('panel:backdrop', payload);
    assert.equal(root.getAttribute('data-backdrop'), 'solid', JSON.stringify(payload));
  }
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
