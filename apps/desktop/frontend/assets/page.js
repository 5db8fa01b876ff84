// The launcher's page: builds the card once, redraws it from every View the
// program sends, and turns typing and five keys into bound-method calls. Tab
// (or Ctrl+K) lists the selected row's actions in the card, the page's own
// until one is run; an action that asks for fields shows them in the card
// first. Enter on the settings' Hot-key row records the next key combination.

import { applyTheme } from './theme.js';
import { createStats } from './stats.js';
import { initOnboarding } from './onboarding.js';
import { initUpdatePill } from './updatepill.js';
import { glyph } from './symbols.js';
import { callQuietly } from './events.js';
import { EMPTY_VIEW, isFreshStart, rowsOf, selectedRow, str } from './view.js';
import { RowList } from './list.js';
import { comboboxSync, querySync } from './query.js';
import { createCard, WARM_UP_MS } from './card.js';
import { KEY_CODES, watchKeys } from './keys.js';
import { createActionList, formRowAction, hasActions } from './actions.js';
import { createActionForm } from './form.js';
import { HOTKEY_HINT, createHotkeyRecorder } from './hotkey.js';
import { createToast, hideSuggestion, showMode, showSuggestion } from './feedback.js';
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
  // The mode the launcher is in.
  const modeChip = make(doc, 'span', 'mode-chip', { id: 'mode' });
  modeChip.hidden = true;
  const field = make(doc, 'div', 'field');
  const input = make(doc, 'input', 'search-input', {
    id: 'qev.searchField',
    type: 'text',
    placeholder: 'Search',
    autocomplete: 'off',
    spellcheck: 'false',
    maxlength: String(FIELD_MAX_CHARS),
    'aria-label': 'Search',
  });
  // The suggested rest of the query, after an invisible copy of the text typed.
  const suggestion = make(doc, 'div', 'suggestion', { 'aria-hidden': 'true' });
  suggestion.hidden = true;
  const suggestionTyped = make(doc, 'span', 'suggestion-typed');
  const suggestionTail = make(doc, 'span', 'suggestion-tail');
  suggestion.append(suggestionTyped, suggestionTail);
  field.append(input, suggestion);
  const toast = make(doc, 'div', 'toast', { id: 'toast', role: 'status', 'aria-live': 'polite' });
  toast.hidden = true;
  const pill = make(doc, 'button', 'update-pill', { type: 'button', 'aria-live': 'polite' });
  pill.hidden = true;
  search.append(magnifier, modeChip, field, toast, pill);

  const statusSlot = make(doc, 'div', 'slot', { 'data-slot': 'status' });
  const status = make(doc, 'div', 'status', { id: 'status', 'data-identifier': 'qev.statusRow' });
  status.hidden = true;
  statusSlot.append(status);

  const bodySlot = make(doc, 'div', 'slot', { 'data-slot': 'body' });
  const body = make(doc, 'div', 'body');
  const results = make(doc, 'div', 'results', { id: 'results', role: 'listbox', 'aria-label': 'Results' });
  results.hidden = true;
  const actions = make(doc, 'div', 'actions', { id: 'actions', role: 'listbox', 'aria-label': 'Actions' });
  actions.hidden = true;
  const footer = make(doc, 'div', 'footer', { id: 'footer' });
  footer.hidden = true;
  const primary = make(doc, 'span', 'footer-primary');
  const hint = make(doc, 'span', 'hint');
  hint.textContent = '↵';
  const action = make(doc, 'span', '', { id: 'primary-action' });
  action.textContent = 'Open';
  primary.append(hint, action);
  const actionsHint = make(doc, 'span', 'footer-actions', { id: 'actions-hint' });
  const tab = make(doc, 'span', 'hint');
  tab.textContent = 'Tab';
  actionsHint.append(tab, doc.createTextNode('Actions'));
  actionsHint.hidden = true;
  footer.append(primary, actionsHint);
  // The fields of an action that asks for them, in place of the rows.
  const form = make(doc, 'form', 'action-form', { id: 'action-form', novalidate: '' });
  form.hidden = true;
  body.append(results, actions, form, footer);
  bodySlot.append(body);

  // Read out, not shown: the row the selection moved to.
  const announcer = make(doc, 'div', 'visually-hidden', { id: 'announcer', 'aria-live': 'polite' });

  card.append(search, statusSlot, bodySlot, announcer);
  doc.body.append(card);
  return {
    card,
    input,
    modeChip,
    suggestion,
    suggestionTyped,
    suggestionTail,
    toast,
    pill,
    status,
    results,
    actions,
    form,
    footer,
    action,
    actionsHint,
    announcer,
  };
}

