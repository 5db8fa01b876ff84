import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { INDEX_HTML, loadPage, row, view } from '../test-support/fixture.js';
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
      ['visually-hidden', null],
    ],
  );

  const [icon, chip, field, toast, pill] = card.children[0].children;
  assert.equal(card.children[0].children.length, 5);
  assert.equal(icon.className, 'search-icon');
  assert.ok(icon.querySelector('svg'));
  assert.equal(chip.className, 'mode-chip');
  assert.equal(chip.hidden, true);
  assert.equal(field.className, 'field');
  const [input, suggestion] = field.children;
  assert.equal(suggestion.className, 'suggestion');
  assert.equal(suggestion.getAttribute('aria-hidden'), 'true');
  assert.equal(suggestion.hidden, true);
  assert.equal(toast.className, 'toast');
  assert.equal(toast.getAttribute('role'), 'status');
  assert.equal(toast.hidden, true);
  assert.equal(input.tagName, 'INPUT');
  assert.equal(input.className, 'search-input');
  assert.equal(input.id, 'qev.searchField');
  assert.equal(input.type, 'text');
  assert.equal(input.placeholder, 'Search');
  assert.equal(input.getAttribute('autocomplete'), 'off');
  assert.equal(input.getAttribute('spellcheck'), 'false');
  assert.equal(input.getAttribute('aria-label'), 'Search');
  assert.equal(input.getAttribute('role'), 'combobox');
  assert.equal(input.getAttribute('aria-autocomplete'), 'list');
  assert.equal(input.getAttribute('aria-controls'), 'results');
  assert.equal(input.getAttribute('aria-expanded'), 'false');
  assert.equal(input.hasAttribute('aria-activedescendant'), false);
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
  const [results, actions, form, footer] = body.children;
  assert.equal(body.children.length, 4);
  assert.equal(actions.id, 'actions');
  assert.equal(actions.getAttribute('role'), 'listbox');
  assert.equal(actions.hidden, true);
  assert.equal(form.tagName, 'FORM');
  assert.equal(form.id, 'action-form');
  assert.equal(form.hidden, true);
  assert.equal(form.children.length, 0);
  assert.equal(results.className, 'results');
  assert.equal(results.id, 'results');
  assert.equal(results.getAttribute('role'), 'listbox');
  assert.equal(results.getAttribute('aria-label'), 'Results');
  assert.equal(results.hidden, true);
  assert.equal(results.children.length, 0);
  assert.equal(footer.className, 'footer');
  assert.equal(footer.id, 'footer');
  assert.equal(footer.hidden, true);
  const [primary, actionsHint] = footer.children;
  assert.equal(actionsHint.id, 'actions-hint');
  assert.equal(actionsHint.hidden, true);
  assert.equal(primary.className, 'footer-primary');
  const [hint, action] = primary.children;
  assert.equal(hint.className, 'hint');
  assert.equal(hint.textContent, '↵');
  assert.equal(action.id, 'primary-action');
  assert.equal(action.textContent, 'Open');

  const announcer = card.children[3];
  assert.equal(announcer.id, 'announcer');
  assert.equal(announcer.getAttribute('aria-live'), 'polite');
  assert.equal(announcer.textContent, '');

  assert.equal(doc.activeElement, input);
  for (const el of [doc.documentElement, $('#card')]) {
    assert.equal(el.getAttribute('data-theme'), 'system');
    assert.equal(el.style.getPropertyValue('--wash'), 'transparent');
    assert.equal(el.style.getPropertyValue('--wash-opacity'), '0');
    assert.equal(el.style.getPropertyValue('color-scheme'), 'light dark');
  }
});

// What a screen reader is told: whether the list is open, the row the field names as its active
// descendant, and what the live region reads out.
function told(p) {
  const input = p.$('#qev\\.searchField');
  const id = input.getAttribute('aria-activedescendant');
  const named = id === null ? null : p.doc.getElementById(id);
  return {
    expanded: input.getAttribute('aria-expanded'),
    active: id,
    names: named ? [named.getAttribute('role'), named.getAttribute('aria-selected')] : null,
    said: p.$('#announcer').textContent,
  };
}

test('the field names the selected row as it moves, and the live region reads it out', () => {
  const p = loadPage();
  const rows = [
    row('app:files', { Title: 'Files', Subtitle: 'Application' }),
    row('calc:1', { Title: '5', Subtitle: '2 + 3' }),
    row('snip:sig', { Title: 'Signature', Subtitle: '' }),
    row('', { Title: 'Nameless', Subtitle: 'Row' }),
  ];
  const on = (active, said) => ({ expanded: 'true', active, names: ['option', 'true'], said });
  const steps = [
    ['first row selected', 'app:files', on('app:files', 'Files, Application')],
    ['selection moves down', 'calc:1', on('calc:1', '5, 2 + 3')],
    ['a row without a subtitle', 'snip:sig', on('snip:sig', 'Signature')],
    ['back up', 'app:files', on('app:files', 'Files, Application')],
    ['a row without an id', '', { expanded: 'true', active: null, names: null, said: 'Nameless, Row' }],
    ['nothing selected', 'gone', { expanded: 'true', active: null, names: null, said: '' }],
  ];
  for (const [name, selected, want] of steps) {
    p.show(view({ Query: 'f', Rows: rows, SelectedID: selected }));
    assert.deepEqual(told(p), want, name);
  }

  // Every drawn row is an option with its own id.
  p.show(view({ Query: 'f', Rows: rows, SelectedID: 'calc:1' }));
  const options = [...p.doc.querySelectorAll('#results > .row')];
  assert.deepEqual(
    options.map((o) => [o.getAttribute('role'), o.id, o.getAttribute('aria-selected')]),
    [
      ['option', 'app:files', 'false'],
      ['option', 'calc:1', 'true'],
      ['option', 'snip:sig', 'false'],
      ['option', '', 'false'],
    ],
  );
});

test('an empty list collapses the combobox and silences the live region', () => {
  const p = loadPage();
  const rows = [row('a', { Title: 'Alpha', Subtitle: 'First' }), row('b', { Title: 'Beta' })];
  const collapsed = { expanded: 'false', active: null, names: null, said: '' };
  for (const empty of [view({ Query: 'zz', Rows: [] }), view({ Query: '', Rows: null })]) {
    p.show(view({ Query: 'a', Rows: rows, SelectedID: 'b' }));
    assert.deepEqual(told(p), { expanded: 'true', active: 'b', names: ['option', 'true'], said: 'Beta' });
    p.show(empty);
    assert.deepEqual(told(p), collapsed, JSON.stringify(empty));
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

test('the system theme takes the appearance the program reports', () => {
  const p = loadPage();
  const scheme = () => [p.doc.documentElement, p.doc.getElementById('card')].map((e) => e.style.colorScheme);
  assert.deepEqual(scheme(), ['light dark', 'light dark']);
  const steps = [
    [{ appearance: 'dark' }, 'dark'],
    [{ appearance: 'light' }, 'light'],
    [{ appearance: 'dark' }, 'dark'],
    [{ appearance: 'sepia' }, 'light dark'],
    [null, 'light dark'],
  ];
  for (const [payload, want] of steps) {
    p.runtime.emit('panel:appearance', payload);
    assert.deepEqual(scheme(), [want, want], JSON.stringify(payload));
    assert.equal(p.doc.documentElement.getAttribute('data-theme'), 'system');
  }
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
