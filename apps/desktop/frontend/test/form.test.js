import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, row, view } from '../test-support/fixture.js';
import { actionsOf } from '../assets/actions.js';

const copy = { ID: 'copy', Title: 'Copy', Icon: 'doc.on.doc', Invocation: { ID: 'x.copy', Arg: {} }, Form: null };
const edit = {
  ID: 'edit',
  Title: 'Edit Snippet',
  Icon: 'pencil',
  Invocation: { ID: 'x.edit', Arg: {} },
  Form: [
    { Key: 'name', Label: 'Name', Value: 'Email Signature', Multiline: false },
    { Key: 'body', Label: 'Text', Value: 'Best,\nJo', Multiline: true },
  ],
};
const create = {
  ID: 'create',
  Title: 'New Snippet',
  Icon: 'plus',
  Invocation: { ID: 'x.create', Arg: {} },
  Form: [
    { Key: 'name', Label: 'Name', Value: '', Multiline: false },
    { Key: 'keyword', Label: 'Keyword', Value: ';sig', Multiline: false },
  ],
};
const sig = row('sig', { Title: 'Email Signature', PrimaryActionTitle: 'Paste', Default: { ID: 'x.paste', Arg: {} }, Actions: [copy, edit] });
const fresh = row('new', { Title: 'New Snippet', Actions: [create] });

// A page showing the snippets after typing "sn", `selected` the selected row.
function pageWith(selected) {
  const p = loadPage();
  p.type('sn');
  p.show(view({ Generation: 2, Query: 'sn', Rows: [sig, fresh], SelectedID: selected }));
  p.runtime.calls.length = 0;
  return p;
}

// What the card shows of the form.
function drawn(p) {
  const form = p.$('#action-form');
  const fields = [...form.querySelectorAll('.form-field')].map((f) => {
    const label = f.querySelector('label');
    const input = f.querySelector('input, textarea');
    return [label.textContent, input.tagName.toLowerCase(), input.value, label.htmlFor === input.id];
  });
  const error = form.querySelector('[role="alert"]');
  return {
    open: !form.hidden,
    rows: !p.$('#results').hidden,
    actions: !p.$('#actions').hidden,
    footer: !p.$('#footer').hidden,
    name: form.getAttribute('aria-label'),
    title: form.querySelector('.form-title')?.textContent ?? null,
    fields,
    hint: form.querySelector('.form-hint')?.textContent ?? null,
    busy: form.getAttribute('aria-busy') === 'true',
    error: error && !error.hidden ? error.textContent : null,
  };
}

const field = (p, i) => p.$('#action-form').querySelectorAll('input, textarea')[i];

function fill(p, i, text) {
  const input = field(p, i);
  input.value = text;
  input.dispatchEvent(new p.win.Event('input', { bubbles: true }));
}

test('an action that asks for fields opens its form from the action list, by Enter or a click', () => {
  for (const how of ['Enter', 'click']) {
    const p = pageWith('sig');
    p.press('Tab');
    assert.deepEqual(actionsOf(sig).map((a) => a.Title), ['Paste', 'Copy', 'Edit Snippet']);
    if (how === 'Enter') {
      p.press('ArrowDown');
      p.press('ArrowDown');
      p.press('Enter');
    } else {
      p.doc.querySelectorAll('#actions > .action')[2].dispatchEvent(new p.win.MouseEvent('click', { bubbles: true }));
    }
    assert.deepEqual(p.runtime.calls, [], how);
    assert.deepEqual(
      drawn(p),
      {
        open: true,
        rows: false,
        actions: false,
        footer: false,
        name: 'Edit Snippet',
        title: 'Edit Snippet',
        fields: [
          ['Name', 'input', 'Email Signature', true],
          ['Text', 'textarea', 'Best,\nJo', true],
        ],
        hint: 'Ctrl+Enter Save · Esc Cancel',
        busy: false,
        error: null,
      },
      how,
    );
    assert.equal(p.doc.activeElement, field(p, 0), how);
  }
});

test('a row with no command of its own opens the form of its first action, by Enter or a click', () => {
  assert.deepEqual(actionsOf(fresh).map((a) => [a.ID, a.Title]), [['create', 'New Snippet']]);
  for (const how of ['Enter', 'click']) {
    const p = pageWith('new');
    if (how === 'Enter') p.press('Enter');
    else p.doc.getElementById('new').dispatchEvent(new p.win.MouseEvent('click', { bubbles: true }));
    assert.deepEqual(p.runtime.calls, [], how);
    const d = drawn(p);
    assert.equal(d.open, true, how);
    assert.equal(d.rows, false, how);
    assert.equal(d.title, 'New Snippet', how);
    assert.deepEqual(d.fields, [
      ['Name', 'input', '', true],
      ['Keyword', 'input', ';sig', true],
    ]);
    assert.equal(d.hint, 'Enter Save · Esc Cancel', how);
    assert.equal(p.doc.activeElement, field(p, 0), how);
  }
  // A row with a command of its own still goes to the launcher.
  const p = pageWith('sig');
  p.press('Enter');
  assert.deepEqual(p.runtime.calls, [['Key', 0]]);
  assert.equal(drawn(p).open, false);
});