// Statistics never stand in the way of input.
function count(fn) {
  try {
    fn();
  } catch (err) {
    console.error('qev: statistics failed:', err);
  }
}

// Redraws the page from a View: the field with the mode, suggestion and toast, the rows, the
// card's state and an open action list, then the selected row scrolled into view and the focus
// back in the field.
function applyView(page, incoming) {
  const { ui, rows } = page;
  const view = incoming && typeof incoming === 'object' ? incoming : EMPTY_VIEW;
  page.applying = true;
  try {
    page.lastView = view;
    page.query.show(view);
    showMode(ui, view);
    // Recording ends with the launcher hidden.
    const from = page.recording;
    if (from && isFreshStart(view, from.generation, from.rowID)) page.hotkey.stop(false);
    else page.hotkey.hold();
    showSuggestion(ui, view);
    page.toast.show(view);
    if (rowsOf(view).length > 0) rows.draw(view);
    page.card.show(view);
    page.actions.sync(view);
    page.form.sync(view);
    rows.sizeGap();
    tell(page);
    const listed = page.actions.isOpen || page.form.isOpen;
    const current = listed ? null : ui.results.querySelector('[aria-selected="true"]');
    if (current && typeof current.scrollIntoView === 'function') current.scrollIntoView({ block: 'nearest' });
    // While the onboarding card stands in for the card, its button keeps focus; an open form
    // keeps it in its fields.
    if (page.doc.activeElement !== ui.input && !ui.card.hidden && !page.form.isOpen) ui.input.focus();
  } finally {
    page.applying = false;
  }
}

// The footer and what assistive technology is told: of the chosen action while the action list
// is open, else of the selected row; while a hot-key is recorded, what to press.
function tell(page) {
  const { ui, actions } = page;
  const view = page.lastView;
  const expanded = rowsOf(view).length > 0;
  if (page.hotkey.recording) {
    page.combobox.show(false, null, null);
    if (ui.announcer.textContent !== page.hotkey.said) ui.announcer.textContent = page.hotkey.said;
    return;
  }
  if (page.form.isOpen) {
    page.combobox.show(false, null, null);
    return;
  }
  if (actions.isOpen) {
    const { node, entry } = actions.chosen;
    if (ui.action.textContent !== entry.Title) ui.action.textContent = entry.Title;
    ui.actionsHint.hidden = true;
    ui.input.setAttribute('aria-controls', ui.actions.id);
    page.combobox.show(true, node, { Title: entry.Title });
    return;
  }
  const row = selectedRow(view);
  const primary = (row && str(row.PrimaryActionTitle)) || 'Open';
  if (ui.action.textContent !== primary) ui.action.textContent = primary;
  ui.actionsHint.hidden = !hasActions(row);
  ui.input.setAttribute('aria-controls', ui.results.id);
  page.combobox.show(expanded, ui.results.querySelector('[aria-selected="true"]'), row);
}

// The keys the action list takes: Tab opens it for the selected row (when that has actions) and
// closes it; while it is open, the arrows move in it, Enter runs the chosen action and Escape
// goes back to the rows. Enter on a row the page acts on itself is the page's; while a form is
// open, the keys pressed in the field go back to the form, and Escape closes it.
function takeKey(page, code) {
  const list = page.actions;
  if (page.form.isOpen) {
    if (code === KEY_CODES.Escape) page.form.close();
    else page.form.focus();
    return true;
  }
  // Only while the rows shown answer the text in the field: a row selected for older text is not
  // the one the launcher will open.
  if (code === KEY_CODES.Enter && !list.isOpen && page.ui.input.value === str(page.lastView.Query)) {
    return openRow(page, selectedRow(page.lastView));
  }
  if (code === KEY_CODES.Tab) {
    if (list.isOpen) {
      list.close();
      return true;
    }
    return list.open(selectedRow(page.lastView));
  }
  if (!list.isOpen) return false;
  if (code === KEY_CODES.ArrowUp) list.move(-1);
  else if (code === KEY_CODES.ArrowDown) list.move(+1);
  else if (code === KEY_CODES.Enter) list.run();
  else if (code === KEY_CODES.Escape) list.close();
  return true;
}

