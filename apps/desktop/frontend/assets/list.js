// The result list, drawn a part at a time. Building and laying out hundreds of rows, and
// fetching their icons, would otherwise hold up the frame that answers a keystroke; drawing
// thousands of rows at once took hundreds of megabytes and many frames.

import { dayHeading, rowElement } from './render.js';
import { rowsOf, str } from './view.js';

// A View draws its first rows (the list shows about ten) and always the selected one with a few
// after it; the rest follow as the list is scrolled near its end.
export const FIRST_ROWS = 20;
export const MORE_ROWS = 20;
export const ROWS_AFTER_SELECTED = 10;
// A selected row far down the list (one preferred over the top rows, say) is drawn with this
// many rows above it, and the rows between the first ones and those stand in an empty block of
// their height until the list is scrolled to them.
export const ROWS_BEFORE_SELECTED = 10;
// A View may carry only part of a long list ("RowCount" gives the whole list's size,
// "RowsVersion" names the list): its first rows, and those around a selection far down with
// "RowsGap" [from, to) naming the ones left out before them. The page asks for the rest with Rows,
// this many at a time, as the list is scrolled to them.
export const ROWS_ASKED = 60;

// The rows a View carries, each at its place in the whole list: after a "RowsGap" [from, to)
// the places between stay empty.
export function listOf(view) {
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

// The part of a list to draw, the row at `at` selected (-1 for none) and the page having the
// rows `have` (empty places for those it has not). `kept` is what was drawn of the same list
// ({count, gap}), or null for a new one. The part is its first `count` rows, less the rows
// [gap.from, gap.to) an empty block stands in for (gap null: none).
export function drawnPart(have, at, kept) {
  const wanted = Math.min(have.length, Math.max(FIRST_ROWS, at + 1 + ROWS_AFTER_SELECTED, kept ? kept.count : 0));
  // The same list keeps the rows drawn so far; a gap only shrinks.
  const drawnTo = kept ? (kept.gap ? kept.gap.from : kept.count) : 0;
  const gapFrom = Math.max(FIRST_ROWS, drawnTo);
  const gapTo = kept?.gap ? Math.min(kept.gap.to, at - ROWS_BEFORE_SELECTED) : at - ROWS_BEFORE_SELECTED;
  const gap = gapTo - gapFrom > MORE_ROWS ? { from: gapFrom, to: gapTo } : null;
  // The drawn part ends before the first row the page does not have (the selection moved far
  // up the same list): the rest is drawn as the list is scrolled on.
  let count = gap ? gap.to : 0;
  while (count < wanted && have[count]) count++;
  return { count, gap };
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

function rowKey(r, isSelected, day) {
  return `${isSelected ? 1 : 0}${day}\n${JSON.stringify(r)}`;
}

// Unchanged attributes are left alone: a View repeating its rows changes nothing on the page.
function setAttr(e, name, value) {
  if (e.getAttribute(name) !== value) e.setAttribute(name, value);
}

// The rows of the Views drawn into `element`, a part at a time. `fetchRows(version, from, count)`
// asks the program for rows of a list that a View carried only in part.
export class RowList {
  #doc;
  #element;
  #fetchRows;
  // The rows of the current list that the page has, the ones drawn being the first `#count`;
  // `#total` rows in all.
  #rows = [];
  #total = 0;
  #version = null;
  #selected = '';
  #count = 0;
  // The rows [from, to) not drawn yet inside the drawn part, or null; `#spacer` stands in for them.
  #gap = null;
  #spacer;
  #asking = null; // the list whose next rows were asked for
  // The shown row elements by what they were drawn from. A View that repeats a row (the
  // searching flags flipping, the same search publishing again) keeps its element rather than
  // building a new one and loading its icon again.
  #drawn = new Map();
  // The height of a row and the distance from one row to the next (the list's own gap
  // included), once rows have been laid out.
  #rowHeight = 0;
  #rowPitch = 0;

  constructor(doc, element, fetchRows) {
    this.#doc = doc;
    this.#element = element;
    this.#fetchRows = fetchRows;
    this.#spacer = doc.createElement('div');
    this.#spacer.className = 'rows-gap';
    this.#spacer.setAttribute('aria-hidden', 'true');
  }

  // Draws the rows of `view`, keeping what was drawn when it shows the same list again (the
  // selection moving, the search finishing), so that the list does not shrink under a scrolled
  // view, and the rows fetched for it.
  draw(view) {
    const rows = listOf(view).map((r) => (r && typeof r === 'object' ? r : undefined));
    const selected = str(view.SelectedID);
    const version = typeof view.RowsVersion === 'number' ? view.RowsVersion : null;
    const same = version !== null ? version === this.#version : sameIDs(rows, this.#rows);
    const have = same ? joined(this.#rows, rows) : rows;
    const at = have.findIndex((r) => r && str(r.ID) === selected);
    const part = drawnPart(have, at, same ? { count: this.#count, gap: this.#gap } : null);
    this.#rows = have;
    this.#total = Math.max(have.length, typeof view.RowCount === 'number' ? view.RowCount : 0);
    this.#version = version;
    this.#selected = selected;
    this.#count = part.count;
    this.#gap = part.gap;
    const next = new Map();
    const nodes = [];
    for (let i = 0; i < part.count; i++) {
      if (part.gap && i === part.gap.from) {
        nodes.push(this.#spacer);
        i = part.gap.to - 1;
        continue;
      }
      nodes.push(this.#drawRow(have[i], i, this.#drawn, next));
    }
    this.#drawn = next;
    const shown = this.#element.children;
    if (shown.length !== nodes.length || nodes.some((n, i) => shown[i] !== n)) this.#element.replaceChildren(...nodes);
  }

  // Forgets the list, its rows taken away.
  clear() {
    this.#element.replaceChildren();
    this.#drawn = new Map();
    this.#gap = null;
    this.#rows = [];
    this.#total = 0;
    this.#version = null;
    this.#selected = '';
    this.#count = 0;
  }

  // Gives the empty block the height of the rows it stands for, once the list shows.
  sizeGap() {
    if (this.#gap) this.#sizeSpacer();
  }

  // Draws the next part of the list once the view comes within a screen of the drawn end, and
  // the rows of the empty block once it shows.
  scrolled() {
    this.#fillGap();
    if (this.#count >= this.#total) return;
    const list = this.#element;
    if (list.scrollTop + 2 * list.clientHeight < list.scrollHeight) return;
    const end = Math.min(this.#rows.length, this.#count + MORE_ROWS);
    if (!this.#haveRows(this.#count, end, false)) return;
    list.append(...this.#rowsBetween(this.#count, end));
    this.#count = end;
    // The rows after these are fetched before the list reaches them.
    if (this.#rows.length - this.#count < MORE_ROWS && this.#rows.length < this.#total) this.#ask(this.#rows.length);
  }

  #drawRow(r, index, reuse, next) {
    const isSelected = str(r.ID) === this.#selected;
    // Agenda rows that start a day are headed by it.
    const day = dayHeading(r, index > 0 ? this.#rows[index - 1] : null);
    const key = rowKey(r, isSelected, day);
    const node = reuse.get(key)?.shift() ?? rowElement(this.#doc, r, isSelected, { day });
    // The whole list's size and place, for the rows not drawn yet.
    setAttr(node, 'aria-setsize', String(this.#total));
    setAttr(node, 'aria-posinset', String(index + 1));
    if (next.has(key)) next.get(key).push(node);
    else next.set(key, [node]);
    return node;
  }

  // New elements for the rows [from, to) of the current list, added to those drawn.
  #rowsBetween(from, to) {
    const nodes = [];
    for (let i = from; i < to; i++) nodes.push(this.#drawRow(this.#rows[i], i, new Map(), this.#drawn));
    return nodes;
  }

  // False while no row has been laid out (the list is still hidden when the first rows are drawn).
  #sizeSpacer() {
    const rows = this.#element.children;
    const a = rows[0];
    const b = rows[1] === this.#spacer ? null : rows[1];
    if (a && b && a.offsetHeight > 0) {
      this.#rowHeight = a.offsetHeight;
      this.#rowPitch = b.offsetTop - a.offsetTop;
    }
    if (this.#rowPitch <= 0) return false;
    const gap = this.#gap;
    this.#spacer.style.height = `${(gap.to - gap.from) * this.#rowPitch - (this.#rowPitch - this.#rowHeight)}px`;
    return true;
  }

  // While the spacer shows, draws the rows it stands for a part at a time: from its end when
  // that shows (the list scrolled up from the rows after it), else from its start, keeping the
  // rows in view where they are.
  #fillGap() {
    const list = this.#element;
    const spacer = this.#spacer;
    for (let parts = 0; this.#gap && parts < 10; parts++) {
      // An unsized spacer would show where it stands for nothing.
      if (!this.#sizeSpacer()) return;
      const view = list.getBoundingClientRect();
      const block = spacer.getBoundingClientRect();
      if (block.bottom < view.top || block.top > view.bottom) return;
      const fromEnd = block.bottom <= view.bottom;
      const anchor = fromEnd ? spacer.nextElementSibling : spacer;
      const before = anchor ? anchor.getBoundingClientRect().top : 0;
      if (!this.#fillPart(fromEnd)) return;
      // Rows drawn above the view must not push it down.
      if (fromEnd && anchor) list.scrollTop += anchor.getBoundingClientRect().top - before;
    }
  }

  // Draws the rows at the end or the start of the gap, if the page has them.
  #fillPart(fromEnd) {
    const gap = this.#gap;
    if (fromEnd) {
      const from = Math.max(gap.from, gap.to - MORE_ROWS);
      if (!this.#haveRows(from, gap.to, true)) return false;
      this.#spacer.after(...this.#rowsBetween(from, gap.to));
      gap.to = from;
    } else {
      const to = Math.min(gap.to, gap.from + MORE_ROWS);
      if (!this.#haveRows(gap.from, to, false)) return false;
      this.#spacer.before(...this.#rowsBetween(gap.from, to));
      gap.from = to;
    }
    if (gap.from >= gap.to) {
      this.#spacer.remove();
      this.#gap = null;
    }
    return true;
  }

  // Whether the page has the rows [from, to) of the list; if not, asks for those missing (and
  // the ones beyond them, above them when `upward`), to be drawn once they come.
  #haveRows(from, to, upward) {
    let lo = from;
    while (lo < to && this.#rows[lo]) lo++;
    if (lo === to) return true;
    let hi = to;
    while (hi > lo && this.#rows[hi - 1]) hi--;
    this.#ask(upward ? Math.max(0, hi - ROWS_ASKED) : lo);
    return false;
  }

  // Asks the program for the list's rows from `from` on; each is kept at its place, and drawn
  // once the list is scrolled to it. One question at a time.
  #ask(from) {
    if (this.#asking === this.#version || this.#version === null) return;
    const version = this.#version;
    this.#asking = version;
    let reply;
    try {
      reply = Promise.resolve(this.#fetchRows(version, from, ROWS_ASKED));
    } catch (err) {
      reply = Promise.reject(err);
    }
    reply
      .then((rows) => {
        if (this.#asking === version) this.#asking = null;
        // A newer list makes the answer stale.
        if (version !== this.#version || !Array.isArray(rows)) return;
        // An answer that brought nothing new asks nothing more until the list scrolls again.
        if (this.#take(from, rows) > 0) this.scrolled();
      })
      .catch((err) => {
        if (this.#asking === version) this.#asking = null;
        console.error('qev: Rows failed:', err);
      });
  }

  // Keeps the rows fetched from `from` on at their places; how many were new.
  #take(from, rows) {
    let added = 0;
    rows.forEach((r, k) => {
      if (r && typeof r === 'object' && !this.#rows[from + k]) {
        this.#rows[from + k] = r;
        added++;
      }
    });
    this.#total = Math.max(this.#total, this.#rows.length);
    return added;
  }
}
