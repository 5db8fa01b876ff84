import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from '../test-support/fixture.js';
import { FIELD_MAX_CHARS, LONG_PASTE_CHARS, fieldText } from '../assets/paste.js';

function paste(p, text) {
  const ev = new p.win.Event('paste', { bubbles: true, cancelable: true });
  ev.clipboardData = { getData: (type) => (type === 'text/plain' ? text : '') };
  p.$('.search-input').dispatchEvent(ev);
  return ev;
}

test('what a paste puts into the field: one line, cut to the room left', () => {
  const cases = [
    ['line breaks inside become spaces', 'a\nb\r\nc\rd', 10, 'a b c d'],
    ['line breaks at the end go, at the start stay as spaces', '\n\nx y\r\n\n', 10, '  x y'],
    ['tabs stay', 'tab\there', 10, 'tab\there'],
    ['cut to the room', 'abcdef', 4, 'abcd'],
    ['a pair of surrogates is never split', 'ab\u{1F600}c', 3, 'ab'],
    ['the pair kept whole when it fits', 'ab\u{1F600}c', 4, 'ab\u{1F600}'],
    ['line breaks shrink before the cut', 'a\r\nb\r\nc\r\nd\r\ne', 5, 'a b c'],
    ['no room', 'abc', 0, ''],
  ];
  for (const [name, text, room, want] of cases) assert.equal(fieldText(text, room), want, name);
  // A text far longer than the room: only its beginning is looked at.
  assert.equal(fieldText('x\n'.repeat(1e6), 7), 'x x x x');
});

test('a long paste is cut to what the field holds and sent whole', () => {
  const p = loadPage();
  const input = p.$('.search-input');
  // Keys and the pastes WebKit inserts itself keep to the same bound.
  assert.equal(input.maxLength, FIELD_MAX_CHARS);
  p.type('ab');
  input.setSelectionRange(1, 1);
  p.runtime.calls.length = 0;
  const long = 'line\n' + 'z'.repeat(FIELD_MAX_CHARS + 10) + '\n';
  const ev = paste(p, long);
  assert.equal(ev.defaultPrevented, true);
  // The two characters already there keep their room; the paste goes where the caret was.
  const want = 'a' + ('line ' + 'z'.repeat(FIELD_MAX_CHARS)).slice(0, FIELD_MAX_CHARS - 2) + 'b';
  assert.equal(input.value.length, FIELD_MAX_CHARS);
  assert.equal(input.value, want);
  assert.equal(input.selectionStart, FIELD_MAX_CHARS - 1);
  assert.deepEqual(p.runtime.calls, [['Input', want]]);

  // A selection is replaced, so the room counts without it.
  input.setSelectionRange(0, input.value.length);
  p.runtime.calls.length = 0;
  paste(p, 'q'.repeat(FIELD_MAX_CHARS + 1));
  assert.equal(input.value, 'q'.repeat(FIELD_MAX_CHARS));
  assert.deepEqual(p.runtime.calls, [['Input', input.value]]);
});

test('a short paste, or one without text, is left to the field', () => {
  for (const text of ['hello\nworld', 'w'.repeat(LONG_PASTE_CHARS), '']) {
    const p = loadPage();
    const ev = paste(p, text);
    assert.equal(ev.defaultPrevented, false, `${text.length} characters`);
    assert.equal(p.$('.search-input').value, '');
  }
});
