// Long pastes into the one-line field.

// The most the field holds. WebKit's own bound is 524288 characters, but it keeps a text-shaping
// buffer as large as the longest line it has laid out, about 40 bytes a character, and never
// gives it back: a field once filled to that bound left 20 MB behind after it was emptied.
export const FIELD_MAX_CHARS = 65536;
// Pastes longer than this are cut and inserted by the page. WebKit lays out the whole pasted
// text before cutting it to what the field holds, and keeps the memory that took (hundreds of
// megabytes for a 10 MB paste); shorter pastes stay with WebKit.
export const LONG_PASTE_CHARS = 65536;

// What a paste puts into the one-line field, as WebKit does it: line breaks at the end go,
// the others become spaces; then as much as fits in room, never splitting a surrogate pair.
export function fieldText(text, room) {
  if (room <= 0) return '';
  // Each line break turns into at most one character, so this prefix is enough.
  const head = text.length > 2 * room + 2 ? text.slice(0, 2 * room + 2) : text.replace(/[\r\n]+$/, '');
  let out = head.replace(/\r\n|\r|\n/g, ' ');
  if (out.length > room) {
    let end = room;
    const c = out.charCodeAt(end - 1);
    if (c >= 0xd800 && c <= 0xdbff) end--;
    out = out.slice(0, end);
  }
  return out;
}

// Inserts long pastes into `field` itself, cut to the room left, and tells the field's listeners
// as typing would.
export function watchPastes(win, field) {
  field.addEventListener('paste', (e) => {
    const data = e.clipboardData;
    if (!data || typeof data.getData !== 'function') return;
    const text = data.getData('text/plain');
    if (typeof text !== 'string' || text.length <= LONG_PASTE_CHARS) return;
    e.preventDefault();
    const start = field.selectionStart ?? field.value.length;
    const end = field.selectionEnd ?? start;
    const room = FIELD_MAX_CHARS - (field.value.length - (end - start));
    // Straight into the value: WebKit's insert command took over a minute to replace a
    // selection of half a million characters. (The field has no undo to keep.)
    field.setRangeText(fieldText(text, room), start, end, 'end');
    field.dispatchEvent(new win.Event('input', { bubbles: true }));
  });
}
