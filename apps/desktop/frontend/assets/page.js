// The launcher's page: builds the card once, redraws it from every View the
// program sends, and turns typing and five keys into bound-method calls.

import { IconTile, rowElement } from './render.js';
import { glyph } from './symbols.js';
import { applyTheme } from './theme.js';
import { createStats } from './stats.js';
import { initOnboarding } from './onboarding.js';
import { initUpdatePill } from './updatepill.js';

export const KEY_CODES = Object.freeze({ Enter: 0, Escape: 1, Tab: 2, ArrowUp: 3, ArrowDown: 4 });

// How long a collapse may take before its clean-up runs anyway; a little more
// than the card's 280 ms animation, for when no transitionend arrives.
export const CLEANUP_MS = 320;

// The first rows a page lays out wait for their fonts, styles and scripts to load: some 40 ms
// that the first key after start would pay. A sample list is laid out this long after start,
// while the card is idle, and taken away before it is painted.
export const WARM_UP_MS = 600;

// Input texts kept while waiting for the Views that echo them.
const MAX_PENDING = 64;

// A long list is drawn a part at a time: a View draws its first rows (the list shows about ten)
// and always the selected one with a few after it; the rest follow as the list is scrolled near
// its end. Building and laying out hundreds of rows, and fetching their icons, would otherwise
// hold up the frame that answers a keystroke.
export const FIRST_ROWS = 20;
export const MORE_ROWS = 20;
export const ROWS_AFTER_SELECTED = 10;
// A selected row far down the list (one preferred over the top rows, say) is drawn with this
// many rows above it, and the rows between the first ones and those stand in an empty block of
// their height until the list is scrolled to them: drawing thousands of rows at once took
// hundreds of megabytes and many frames.
export const ROWS_BEFORE_SELECTED = 10;
// A View may carry only part of a long list ("RowCount" gives the whole list's size,
// "RowsVersion" names the list): its first rows, and those around a selection far down with
// "RowsGap" [from, to) naming the ones left out before them. The page asks for the rest with Rows,
// this many at a time, as the list is scrolled to them.
export const ROWS_ASKED = 60;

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

const EMPTY_VIEW = Object.freeze({ Query: '', Rows: null, SelectedID: '', Searching: false, Spinner: false });

