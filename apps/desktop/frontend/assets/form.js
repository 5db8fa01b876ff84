// The fields an action asks for, filled in the card in place of the rows before it runs. Keys
// typed in the form are the form's: Tab moves between its fields, Enter (Ctrl+Enter once a field
// takes several lines) saves, Escape goes back. Saving runs the action with the fields' texts and
// waits for the toast that answers it: an error leaves the form open with what was typed.

import { toastKey } from './feedback.js';
import { isFreshStart } from './view.js';

export const SAVING = 'Saving…';

// How long a saved form waits for its answer. The same toast again makes no new View: then the
// error it was showing is taken as the answer, and without one the form is editable again.
export const ANSWER_MS = 4000;

function el(doc, tag, className, attrs = {}, text) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// The key hints under the fields: "Enter Save · Esc Cancel", or Ctrl+Enter with a field of
// several lines, where Enter starts a new line.
function hintNodes(doc, multiline) {
  const key = (text) => el(doc, 'kbd', 'hint', {}, text);
  return [key(multiline ? 'Ctrl+Enter' : 'Enter'), ' Save · ', key('Esc'), ' Cancel'];
}

// The form drawn into `ui.form` (a <form>) in place of `ui.results` and `ui.actions`.
// `submit(rowID, actionID, fields)` runs the action; `closed(rowID, back)` is told when the form
// goes, `back` the place in the action list to go back to (a number), or null for the rows. `shown()`
// is the View shown now; the timers are the page's.
export function createActionForm(doc, ui, { submit, closed, shown, setTimeout, clearTimeout }) {
  const form = ui.form;
  let current = null; // {rowID, entry, back, fields: [{Key, input}], busy, before, generation}
  let timer = null;

  function stopTimer() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function setBusy(busy) {
    current.busy = busy;
    if (busy) form.setAttribute('aria-busy', 'true');
    else form.removeAttribute('aria-busy');
    for (const f of current.fields) f.input.readOnly = busy;
    if (busy) current.hint.replaceChildren(SAVING);
    else current.hint.replaceChildren(...hintNodes(doc, current.multiline));
  }

  function showError(text) {
    current.error.textContent = text;
    current.error.hidden = text === '';
  }

  // Opens the form of `entry` (an action list entry with its Form) for the row `rowID`, over
  // whatever the card showed; `back` as `closed` gets it. `view` is the View shown now.
  function open(rowID, entry, back, view) {
    stopTimer();
    const title = el(doc, 'h2', 'form-title', {}, entry.Title);
    const fields = entry.Form.map((f, i) => {
      const id = `form-field-${i}`;
      const wrap = el(doc, 'div', 'form-field');
      const label = el(doc, 'label', 'form-label', { for: id }, f.Label);
      const input = f.Multiline
        ? el(doc, 'textarea', 'form-input form-textarea', { id, rows: '4' })
        : el(doc, 'input', 'form-input', { id, type: 'text', autocomplete: 'off' });
      input.setAttribute('spellcheck', 'false');
      input.value = f.Value;
      wrap.append(label, input);
      return { Key: f.Key, input, wrap };
    });
    const error = el(doc, 'div', 'form-error', { role: 'alert' });
    error.hidden = true;
    const multiline = entry.Form.some((f) => f.Multiline);
    const hint = el(doc, 'div', 'form-hint');
    form.replaceChildren(title, ...fields.map((f) => f.wrap), error, hint);
    form.setAttribute('aria-label', entry.Title);
    current = { rowID, entry, back, fields, busy: false, before: '', generation: view.Generation, error, hint, multiline };
    setBusy(false);
    form.hidden = false;
    ui.results.hidden = true;
    ui.actions.hidden = true;
    ui.footer.hidden = true;
    ui.card.setAttribute('data-form', 'true');
    // The card may still be growing: focusing would scroll the heading away.
    fields[0].input.focus({ preventScroll: true });
    form.scrollTop = 0;
  }

  // Takes the form away; `back` as `closed` gets it.
  function close(back) {
    if (!current) return;
    stopTimer();
    const { rowID } = current;
    current = null;
    form.replaceChildren();
    form.removeAttribute('aria-label');
    form.removeAttribute('aria-busy');
    form.hidden = true;
    ui.card.removeAttribute('data-form');
    closed(rowID, back);
  }

  // Runs the action with the fields' texts; `view` is the View shown now, whose toast is not
  // the answer.
  function save(view) {
    if (!current || current.busy) return;
    const values = {};
    for (const f of current.fields) values[f.Key] = f.input.value;
    current.before = toastKey(view);
    showError('');
    setBusy(true);
    const waiting = current;
    timer = setTimeout(() => {
      timer = null;
      if (current !== waiting || !current.busy) return;
      if (current.before.startsWith('error:') && toastKey(shown()) === current.before) answer(current.before);
      else setBusy(false);
    }, ANSWER_MS);
    submit(current.rowID, current.entry.ID, values);
  }

  // A toast answering the saved form: an error keeps it open, anything else closes it.
  function answer(key) {
    stopTimer();
    if (key.startsWith('error:')) {
      setBusy(false);
      showError(key.slice('error:'.length));
      return;
    }
    close(null);
  }

  // Follows a new View. While saving, a toast other than the one shown when the form was saved
  // answers it. A View of a launcher that was reset (hidden) takes the form away.
  function sync(view) {
    if (!current) return;
    if (isFreshStart(view, current.generation, current.rowID)) {
      close(null);
      return;
    }
    ui.results.hidden = true;
    ui.actions.hidden = true;
    ui.footer.hidden = true;
    if (!current.busy) return;
    const key = toastKey(view);
    if (key !== '' && key !== current.before) answer(key);
  }

  form.addEventListener('submit', (e) => e.preventDefault());
  form.addEventListener('keydown', (e) => {
    if (!current || e.isComposing || e.keyCode === 229) return;
    const fieldOf = e.target;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close(current.back);
    } else if (e.key === 'Enter') {
      // Enter in a field of several lines starts a new line.
      if (fieldOf.tagName === 'TEXTAREA' && !e.ctrlKey) return;
      e.preventDefault();
      if (e.ctrlKey || fieldOf.tagName === 'INPUT') save(shown());
    } else if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) {
      // From the last field to the first and back: the focus stays in the form.
      const inputs = current.fields.map((f) => f.input);
      const edge = e.shiftKey ? inputs[0] : inputs[inputs.length - 1];
      if (fieldOf !== edge) return;
      e.preventDefault();
      (e.shiftKey ? inputs[inputs.length - 1] : inputs[0]).focus();
    }
  });

  return {
    open,
    close: () => close(current?.back),
    sync,
    focus() {
      if (current) current.fields[0].input.focus();
    },
    get isOpen() {
      return current !== null;
    },
  };
}