// What the page does itself for a row opened (Enter, a click, its primary action): the Hot-key
// row records a new hot-key, a row that stands for a form opens it. False for other rows.
function openRow(page, row) {
  if (!row) return false;
  if (str(row.RendererHint) === HOTKEY_HINT) {
    page.actions.close();
    record(page, row);
    return true;
  }
  const entry = formRowAction(row);
  if (!entry) return false;
  page.actions.close(false);
  page.form.open(str(row.ID), entry, null, page.lastView);
  return true;
}

// Starts recording a new hot-key from the Hot-key row `row`.
function record(page, row) {
  page.recording = { generation: page.lastView.Generation, rowID: str(row.ID) };
  page.hotkey.start();
}

// Runs an entry of the action list through the launcher, with the fields filled in for it when
// it asked for some; it counts as opening the row.
function runAction(page, send, row, actionID, fields) {
  const opened = rowsOf(page.lastView).find((r) => r && str(r.ID) === row);
  if (actionID === '' && fields === undefined && opened && str(opened.RendererHint) === HOTKEY_HINT) {
    record(page, opened);
    return;
  }
  if (opened) count(() => page.stats.resultOpened(str(opened.RendererHint) || 'row'));
  if (fields === undefined) send('RunAction', row, actionID);
  else send('RunAction', row, actionID, fields);
}

// Back from the form of the row `rowID`: to the action list at `back` when it came from there and
// the row is still shown, else to the rows; the focus in the field.
function formClosed(page, rowID, back) {
  const { ui } = page;
  const row = back === null ? null : rowsOf(page.lastView).find((r) => r && str(r.ID) === rowID);
  const shown = rowsOf(page.lastView).length > 0;
  ui.footer.hidden = !shown;
  if (!(row && page.actions.open(row, back))) {
    ui.results.hidden = !shown;
    tell(page);
  }
  if (!ui.card.hidden) ui.input.focus();
}

// Sends the field's text, unless it changed while a View was applied; the first text of a
// query counts one query. Typing goes back from the action list to the rows.
function sendInput(page, send) {
  if (page.applying) return;
  page.hotkey.stop(false);
  page.form.close();
  page.actions.close();
  hideSuggestion(page.ui);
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
    toast: createToast(ui.toast, scheduler),
    actions: null,
    form: null,
    hotkey: null,
    recording: null, // where recording a hot-key started: {generation, rowID}
    lastView: EMPTY_VIEW,
    applying: false,
  };
  page.actions = createActionList(doc, ui, {
    run: (row, actionID) => runAction(page, send, row, actionID),
    fill: (row, entry, at) => page.form.open(str(row.ID), entry, at, page.lastView),
    changed: () => tell(page),
  });
  page.form = createActionForm(doc, ui, {
    submit: (row, actionID, fields) => runAction(page, send, row, actionID, fields),
    closed: (rowID, back) => formClosed(page, rowID, back),
    shown: () => page.lastView,
    ...scheduler,
  });
  page.hotkey = createHotkeyRecorder(ui.input, { type: () => sendInput(page, send), changed: () => tell(page) });

  ui.input.addEventListener('input', () => sendInput(page, send));
  watchKeys(ui.input, {
    send,
    onEnter: () => countOpened(page),
    take: (code) => takeKey(page, code),
    own: (e) => page.hotkey.key(e),
  });
  // A click on a row the page acts on itself.
  ui.results.addEventListener('click', (e) => {
    const node = e.target instanceof win.Element ? e.target.closest('.row') : null;
    const row = node && node.id !== '' ? rowsOf(page.lastView).find((r) => r && str(r.ID) === node.id) : null;
    if (row && openRow(page, row)) e.preventDefault();
  });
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