test('saving sends every field as left, and Enter in a text of several lines starts a new line', () => {
  const cases = [
    {
      name: 'Enter in a one-line field',
      open: (p) => p.press('Enter'),
      row: 'new',
      type: [[0, 'Signature']],
      keys: [[0, 'Enter', {}]],
      want: ['RunAction', 'new', 'create', { name: 'Signature', keyword: ';sig' }],
    },
    {
      name: 'Enter in the text, then Ctrl+Enter',
      open: (p) => ['Tab', 'ArrowDown', 'ArrowDown', 'Enter'].forEach((k) => p.press(k)),
      row: 'sig',
      type: [[1, 'Cheers,\nJo']],
      keys: [
        [1, 'Enter', {}],
        [1, 'Enter', { ctrlKey: true }],
      ],
      want: ['RunAction', 'sig', 'edit', { name: 'Email Signature', body: 'Cheers,\nJo' }],
    },
    {
      name: 'Enter in the one-line field beside a text',
      open: (p) => ['Tab', 'ArrowDown', 'ArrowDown', 'Enter'].forEach((k) => p.press(k)),
      row: 'sig',
      type: [[0, 'Sign-off']],
      keys: [[0, 'Enter', {}]],
      want: ['RunAction', 'sig', 'edit', { name: 'Sign-off', body: 'Best,\nJo' }],
    },
  ];
  for (const c of cases) {
    const p = pageWith(c.row);
    c.open(p);
    for (const [i, text] of c.type) fill(p, i, text);
    assert.deepEqual(p.runtime.calls, [], `${c.name}: typing in the form sends nothing`);
    const events = c.keys.map(([i, key, mods]) => p.pressOn(field(p, i), key, mods));
    // Only the last key saves; a plain Enter in the text is the text's.
    assert.deepEqual(
      events.map((e) => e.defaultPrevented),
      c.keys.map(([i, , mods]) => !(field(p, i).tagName === 'TEXTAREA' && !mods.ctrlKey)),
      c.name,
    );
    assert.deepEqual(p.runtime.calls, [c.want], c.name);
    const d = drawn(p);
    assert.equal(d.open, true, c.name);
    assert.equal(d.busy, true, c.name);
    assert.equal(d.hint, 'Saving…', c.name);
    assert.ok([...p.$('#action-form').querySelectorAll('input, textarea')].every((f) => f.readOnly), c.name);
    // Enter again while saving sends nothing more.
    p.pressOn(field(p, 0), 'Enter');
    assert.deepEqual(p.runtime.calls, [c.want], c.name);
  }
});

test('Escape goes back where the form was opened from, the query intact and nothing sent', () => {
  const cases = [
    { name: 'from the row', row: 'new', open: ['Enter'], back: { rows: true, actions: false, footer: true } },
    {
      name: 'from the action list',
      row: 'sig',
      open: ['Tab', 'ArrowDown', 'ArrowDown', 'Enter'],
      back: { rows: false, actions: true, footer: true },
    },
  ];
  for (const c of cases) {
    for (const saving of [false, true]) {
      const name = `${c.name}${saving ? ', while saving' : ''}`;
      const p = pageWith(c.row);
      c.open.forEach((k) => p.press(k));
      fill(p, 0, 'Typed');
      if (saving) p.pressOn(field(p, 0), 'Enter', { ctrlKey: true });
      p.runtime.calls.length = 0;
      const ev = p.pressOn(field(p, 0), 'Escape');
      assert.equal(ev.defaultPrevented, true, name);
      const d = drawn(p);
      assert.deepEqual({ open: d.open, rows: d.rows, actions: d.actions, footer: d.footer }, { open: false, ...c.back }, name);
      assert.equal(p.$('.search-input').value, 'sn', name);
      assert.equal(p.doc.activeElement, p.$('.search-input'), name);
      assert.deepEqual(p.runtime.calls, [], name);
      if (c.back.actions) {
        const chosen = p.$('#actions > .action[aria-selected="true"] .action-title');
        assert.equal(chosen.textContent, 'Edit Snippet', name);
      }
    }
  }
});

