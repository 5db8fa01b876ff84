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
