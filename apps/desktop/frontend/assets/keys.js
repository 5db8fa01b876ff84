// The five keys the launcher acts on, pressed in the field. Every other key stays with the field.

export const KEY_CODES = Object.freeze({ Enter: 0, Escape: 1, Tab: 2, ArrowUp: 3, ArrowDown: 4 });

// The launcher's code for a key press, or null for a key the field keeps. Keys that confirm or
// move within an input-method composition are the composition's, not the launcher's.
export function keyCode(e) {
  if (e.isComposing || e.keyCode === 229) return null;
  return Object.hasOwn(KEY_CODES, e.key) ? KEY_CODES[e.key] : null;
}

// Ctrl+K, which opens and closes the selected row's actions as Tab does.
export function isActionsChord(e) {
  return e.ctrlKey === true && !e.altKey && !e.metaKey && !e.shiftKey && (e.key === 'k' || e.key === 'K');
}

// Sends the codes of the keys pressed in `field` with `send(method, ...args)`, their default
// suppressed (Tab keeps the focus, the arrows the caret); Escape in an empty field hides as well.
// `take(code)` sees each key first and returns true for one the page keeps (Ctrl+K comes as Tab,
// and is never sent); `onEnter` runs before Enter is sent. `own(e)` sees every key press before
// all that, and returns true for one the page has taken whole.
export function watchKeys(field, { send, onEnter, take = () => false, own = () => false }) {
  field.addEventListener('keydown', (e) => {
    if (own(e)) return;
    if (isActionsChord(e) && !e.isComposing) {
      e.preventDefault();
      take(KEY_CODES.Tab);
      return;
    }
    const code = keyCode(e);
    if (code === null) return;
    e.preventDefault();
    if (take(code)) return;
    if (code === KEY_CODES.Enter) onEnter();
    send('Key', code);
    if (code === KEY_CODES.Escape && field.value === '') send('Hide');
  });
}