test('an error toast keeps the form open with what was typed; another toast closes it', () => {
  const p = pageWith('new');
  // A toast already shown before saving is no answer.
  const copied = { Text: 'Copied', Kind: 0 };
  p.show(view({ Generation: 2, Query: 'sn', Rows: [sig, fresh], SelectedID: 'new', Toast: copied }));
  p.press('Enter');
  fill(p, 0, 'Signature');
  fill(p, 1, ';sg');
  p.pressOn(field(p, 1), 'Enter');

  // The search answering first, the old toast repeated.
  p.show(view({ Generation: 2, Query: 'sn', Rows: [sig, fresh], SelectedID: 'new', Toast: copied }));
  p.show(view({ Generation: 3, Query: 'sn', Rows: [sig, fresh], SelectedID: 'new' }));
  assert.equal(drawn(p).busy, true);
  assert.equal(drawn(p).rows, false);

  const error = { Text: 'A snippet with the keyword ;sg exists', Kind: 1 };
  field(p, 1).focus();
  p.show(view({ Generation: 3, Query: 'sn', Rows: [sig, fresh], SelectedID: 'new', Toast: error }));
  let d = drawn(p);
  assert.equal(d.open, true);
  assert.equal(d.busy, false);
  assert.equal(d.hint, 'Enter Save · Esc Cancel');
  assert.equal(d.error, 'A snippet with the keyword ;sg exists');
  assert.deepEqual(d.fields.map((f) => f[2]), ['Signature', ';sg']);
  assert.equal(field(p, 1).readOnly, false);
  assert.equal(p.doc.activeElement, field(p, 1), 'the focus stays in the form');

  // The same error again, for the same keyword: the View that carries it is the answer.
  p.runtime.calls.length = 0;
  p.pressOn(field(p, 1), 'Enter');
  assert.equal(drawn(p).error, null);
  p.sched.advance(5000);
  assert.equal(drawn(p).busy, false);
  assert.equal(drawn(p).error, 'A snippet with the keyword ;sg exists');

  fill(p, 1, ';s2');
  p.runtime.calls.length = 0;
  p.pressOn(field(p, 1), 'Enter');
  assert.deepEqual(p.runtime.calls, [['RunAction', 'new', 'create', { name: 'Signature', keyword: ';s2' }]]);
  p.show(view({ Generation: 4, Query: 'sn', Rows: [sig, fresh], SelectedID: 'new', Toast: { Text: 'Snippet saved', Kind: 0 } }));
  d = drawn(p);
  assert.deepEqual([d.open, d.rows, d.actions], [false, true, false]);
  assert.equal(p.doc.activeElement, p.$('.search-input'));
  assert.deepEqual(p.rowIds(), ['sig', 'new']);
});

test('Tab and Shift+Tab stay in the form: never the action list, nothing sent', () => {
  const p = pageWith('sig');
  ['Tab', 'ArrowDown', 'ArrowDown', 'Enter'].forEach((k) => p.press(k));
  const [name, body] = [field(p, 0), field(p, 1)];
  const steps = [
    // [from, key, shift, the browser moves the focus, focus after]
    [name, false, true, name],
    [body, false, false, name],
    [name, true, false, body],
    [body, true, true, body],
  ];
  for (const [from, shift, browser, after] of steps) {
    from.focus();
    const ev = p.pressOn(from, 'Tab', { shiftKey: shift });
    const step = `${shift ? 'Shift+' : ''}Tab from ${from.id}`;
    assert.equal(ev.defaultPrevented, !browser, step);
    assert.equal(p.doc.activeElement, after, step);
    assert.equal(drawn(p).open, true, step);
    assert.equal(drawn(p).actions, false, step);
  }
  // Keys that reach the query field go back to the form.
  p.press('Tab');
  assert.equal(drawn(p).actions, false);
  assert.equal(p.doc.activeElement, name);
  assert.deepEqual(p.runtime.calls, []);
});

test('the launcher hiding takes the form away', () => {
  const p = pageWith('new');
  p.press('Enter');
  fill(p, 0, 'Half typed');
  p.show(view({ Generation: 3, Query: '' }));
  assert.equal(drawn(p).open, false);
  assert.equal(p.doc.activeElement, p.$('.search-input'));
});

test('a save that hears nothing back is editable again, with what was typed', () => {
  const p = pageWith('new');
  p.press('Enter');
  fill(p, 0, 'Signature');
  p.pressOn(field(p, 0), 'Enter');
  p.sched.advance(5000);
  const d = drawn(p);
  assert.deepEqual([d.open, d.busy, d.hint, d.error], [true, false, 'Enter Save · Esc Cancel', null]);
  assert.equal(field(p, 0).value, 'Signature');
  assert.equal(field(p, 0).readOnly, false);
});
