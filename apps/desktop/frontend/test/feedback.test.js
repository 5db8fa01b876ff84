import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, row, view } from '../test-support/fixture.js';
import { FADE_MS, TOAST_MS } from '../assets/feedback.js';

function toastOf(p) {
  const t = p.$('#toast');
  if (t.hidden) return null;
  return { text: t.textContent, error: t.classList.contains('is-error'), fading: t.classList.contains('is-fading') };
}

test('a toast shows for a while, then fades; an error toast in the error colour', () => {
  const p = loadPage();
  const rows = [row('a')];
  const copied = view({ Query: 'x', Rows: rows, SelectedID: 'a', Toast: { Text: 'Copied', Kind: 0 } });
  p.show(copied);
  assert.deepEqual(toastOf(p), { text: 'Copied', error: false, fading: false });
  p.sched.advance(TOAST_MS - 1);
  // The launcher repeats its toast in later Views: not a new one.
  p.show({ ...copied, SelectedID: 'a', Generation: 2 });
  p.sched.advance(1);
  assert.deepEqual(toastOf(p), { text: 'Copied', error: false, fading: true });
  p.sched.advance(FADE_MS);
  assert.equal(toastOf(p), null);
  p.show(copied);
  assert.equal(toastOf(p), null);

  // Another toast shows at once, with a time of its own.
  p.show({ ...copied, Toast: { Text: 'No such process', Kind: 1 } });
  assert.deepEqual(toastOf(p), { text: 'No such process', error: true, fading: false });
  p.sched.advance(TOAST_MS / 2);
  p.show({ ...copied, Toast: { Text: 'Pinned', Kind: 0 } });
  p.sched.advance(TOAST_MS / 2 + 1);
  assert.deepEqual(toastOf(p), { text: 'Pinned', error: false, fading: false });

  // Once a View has none, the same toast is new again.
  p.sched.advance(TOAST_MS + FADE_MS);
  p.show(view({ Query: '' }));
  p.show(copied);
  assert.deepEqual(toastOf(p), { text: 'Copied', error: false, fading: false });

  for (const odd of [{ Text: '' }, 'Copied', { Kind: 1 }]) {
    const q = loadPage();
    q.show(view({ Toast: odd }));
    assert.equal(toastOf(q), null, JSON.stringify(odd));
  }
});

test('the mode as a chip beside the field, and its placeholder in the field', () => {
  const clipboard = { ID: 'qev.clipboard', DisplayName: 'Clipboard', Placeholder: 'Search clipboard…' };
  const cases = [
    { name: 'top level', v: view(), chip: null, placeholder: 'Search' },
    { name: 'a mode', v: view({ Mode: clipboard }), chip: 'Clipboard', placeholder: 'Search clipboard…' },
    {
      name: 'the View\'s own placeholder',
      v: view({ Mode: clipboard, Placeholder: 'Filter events…' }),
      chip: 'Clipboard',
      placeholder: 'Filter events…',
    },
    { name: 'a mode without a name', v: view({ Mode: { ID: 'm' } }), chip: null, placeholder: 'Search' },
    { name: 'back at top level', v: view({ Mode: null }), chip: null, placeholder: 'Search' },
  ];
  const p = loadPage();
  for (const c of cases) {
    p.show(c.v);
    const chip = p.$('#mode');
    assert.equal(chip.hidden ? null : chip.textContent, c.chip, c.name);
    assert.equal(p.$('.search-input').placeholder, c.placeholder, c.name);
  }
});

test('the suggested rest of the query, while the field shows the query it was made for', () => {
  const p = loadPage();
  const shown = () => (p.$('.suggestion').hidden ? null : [p.$('.suggestion-typed').textContent, p.$('.suggestion-tail').textContent]);
  p.show(view({ Query: 'saf', Suggestion: { Tail: 'ari' } }));
  assert.deepEqual(shown(), ['saf', 'ari']);
  p.type('safa');
  assert.equal(shown(), null);
  // The search for the text before publishing again: the field keeps what was typed since, and
  // no suggestion shows.
  p.show(view({ Query: 'saf', Suggestion: { Tail: 'ari' } }));
  assert.equal(p.$('.search-input').value, 'safa');
  assert.equal(shown(), null);
  p.show(view({ Generation: 3, Query: 'safa', Suggestion: { Tail: 'ri' } }));
  assert.deepEqual(shown(), ['safa', 'ri']);
  for (const s of [null, { Tail: '' }, { Tail: 7 }]) {
    p.show(view({ Generation: 3, Query: 'safa', Suggestion: s }));
    assert.deepEqual(shown(), s && s.Tail === 7 ? ['safa', '7'] : null, JSON.stringify(s));
  }
  p.show(view({ Generation: 4, Query: '', Suggestion: { Tail: 'anything' } }));
  assert.equal(shown(), null);
});