function str(v) {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

function rowsOf(view) {
  return Array.isArray(view.Rows) ? view.Rows : [];
}

// The rows a View carries, each at its place in the whole list: after a "RowsGap" [from, to)
// the places between stay empty.
function listOf(view) {
  const rows = rowsOf(view);
  const g = view.RowsGap;
  const total = typeof view.RowCount === 'number' ? view.RowCount : rows.length;
  const valid = Array.isArray(g) && Number.isInteger(g[0]) && Number.isInteger(g[1]);
  if (!valid || g[0] < 0 || g[0] > rows.length || g[1] <= g[0] || g[1] > total) return rows;
  const out = rows.slice(0, g[0]);
  out.length = g[1];
  for (let i = g[0]; i < rows.length; i++) out.push(rows[i]);
  return out;
}

function selectedRow(view) {
  const id = str(view.SelectedID);
  return rowsOf(view).find((r) => r && str(r.ID) === id) ?? null;
}

export function cardState(view) {
  if (rowsOf(view).length > 0) return 'results';
  return str(view.Query).trim() === '' ? 'idle' : 'empty';
}

export function platformOf(nav) {
  const platform = str(nav?.platform);
  const agent = str(nav?.userAgent);
  if (/win/i.test(platform) || /windows/i.test(agent)) return 'windows';
  return platform.toLowerCase();
}

// Unchanged attributes are left alone: a View repeating its rows changes nothing on the page.
function setAttr(e, name, value) {
  if (e.getAttribute(name) !== value) e.setAttribute(name, value);
}

// Text is set only when it changes: writing even the same text repaints its element, and a
// footer and a status line repainted together repaint the whole list between them.
function setText(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

function make(doc, tag, className, attrs = {}) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

function buildDocument(doc) {
  const card = make(doc, 'div', 'card', { id: 'card', 'data-state': 'idle' });

  const search = make(doc, 'div', 'search');
  const magnifier = make(doc, 'span', 'search-icon', { 'aria-hidden': 'true' });
  magnifier.append(glyph(doc, 'magnifyingglass'));
  const input = make(doc, 'input', 'search-input', {
    id: 'qev.searchField',
    type: 'text',
    placeholder: 'Search',
    autocomplete: 'off',
    spellcheck: 'false',
    maxlength: String(FIELD_MAX_CHARS),
    'aria-label': 'Search',
  });
  const pill = make(doc, 'button', 'update-pill', { type: 'button', 'aria-live': 'polite' });
  pill.hidden = true;
  search.append(magnifier, input, pill);

  const statusSlot = make(doc, 'div', 'slot', { 'data-slot': 'status' });
  const status = make(doc, 'div', 'status', { id: 'status', 'data-identifier': 'qev.statusRow' });
  status.hidden = true;
  statusSlot.append(status);

  const bodySlot = make(doc, 'div', 'slot', { 'data-slot': 'body' });
  const body = make(doc, 'div', 'body');
  const results = make(doc, 'div', 'results', { id: 'results', role: 'listbox' });
  results.hidden = true;
  const footer = make(doc, 'div', 'footer', { id: 'footer' });
  footer.hidden = true;
  const primary = make(doc, 'span', 'footer-primary');
  const hint = make(doc, 'span', 'hint');
  hint.textContent = '↵';
  const action = make(doc, 'span', '', { id: 'primary-action' });
  action.textContent = 'Open';
  primary.append(hint, action);
  footer.append(primary);
  body.append(results, footer);
  bodySlot.append(body);

  card.append(search, statusSlot, bodySlot);
  doc.body.append(card);
  return { card, input, pill, status, results, footer, action };
}

// Starts the page on `win` with `runtime` ({call, on}). `options` may carry a
// scheduler (requestAnimationFrame, setTimeout, clearTimeout) and the
// statistics hooks; both default to the window's and a fresh counter.
export function init(runtime, win, options = {}) {
  const doc = win.document;
  const raf = options.requestAnimationFrame ?? ((fn) => win.requestAnimationFrame(fn));
  const setTimer = options.setTimeout ?? ((fn, ms) => win.setTimeout(fn, ms));
  const clearTimer = options.clearTimeout ?? ((t) => win.clearTimeout(t));
  const stats = options.stats ?? createStats({ win });

  const ui = buildDocument(doc);
  doc.documentElement.setAttribute('data-platform', platformOf(win.navigator));
  // Opaque until the program says a real blur is behind the window.
  doc.documentElement.setAttribute('data-backdrop', 'solid');
  applyTheme(doc, 'system');

  let lastView = EMPTY_VIEW;
  let applying = false;
  let transitionCount = 0;
  let pendingCleanup = null;
  const pendingInput = [];
  // The shown row elements by what they were drawn from. A View that repeats a row (the
  // searching flags flipping, the same search publishing again) keeps its element rather than
  // building a new one and loading its icon again.
  let drawn = new Map();

  function send(method, ...args) {
    let reply;
    try {
      reply = runtime.call(method, ...args);
    } catch (err) {
      console.error(`qev: ${method} failed:`, err);
      return;
    }
    if (reply && typeof reply.catch === 'function') {
      reply.catch((err) => console.error(`qev: ${method} failed:`, err));
    }
  }

  // The field shows the launcher's query, except while Views are still on
  // their way for text typed since: those carry older text, and putting it
  // back would lose the keystrokes in between. The launcher answers the texts
  // in the order they were sent, each with a search of its own (a new
  // generation), so a new search answers the oldest pending text equal to its
  // query: never a later one, which may be a correction typed since ("a",
  // "ab", "a"). Views of a busy page are merged on the way, so the searches of
  // some texts may never show; those are older still and answered too. A new
  // search matching no pending text is the launcher's own rewrite (a reset, a
  // mode), and wins.
  function syncQuery(view, previous) {
    const query = str(view.Query);
    const sameSearch =
      typeof view.Generation === 'number' ? view.Generation === previous.Generation : query === str(previous.Query);
    if (pendingInput.length > 0) {
      // The same search publishing again answers nothing new.
      if (sameSearch) return;
      const i = pendingInput.indexOf(query);
      if (i >= 0) {
        pendingInput.splice(0, i + 1);
        if (pendingInput.length > 0) return;
      } else {
        pendingInput.length = 0;
      }
    }
    if (ui.input.value !== query) ui.input.value = query;
  }

  function cancelCleanup() {
    if (!pendingCleanup) return;
    clearTimer(pendingCleanup.timer);
    ui.card.removeEventListener('transitionend', pendingCleanup.onEnd);
    pendingCleanup = null;
  }

  // The rows of the current list that the page has (its first ones), the ones drawn being the
  // first `drawnCount`; `listTotal` rows in all.
  let listRows = [];
  let listTotal = 0;
  let listVersion = null;
  let listSelected = '';
  let drawnCount = 0;
  // The rows [from, to) not drawn yet inside the drawn part, or null; `spacer` stands in for them.
  let gap = null;
  const spacer = make(doc, 'div', 'rows-gap', { 'aria-hidden': 'true' });
  let asking = null; // the list whose next rows were asked for

  function rowKey(r, isSelected) {
    return `${isSelected ? 1 : 0}${JSON.stringify(r)}`;
  }

  function drawRow(r, index, total, reuse, next) {
    const isSelected = str(r.ID) === listSelected;
    const key = rowKey(r, isSelected);
    const node = reuse.get(key)?.shift() ?? rowElement(doc, r, isSelected);
    // The whole list's size and place, for the rows not drawn yet.
    setAttr(node, 'aria-setsize', String(total));
    setAttr(node, 'aria-posinset', String(index + 1));
    if (next.has(key)) next.get(key).push(node);
    else next.set(key, [node]);
    return node;
  }

  function sameIDs(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (str(a[i]?.ID) !== str(b[i]?.ID)) return false;
    return true;
  }

  // Two Views' rows of the same list, as one: the longer, with the other's rows in its empty
  // places.
  function joined(a, b) {
    const [long, short] = a.length >= b.length ? [a, b] : [b, a];
    short.forEach((r, i) => {
      if (!long[i]) long[i] = r;
    });
    return long;
  }

  function drawRows(view) {
    const rows = listOf(view).map((r) => (r && typeof r === 'object' ? r : undefined));
    const selected = str(view.SelectedID);
    const version = typeof view.RowsVersion === 'number' ? view.RowsVersion : null;
    // The same list again (the selection moving, the search finishing) keeps what was drawn,
    // so that the list does not shrink under a scrolled view, and the rows fetched for it.
    const same = version !== null ? version === listVersion : sameIDs(rows, listRows);
    const have = same ? joined(listRows, rows) : rows;
    const at = have.findIndex((r) => r && str(r.ID) === selected);
    const kept = same ? drawnCount : 0;
    const wanted = Math.min(have.length, Math.max(FIRST_ROWS, at + 1 + ROWS_AFTER_SELECTED, kept));
    // The same list keeps the rows drawn so far; a gap only shrinks.
    const drawnTo = same ? (gap ? gap.from : drawnCount) : 0;
    const gapFrom = Math.max(FIRST_ROWS, drawnTo);
    const gapTo = same && gap ? Math.min(gap.to, at - ROWS_BEFORE_SELECTED) : at - ROWS_BEFORE_SELECTED;
    gap = gapTo - gapFrom > MORE_ROWS ? { from: gapFrom, to: gapTo } : null;
    // The drawn part ends before the first row the page does not have (the selection moved far
    // up the same list): the rest is drawn as the list is scrolled on.
    let count = gap ? gap.to : 0;
    while (count < wanted && have[count]) count++;
    listRows = have;
    listTotal = Math.max(have.length, typeof view.RowCount === 'number' ? view.RowCount : 0);
    listVersion = version;
    listSelected = selected;
    drawnCount = count;
    const next = new Map();
    const nodes = [];
    for (let i = 0; i < count; i++) {
      if (gap && i === gap.from) {
        nodes.push(spacer);
        i = gap.to - 1;
        continue;
      }
      nodes.push(drawRow(have[i], i, listTotal, drawn, next));
    }
    drawn = next;
    const shown = ui.results.children;
    if (shown.length !== nodes.length || nodes.some((n, i) => shown[i] !== n)) ui.results.replaceChildren(...nodes);
  }

  // New elements for the rows [from, to) of the current list, added to those drawn.
  function rowsBetween(from, to) {
    const nodes = [];
    for (let i = from; i < to; i++) nodes.push(drawRow(listRows[i], i, listTotal, new Map(), drawn));
    return nodes;
  }

  // The height of a row and the distance from one row to the next (the list's own gap
  // included), once rows have been laid out.
  let rowHeight = 0;
  let rowPitch = 0;

  // Gives the spacer the height of the rows it stands for; false while no row has been laid out
  // (the list is still hidden when the first rows are drawn).
  function sizeSpacer() {
    const rows = ui.results.children;
    const a = rows[0];
    const b = rows[1] === spacer ? null : rows[1];
    if (a && b && a.offsetHeight > 0) {
      rowHeight = a.offsetHeight;
      rowPitch = b.offsetTop - a.offsetTop;
    }
    if (rowPitch <= 0) return false;
    spacer.style.height = `${(gap.to - gap.from) * rowPitch - (rowPitch - rowHeight)}px`;
    return true;
  }

  // While the spacer shows, draws the rows it stands for a part at a time: from its end when
  // that shows (the list scrolled up from the rows after it), else from its start, keeping the
  // rows in view where they are.
  function fillGap() {
    const list = ui.results;
    for (let parts = 0; gap && parts < 10; parts++) {
      // An unsized spacer would show where it stands for nothing.
      if (!sizeSpacer()) return;
      const view = list.getBoundingClientRect();
      const block = spacer.getBoundingClientRect();
      if (block.bottom < view.top || block.top > view.bottom) return;
      const fromEnd = block.bottom <= view.bottom;
      const anchor = fromEnd ? spacer.nextElementSibling : spacer;
      const before = anchor ? anchor.getBoundingClientRect().top : 0;
      if (fromEnd) {
        const from = Math.max(gap.from, gap.to - MORE_ROWS);
        if (!haveRows(from, gap.to, true)) return;
        spacer.after(...rowsBetween(from, gap.to));
        gap.to = from;
      } else {
        const to = Math.min(gap.to, gap.from + MORE_ROWS);
        if (!haveRows(gap.from, to, false)) return;
        spacer.before(...rowsBetween(gap.from, to));
        gap.from = to;
      }
      if (gap.from >= gap.to) {
        spacer.remove();
        gap = null;
      }
      // Rows drawn above the view must not push it down.
      if (fromEnd && anchor) list.scrollTop += anchor.getBoundingClientRect().top - before;
    }
  }

  // Whether the page has the rows [from, to) of the list; if not, asks for those missing (and
  // the ones beyond them, above them when `upward`), to be drawn once they come.
  function haveRows(from, to, upward) {
    let lo = from;
    while (lo < to && listRows[lo]) lo++;
    if (lo === to) return true;
    let hi = to;
    while (hi > lo && listRows[hi - 1]) hi--;
    ask(upward ? Math.max(0, hi - ROWS_ASKED) : lo);
    return false;
  }

  // Asks the program for the list's rows from `from` on; each is kept at its place, and drawn
  // once the list is scrolled to it. One question at a time.
  function ask(from) {
    if (asking === listVersion || listVersion === null) return;
    const version = listVersion;
    asking = version;
    let reply;
    try {
      reply = Promise.resolve(runtime.call('Rows', version, from, ROWS_ASKED));
    } catch (err) {
      reply = Promise.reject(err);
    }
    reply
      .then((rows) => {
        if (asking === version) asking = null;
        // A newer list makes the answer stale.
        if (version !== listVersion || !Array.isArray(rows)) return;
        let added = 0;
        rows.forEach((r, k) => {
          if (r && typeof r === 'object' && !listRows[from + k]) {
            listRows[from + k] = r;
            added++;
          }
        });
        listTotal = Math.max(listTotal, listRows.length);
        // An answer that brought nothing new asks nothing more until the list scrolls again.
        if (added > 0) drawMore();
      })
      .catch((err) => {
        if (asking === version) asking = null;
        console.error('qev: Rows failed:', err);
      });
  }

  // Draws the next part of the list once the view comes within a screen of the drawn end.
  function drawMore() {
    fillGap();
    if (drawnCount >= listTotal) return;
    const list = ui.results;
    if (list.scrollTop + 2 * list.clientHeight < list.scrollHeight) return;
    const end = Math.min(listRows.length, drawnCount + MORE_ROWS);
    if (!haveRows(drawnCount, end, false)) return;
    list.append(...rowsBetween(drawnCount, end));
    drawnCount = end;
    // The rows after these are fetched before the list reaches them.
    if (listRows.length - drawnCount < MORE_ROWS && listRows.length < listTotal) ask(listRows.length);
  }

  function cleanUp(state) {
    if (state !== 'results') {
      ui.results.hidden = true;
      ui.footer.hidden = true;
      ui.results.replaceChildren();
      drawn = new Map();
      gap = null;
      listRows = [];
      listTotal = 0;
      listVersion = null;
      listSelected = '';
      drawnCount = 0;
    }
    if (state !== 'empty') {
      ui.status.hidden = true;
      setText(ui.status, '');
      if (ui.status.classList.contains('is-searching')) ui.status.classList.remove('is-searching');
    }
  }

  function transition(view) {
    cancelCleanup();
    const own = ++transitionCount;
    const card = ui.card;
    const from = card.getAttribute('data-state') || 'idle';
    const to = cardState(view);

    const row = selectedRow(view);
    setText(ui.action, (row && str(row.PrimaryActionTitle)) || 'Open');

    if (to === 'empty') {
      const busy = view.Spinner === true || view.Searching === true;
      setText(ui.status, busy ? 'Searching…' : 'No results');
      if (ui.status.classList.contains('is-searching') !== busy) ui.status.classList.toggle('is-searching', busy);
      ui.status.hidden = false;
    } else if (to === 'results') {
      ui.results.hidden = false;
      ui.footer.hidden = false;
    }

    if (from === to) {
      card.setAttribute('data-state', to);
      cleanUp(to);
      return;
    }
    // On the next frame, so that the grid rows animate from the old layout.
    raf(() => {
      if (own === transitionCount) card.setAttribute('data-state', to);
    });
    const finish = () => {
      if (own !== transitionCount) return;
      cancelCleanup();
      cleanUp(to);
    };
    const onEnd = (e) => {
      if (e.target === card) finish();
    };
    card.addEventListener('transitionend', onEnd);
    pendingCleanup = { timer: setTimer(finish, CLEANUP_MS), onEnd };
  }

  function applyView(incoming) {
    const view = incoming && typeof incoming === 'object' ? incoming : EMPTY_VIEW;
    applying = true;
    try {
      const previous = lastView;
      lastView = view;
      syncQuery(view, previous);
      const rows = rowsOf(view);
      if (rows.length > 0) drawRows(view);
      transition(view);
      if (gap) sizeSpacer();
      const current = ui.results.querySelector('[aria-selected="true"]');
      if (current && typeof current.scrollIntoView === 'function') current.scrollIntoView({ block: 'nearest' });
      // While the onboarding card stands in for the card, its button keeps focus.
      if (doc.activeElement !== ui.input && !ui.card.hidden) ui.input.focus();
    } finally {
      applying = false;
    }
  }

  // Statistics never stand in the way of input.
  function count(fn) {
    try {
      fn();
    } catch (err) {
      console.error('qev: statistics failed:', err);
    }
  }

  function onInput() {
    if (applying) return;
    const text = ui.input.value;
    if (str(lastView.Query).trim() === '' && text.trim() !== '') count(() => stats.countQuery());
    pendingInput.push(text);
    if (pendingInput.length > MAX_PENDING) pendingInput.shift();
    send('Input', text);
  }

  function onPaste(e) {
    const data = e.clipboardData;
    if (!data || typeof data.getData !== 'function') return;
    const text = data.getData('text/plain');
    if (typeof text !== 'string' || text.length <= LONG_PASTE_CHARS) return;
    e.preventDefault();
    const input = ui.input;
    const start = input.selectionStart ?? input.value.length;
    const end = input.selectionEnd ?? start;
    const room = FIELD_MAX_CHARS - (input.value.length - (end - start));
    // Straight into the value: WebKit's insert command took over a minute to replace a
    // selection of half a million characters. (The field has no undo to keep.)
    input.setRangeText(fieldText(text, room), start, end, 'end');
    input.dispatchEvent(new win.Event('input', { bubbles: true }));
  }

  function warmUp() {
    if (!ui.results.hidden || ui.results.childElementCount > 0) return;
    ui.results.append(
      rowElement(doc, { Title: 'Qev', Subtitle: 'Application', Icon: { Kind: IconTile, Ref: 'app' } }, true),
      rowElement(doc, { Title: '2', Subtitle: '1 + 1', RendererHint: 'calculator' }, false),
    );
    ui.results.hidden = false;
    ui.footer.hidden = false;
    void ui.results.offsetHeight;  // lays the list out now
    ui.results.hidden = true;
    ui.footer.hidden = true;
    ui.results.replaceChildren();
  }

  function onKeyDown(e) {
    // Keys that confirm or move within an input-method composition are the
    // composition's, not the launcher's.
    if (e.isComposing || e.keyCode === 229) return;
    if (!Object.hasOwn(KEY_CODES, e.key)) return;
    e.preventDefault();
    const code = KEY_CODES[e.key];
    if (code === KEY_CODES.Enter) {
      const row = selectedRow(lastView) ?? rowsOf(lastView)[0] ?? null;
      if (row) count(() => stats.resultOpened(str(row.RendererHint) || 'row'));
    }
    send('Key', code);
    if (code === KEY_CODES.Escape && ui.input.value === '') send('Hide');
  }

  ui.input.addEventListener('input', onInput);
  ui.input.addEventListener('keydown', onKeyDown);
  ui.input.addEventListener('paste', onPaste);
  ui.results.addEventListener('scroll', drawMore, { passive: true });
  runtime.on('launcher:view', applyView);
  runtime.on('panel:backdrop', (p) => {
    doc.documentElement.setAttribute('data-backdrop', p && p.blur === true ? 'blur' : 'solid');
  });
  initUpdatePill(runtime, ui.pill, { record: (name, props) => count(() => stats.record(name, props)) });
  initOnboarding(runtime, win, { card: ui.card, input: ui.input });
  count(() => stats.connect?.(runtime));
  ui.input.focus();
  setTimer(warmUp, WARM_UP_MS);

  return {
    ui,
    stats,
    applyView,
    get lastView() {
      return lastView;
    },
  };
}
