// The actions of a row, listed in the card in place of the rows: the row's primary action first,
// then each action it carries. The list is the page's own; the launcher is told only which action
// to run, by the IDs of its row and of the action, and checks both against its latest View.

import { IconSymbol, iconElement } from './render.js';
import { rowsOf, str } from './view.js';

// The fields an action asks for before it runs ({Key, Label, Value, Multiline}), or null for one
// that runs at once. Fields without a key are left out; a form left with none asks for nothing.
export function formOf(action) {
  if (!action || typeof action !== 'object' || !Array.isArray(action.Form)) return null;
  const fields = action.Form.filter((f) => f && typeof f === 'object' && str(f.Key) !== '').map((f) => ({
    Key: str(f.Key),
    Label: str(f.Label) || str(f.Key),
    Value: str(f.Value),
    Multiline: f.Multiline === true,
  }));
  return fields.length > 0 ? fields : null;
}

const command = (inv) => (inv && typeof inv === 'object' ? str(inv.ID) : '');

function entryOf(a) {
  return { ID: str(a.ID), Title: str(a.Title) || str(a.ID), Icon: str(a.Icon), Form: formOf(a) };
}

// The form a row stands for: a row with no command of its own ("New Snippet") whose first action
// asks for fields is that action, its entry; else null.
export function formRowAction(row) {
  if (!row || typeof row !== 'object' || command(row.Default) !== '') return null;
  const first = Array.isArray(row.Actions) ? row.Actions[0] : null;
  if (!first || typeof first !== 'object' || str(first.ID) === '' || !formOf(first)) return null;
  return entryOf(first);
}

// The entries of `row`'s list: {ID, Title, Icon, Form}, the primary action first, its ID ''. An
// action that reads as the primary one and runs the same command is that action again, and is
// left out. A row that stands for a form has that form's action as its primary one.
export function actionsOf(row) {
  if (!row || typeof row !== 'object') return [];
  const own = formRowAction(row);
  const primary = own ?? { ID: '', Title: str(row.PrimaryActionTitle) || 'Open', Icon: '', Form: null };
  const carried = (Array.isArray(row.Actions) ? row.Actions : []).slice(own ? 1 : 0);
  const rest = carried
    .filter((a) => a && typeof a === 'object' && str(a.ID) !== '')
    .filter((a) => !(str(a.Title) === primary.Title && command(a.Invocation) === command(row.Default)))
    .map(entryOf);
  return [primary, ...rest];
}

// Whether `row` carries actions besides its primary one.
export function hasActions(row) {
  return actionsOf(row).length > 1;
}

function el(doc, tag, className, text) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function sameEntries(a, b) {
  return a.length === b.length && a.every((x, i) => x.ID === b[i].ID && x.Title === b[i].Title && x.Icon === b[i].Icon);
}

// The list drawn into `ui.actions` ({actions, results}). `run(row, actionID)` runs an entry;
// `fill(row, entry, at)` is given instead an entry that asks for fields, the list closed without
// showing the rows (at is its place, to open the list there again); `changed()` is told whenever
// the list opens, closes or its chosen entry moves.
export function createActionList(doc, ui, { run, fill, changed }) {
  let row = null; // the row the list is open for, null while closed
  let entries = [];
  let at = 0;

  function mark() {
    [...ui.actions.children].forEach((node, i) => node.setAttribute('aria-selected', i === at ? 'true' : 'false'));
    const node = ui.actions.children[at];
    if (node && typeof node.scrollIntoView === 'function') node.scrollIntoView({ block: 'nearest' });
  }

  function draw() {
    const nodes = entries.map((a, i) => {
      const node = el(doc, 'div', 'action');
      node.id = `action-${i}`;
      node.setAttribute('role', 'option');
      // The primary action stands for the row: its icon.
      const icon = iconElement(doc, i === 0 ? row.Icon : { Kind: IconSymbol, Ref: a.Icon });
      node.append(icon ?? el(doc, 'div', 'row-icon'), el(doc, 'span', 'action-title', a.Title));
      if (i === 0) node.append(el(doc, 'span', 'hint', '↵'));
      node.addEventListener('click', () => {
        at = i;
        runChosen();
      });
      return node;
    });
    ui.actions.replaceChildren(...nodes);
    mark();
  }

  function showList(open) {
    ui.actions.hidden = !open;
    if (open) ui.results.hidden = true;
  }

  // Opens the list for `r`, its entry `start` chosen; false, and nothing changes, when it carries
  // no actions.
  function open(r, start = 0) {
    if (!hasActions(r)) return false;
    row = r;
    entries = actionsOf(r);
    at = Math.min(Math.max(0, start), entries.length - 1);
    draw();
    showList(true);
    changed();
    return true;
  }

  // Back to the rows; `showRows` false when the View that closes it decides what shows.
  function close(showRows = true) {
    if (!row) return;
    row = null;
    entries = [];
    ui.actions.replaceChildren();
    ui.actions.hidden = true;
    if (showRows) ui.results.hidden = false;
    changed();
  }

  function move(delta) {
    at = Math.min(entries.length - 1, Math.max(0, at + delta));
    mark();
    changed();
  }

  function runChosen() {
    const r = row;
    const entry = entries[at];
    const place = at;
    if (entry?.Form) {
      close(false);
      fill(r, entry, place);
      return;
    }
    close();
    if (entry) run(str(r?.ID), entry.ID);
  }

  // Follows a new View: the list stays open while the View still has its row with actions, and
  // shows that row's actions as they are now.
  function sync(view) {
    if (!row) return;
    const id = str(row.ID);
    const now = rowsOf(view).find((r) => r && str(r.ID) === id);
    if (!hasActions(now)) {
      close(false);
      return;
    }
    const next = actionsOf(now);
    row = now;
    const redraw = !sameEntries(next, entries);
    // The fields asked for are the latest View's, drawn or not.
    entries = next;
    if (redraw) {
      at = Math.min(at, entries.length - 1);
      draw();
    }
    showList(true);
  }

  return {
    open,
    close,
    move,
    run: runChosen,
    sync,
    get isOpen() {
      return row !== null;
    },
    // The chosen entry's element and entry, or nulls.
    get chosen() {
      return row ? { node: ui.actions.children[at] ?? null, entry: entries[at] ?? null } : { node: null, entry: null };
    },
  };
}
