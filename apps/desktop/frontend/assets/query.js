// The field's text against what the program has seen of it. Texts typed are sent at once, and
// the Views that answer them come back later: the field shows the launcher's query, except while
// Views are still on their way for text typed since. Those carry older text, and putting it back
// would lose the keystrokes in between.

import { str } from './view.js';

// Texts kept while waiting for the Views that echo them.
export const MAX_PENDING = 64;

// Keeps `field` (anything with a `value`) in step: `typed(text)` for each text sent,
// `show(view)` for each View that comes.
export function querySync(field) {
  const pending = [];
  let last = { Query: '' };

  function typed(text) {
    pending.push(text);
    if (pending.length > MAX_PENDING) pending.shift();
  }

  // The launcher answers the texts in the order they were sent, each with a search of its own (a
  // new generation), so a new search answers the oldest pending text equal to its query: never a
  // later one, which may be a correction typed since ("a", "ab", "a"). Views of a busy page are
  // merged on the way, so the searches of some texts may never show; those are older still and
  // answered too. A new search matching no pending text is the launcher's own rewrite (a reset, a
  // mode), and wins.
  function show(view) {
    const previous = last;
    last = view;
    const query = str(view.Query);
    const sameSearch =
      typeof view.Generation === 'number' ? view.Generation === previous.Generation : query === str(previous.Query);
    if (pending.length > 0) {
      // The same search publishing again answers nothing new.
      if (sameSearch) return;
      const i = pending.indexOf(query);
      if (i >= 0) {
        pending.splice(0, i + 1);
        if (pending.length > 0) return;
      } else {
        pending.length = 0;
      }
    }
    if (field.value !== query) field.value = query;
  }

  return { typed, show };
}

// What the selected row says to a screen reader: its title, then its subtitle.
export function spokenRow(row) {
  if (!row) return '';
  return [str(row.Title), str(row.Subtitle)].filter((s) => s !== '').join(', ');
}

// The field as assistive technology sees it: a combobox whose list is open while it has rows,
// naming the selected row as its active descendant (the focus stays in the field), and a polite
// live region reading that row out once each time the selection moves to it.
export function comboboxSync(field, list, live) {
  function setAttr(name, value) {
    if (value === null) field.removeAttribute(name);
    else if (field.getAttribute(name) !== value) field.setAttribute(name, value);
  }

  // `selected` is the selected row's element, or null; `row` the row it was drawn from.
  function show(expanded, selected, row) {
    setAttr('aria-expanded', expanded ? 'true' : 'false');
    const id = expanded && selected && selected.id ? selected.id : null;
    setAttr('aria-activedescendant', id);
    const said = expanded ? spokenRow(row) : '';
    if (live.textContent !== said) live.textContent = said;
  }

  field.setAttribute('role', 'combobox');
  field.setAttribute('aria-autocomplete', 'list');
  field.setAttribute('aria-controls', list.id);
  show(false, null, null);
  return { show };
}
