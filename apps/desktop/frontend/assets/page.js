// The launcher's page: builds the card once, redraws it from every View the
// program sends, and turns typing and five keys into bound-method calls.

import { applyTheme } from './theme.js';
import { createStats } from './stats.js';
import { initOnboarding } from './onboarding.js';
import { initUpdatePill } from './updatepill.js';
import { glyph } from './symbols.js';
import { callQuietly } from './events.js';
import { EMPTY_VIEW, rowsOf, selectedRow, str } from './view.js';
import { RowList } from './list.js';
import { comboboxSync, querySync } from './query.js';
import { createCard, WARM_UP_MS } from './card.js';
import { watchKeys } from './keys.js';
import { FIELD_MAX_CHARS, watchPastes } from './paste.js';

export function platformOf(nav) {
  const platform = str(nav?.platform);
  const agent = str(nav?.userAgent);
  if (/win/i.test(platform) || /windows/i.test(agent)) return 'windows';
  return platform.toLowerCase();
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
  const results = make(doc, 'div', 'results', { id: 'results', role: 'listbox', 'aria-label': 'Results' });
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

  // Read out, not shown: the row the selection moved to.
  const announcer = make(doc, 'div', 'visually-hidden', { id: 'announcer', 'aria-live': 'polite' });

  card.append(search, statusSlot, bodySlot, announcer);
  doc.body.append(card);
  return { card, input, pill, status, results, footer, action, announcer };
}

// Statistics never stand in the way of input.
function count(fn) {
  try {
    fn();
  } catch (err) {
    console.error('qev: statistics failed:', err);
  }
}

// Redraws the page from a View: the field, the rows, the card's state, then the selected row
// scrolled into view and the focus back in the field.
function applyView(page, incoming) {
  const { ui, rows } = page;
  const view = incoming && typeof incoming === 'object' ? incoming : EMPTY_VIEW;
  page.applying = true;
  try {
    page.lastView = view;
    page.query.show(view);
    if (rowsOf(view).length > 0) rows.draw(view);
    page.card.show(view);
    rows.sizeGap();
    const current = ui.results.querySelector('[aria-selected="true"]');
    page.combobox.show(rowsOf(view).length > 0, current, selectedRow(view));
    if (current && typeof current.scrollIntoView === 'function') current.scrollIntoView({ block: 'nearest' });
    // While the onboarding card stands in for the card, its button keeps focus.
    if (page.doc.activeElement !== ui.input && !ui.card.hidden) ui.input.focus();
  } finally {
    page.applying = false;
  }
}

// Sends the field's text, unless it changed while a View was applied; the first text of a
// query counts one query.
function sendInput(page, send) {
  if (page.applying) return;
  const text = page.ui.input.value;
  if (str(page.lastView.Query).trim() === '' && text.trim() !== '') count(() => page.stats.countQuery());
  page.query.typed(text);
  send('Input', text);
}

// Counts the result Enter opens: the selected row, else the first.
function countOpened(page) {
  const row = selectedRow(page.lastView) ?? rowsOf(page.lastView)[0] ?? null;
  if (row) count(() => page.stats.resultOpened(str(row.RendererHint) || 'row'));
}

// Starts the page on `win` with `runtime` ({call, on}). `options` may carry a
// scheduler (requestAnimationFrame, setTimeout, clearTimeout) and the
// statistics hooks; both default to the window's and a fresh counter.
export function init(runtime, win, options = {}) {
  const doc = win.document;
  const scheduler = {
    requestAnimationFrame: options.requestAnimationFrame ?? ((fn) => win.requestAnimationFrame(fn)),
    setTimeout: options.setTimeout ?? ((fn, ms) => win.setTimeout(fn, ms)),
    clearTimeout: options.clearTimeout ?? ((t) => win.clearTimeout(t)),
  };
  const stats = options.stats ?? createStats({ win });
  const send = (method, ...args) => void callQuietly(runtime, method, ...args);

  const ui = buildDocument(doc);
  doc.documentElement.setAttribute('data-platform', platformOf(win.navigator));
  // Opaque until the program says a real blur is behind the window.
  doc.documentElement.setAttribute('data-backdrop', 'solid');
  applyTheme(doc, 'system');

  const rows = new RowList(doc, ui.results, (version, from, n) => runtime.call('Rows', version, from, n));
  const page = {
    doc,
    ui,
    stats,
    rows,
    query: querySync(ui.input),
    combobox: comboboxSync(ui.input, ui.results, ui.announcer),
    card: createCard(doc, ui, { ...scheduler, clearRows: () => rows.clear() }),
    lastView: EMPTY_VIEW,
    applying: false,
  };

  ui.input.addEventListener('input', () => sendInput(page, send));
  watchKeys(ui.input, { send, onEnter: () => countOpened(page) });
  watchPastes(win, ui.input);
  ui.results.addEventListener('scroll', () => rows.scrolled(), { passive: true });
  runtime.on('launcher:view', (view) => applyView(page, view));
  runtime.on('panel:backdrop', (p) => {
    doc.documentElement.setAttribute('data-backdrop', p && p.blur === true ? 'blur' : 'solid');
  });
  // The desktop's light or dark appearance, as the program reads it, for the "system" theme.
  runtime.on('panel:appearance', (p) => applyTheme(doc, 'system', undefined, p?.appearance));
  initUpdatePill(runtime, ui.pill, { record: (name, props) => count(() => stats.record(name, props)) });
  initOnboarding(runtime, win, { card: ui.card, input: ui.input });
  count(() => stats.connect?.(runtime));
  ui.input.focus();
  scheduler.setTimeout(page.card.warmUp, WARM_UP_MS);

  return {
    ui,
    stats,
    applyView: (view) => applyView(page, view),
    get lastView() {
      return page.lastView;
    },
  };
}
