// The card's state (idle, empty, results) and the moves between them: the card grows and
// shrinks with an animation, the parts it leaves stay until that has run.

import { IconTile, rowElement } from './render.js';
import { rowsOf, selectedRow, str } from './view.js';

// How long a collapse may take before its clean-up runs anyway; a little more
// than the card's 280 ms animation, for when no transitionend arrives.
export const CLEANUP_MS = 320;

// The first rows a page lays out wait for their fonts, styles and scripts to load: some 40 ms
// that the first key after start would pay. A sample list is laid out this long after start,
// while the card is idle, and taken away before it is painted.
export const WARM_UP_MS = 600;

export function cardState(view) {
  if (rowsOf(view).length > 0) return 'results';
  return str(view.Query).trim() === '' ? 'idle' : 'empty';
}

// Text is set only when it changes: writing even the same text repaints its element, and a
// footer and a status line repainted together repaint the whole list between them.
function setText(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

function setSearching(status, busy) {
  if (status.classList.contains('is-searching') !== busy) status.classList.toggle('is-searching', busy);
}

// Shows at once the parts of the state `to` (while those of the state left stay for now).
function showParts(ui, to, view) {
  const row = selectedRow(view);
  setText(ui.action, (row && str(row.PrimaryActionTitle)) || 'Open');
  if (to === 'empty') {
    const busy = view.Spinner === true || view.Searching === true;
    setText(ui.status, busy ? 'Searching…' : 'No results');
    setSearching(ui.status, busy);
    ui.status.hidden = false;
  } else if (to === 'results') {
    ui.results.hidden = false;
    ui.footer.hidden = false;
  }
}

// Takes away the parts the state `state` does not show.
function cleanUp(ui, state, clearRows) {
  if (state !== 'results') {
    ui.results.hidden = true;
    ui.footer.hidden = true;
    clearRows();
  }
  if (state !== 'empty') {
    ui.status.hidden = true;
    setText(ui.status, '');
    setSearching(ui.status, false);
  }
}

// Lays out a sample list in the hidden result list, unless it shows or holds rows.
function warmUp(doc, ui) {
  if (!ui.results.hidden || ui.results.childElementCount > 0) return;
  ui.results.append(
    rowElement(doc, { Title: 'Qev', Subtitle: 'Application', Icon: { Kind: IconTile, Ref: 'app' } }, true),
    rowElement(doc, { Title: '2', Subtitle: '1 + 1', RendererHint: 'calculator' }, false),
  );
  ui.results.hidden = false;
  ui.footer.hidden = false;
  void ui.results.offsetHeight; // lays the list out now
  ui.results.hidden = true;
  ui.footer.hidden = true;
  ui.results.replaceChildren();
}

// The card of `ui` ({card, status, results, footer, action}), moved on animation frames and
// timers of the scheduler given. `clearRows` empties the result list once it is hidden.
export function createCard(doc, ui, { requestAnimationFrame: raf, setTimeout, clearTimeout, clearRows }) {
  let transitions = 0;
  let pending = null; // the clean-up waiting for the end of the animation

  function cancelCleanup() {
    if (!pending) return;
    clearTimeout(pending.timer);
    ui.card.removeEventListener('transitionend', pending.onEnd);
    pending = null;
  }

  // Moves the card to the state of `view`.
  function show(view) {
    cancelCleanup();
    const own = ++transitions;
    const card = ui.card;
    const from = card.getAttribute('data-state') || 'idle';
    const to = cardState(view);
    showParts(ui, to, view);
    if (from === to) {
      card.setAttribute('data-state', to);
      cleanUp(ui, to, clearRows);
      return;
    }
    // On the next frame, so that the grid rows animate from the old layout.
    raf(() => {
      if (own === transitions) card.setAttribute('data-state', to);
    });
    const finish = () => {
      if (own !== transitions) return;
      cancelCleanup();
      cleanUp(ui, to, clearRows);
    };
    const onEnd = (e) => {
      if (e.target === card) finish();
    };
    card.addEventListener('transitionend', onEnd);
    pending = { timer: setTimeout(finish, CLEANUP_MS), onEnd };
  }

  return { show, warmUp: () => warmUp(doc, ui) };
}
