// What the View says besides its rows: a toast, the mode the launcher is in (a chip beside the
// field, and its placeholder in the empty field) and the suggested rest of the query.

import { str } from './view.js';

// How long a toast shows before it fades, and how long the fade takes.
export const TOAST_MS = 1800;
export const FADE_MS = 250;
export const TOAST_ERROR = 1;

const DEFAULT_PLACEHOLDER = 'Search';

// The toast a View carries ({text, error}), or null.
function toastOf(view) {
  const t = view.Toast;
  if (!t || typeof t !== 'object' || str(t.Text) === '') return null;
  return { text: str(t.Text), error: t.Kind === TOAST_ERROR };
}

// A View's toast as one text ("error:…", "info:…"), '' for none: the same toast again is the same.
export function toastKey(view) {
  const t = toastOf(view);
  return t ? `${t.error ? 'error' : 'info'}:${t.text}` : '';
}

// Shows each new toast of the Views in `el` for a while, then fades it out. A View repeats its
// toast until the launcher resets: the same toast again is not new.
export function createToast(el, { setTimeout, clearTimeout }) {
  let current = '';
  let timer = null;

  function later(fn, ms) {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn();
    }, ms);
  }

  function show(view) {
    const t = toastOf(view);
    const key = toastKey(view);
    if (key === current) return;
    current = key;
    // A toast the View no longer carries still runs its time.
    if (!t) return;
    if (el.textContent !== t.text) el.textContent = t.text;
    el.classList.toggle('is-error', t.error);
    el.classList.remove('is-fading');
    el.hidden = false;
    later(() => {
      el.classList.add('is-fading');
      later(() => {
        el.hidden = true;
        el.classList.remove('is-fading');
      }, FADE_MS);
    }, TOAST_MS);
  }

  return { show };
}

// The mode's chip and the field's placeholder, from a View.
export function showMode(ui, view) {
  const mode = view.Mode && typeof view.Mode === 'object' ? view.Mode : null;
  const name = str(mode?.DisplayName);
  if (ui.modeChip.textContent !== name) ui.modeChip.textContent = name;
  ui.modeChip.hidden = name === '';
  const placeholder = str(view.Placeholder) || str(mode?.Placeholder) || DEFAULT_PLACEHOLDER;
  if (ui.input.placeholder !== placeholder) ui.input.placeholder = placeholder;
}

// The suggested rest of the query, drawn after the text in the field while the field shows the
// query it was made for; hidden as soon as the text changes.
export function showSuggestion(ui, view) {
  const tail = view.Suggestion && typeof view.Suggestion === 'object' ? str(view.Suggestion.Tail) : '';
  const text = ui.input.value;
  const shown = tail !== '' && text !== '' && text === str(view.Query);
  ui.suggestion.hidden = !shown;
  ui.suggestionTyped.textContent = shown ? text : '';
  ui.suggestionTail.textContent = shown ? tail : '';
}

export function hideSuggestion(ui) {
  ui.suggestion.hidden = true;
}
