// Row elements and their icons, built from the rows of a View. Every text goes
// in as a text node; nothing from a View is ever parsed as markup.

import { glyph } from './symbols.js';

export const IconNone = 0;
export const IconSymbol = 1;
export const IconFile = 2;
export const IconBundle = 3;
export const IconTile = 5;

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|svg|ico)$/i;
const PASS_THROUGH = /^(data:|blob:|https?:|qev:|file:)/i;
const MACHINE_PATH = /^(\/Users\/|\/System\/|\/Applications\/|\/home\/|\/tmp\/|\/opt\/|[A-Za-z]:[\\/])/;

// Points a side: the pictures of files and applications, and symbols.
export const IMAGE_SIZE = 28;
export const SYMBOL_SIZE = 20;
const MAX_SCALE = 4;

// Device pixels a point, whole: the host draws at that many, so icons stay
// sharp on a scaled screen.
export function pixelScale(doc) {
  const ratio = Number(doc?.defaultView?.devicePixelRatio);
  if (!Number.isFinite(ratio) || ratio <= 1) return 1;
  return Math.min(MAX_SCALE, Math.ceil(ratio));
}

// The host's icon service: files and applications by kind, every other kind a
// symbol drawn from the desktop's icon theme.
export function iconServiceURL(kind, ref, size = IMAGE_SIZE, scale = 1) {
  const k = kind === IconBundle ? 'bundle' : kind === IconFile ? 'file' : 'symbol';
  return `/icon?kind=${k}&ref=${encodeURIComponent(ref.trim())}&size=${size}&scale=${scale}`;
}

// The first address to try for a file or application icon, or '' for none.
export function iconSource(kind, ref, scale = 1) {
  const r = String(ref ?? '').trim();
  if (r === '') return '';
  if (PASS_THROUGH.test(r)) return r;
  const image = IMAGE_EXT.test(r);
  if (image && r.startsWith('/') && !MACHINE_PATH.test(r)) return r;
  if (image && kind === IconFile) {
    const path = r.startsWith('/') ? r : `/${r}`;
    return `file://${path.split('/').map(encodeURIComponent).join('/')}`;
  }
  return iconServiceURL(kind, r, IMAGE_SIZE, scale);
}

function el(doc, tag, className, text) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function str(v) {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

function imageIcon(doc, kind, ref) {
  const scale = pixelScale(doc);
  const src = iconSource(kind, ref, scale);
  if (src === '') return null;
  const service = iconServiceURL(kind, str(ref), IMAGE_SIZE, scale);
  const box = el(doc, 'div', 'row-icon');
  box.setAttribute('aria-hidden', 'true');
  const img = el(doc, 'img', 'row-icon-img');
  img.alt = '';
  img.draggable = false;
  img.setAttribute('decoding', 'async');
  img.addEventListener('error', () => {
    if (img.getAttribute('src') !== service && !img.hasAttribute('data-icon-fallback')) {
      img.setAttribute('data-icon-fallback', '1');
      img.setAttribute('src', service);
      return;
    }
    box.remove();
  });
  img.setAttribute('src', src);
  box.append(img);
  return box;
}

// A symbol: the host's picture of it, one colour, used as a mask over the
// colour the symbol is drawn in (the tint on a tile, the text's otherwise). The
// address goes in as a CSS value with the name percent-encoded, never as markup.
// A mask reports no failure, so a hidden image of the same address does; on
// failure the page's own glyph takes the mask's place.
function symbolIcon(doc, kind, ref, tint) {
  const box = el(doc, 'div', 'row-icon');
  box.setAttribute('aria-hidden', 'true');
  if (kind === IconTile) {
    box.classList.add('row-icon-tile');
    if (tint !== '') box.setAttribute('data-tint', tint);
  }
  const name = ref === '' ? 'app' : ref;
  const url = iconServiceURL(IconSymbol, name, SYMBOL_SIZE, pixelScale(doc));
  const mask = el(doc, 'span', 'row-icon-symbol');
  mask.setAttribute('data-symbol', name);
  mask.style.setProperty('--symbol', `url("${url}")`);
  const probe = el(doc, 'img', 'row-icon-probe');
  probe.alt = '';
  probe.setAttribute('decoding', 'async');
  probe.addEventListener('error', () => {
    mask.style.removeProperty('--symbol');
    mask.classList.add('row-icon-fallback');
    mask.replaceChildren(glyph(doc, 'default'));
  });
  probe.setAttribute('src', url);
  mask.append(probe);
  box.append(mask);
  return box;
}

// The icon element of a row, or null when the row has none.
export function iconElement(doc, icon) {
  if (!icon || typeof icon !== 'object') return null;
  const kind = Number(icon.Kind ?? IconNone);
  const ref = str(icon.Ref).trim();
  if (kind === IconNone) return null;
  if (kind !== IconTile && ref === '') return null;
  if (kind === IconFile || kind === IconBundle) return imageIcon(doc, kind, ref);
  return symbolIcon(doc, kind, ref, str(icon.Tint));
}

function standardRow(doc, row, node) {
  const icon = iconElement(doc, row.Icon);
  if (icon) node.append(icon);
  const body = el(doc, 'div', 'row-body');
  body.append(el(doc, 'div', 'row-title', str(row.Title)));
  const sub = str(row.Subtitle);
  if (sub !== '') body.append(el(doc, 'div', 'row-sub', sub));
  node.append(body);
}

function calculatorRow(doc, row, node, selected) {
  node.classList.add('row-calc');
  const icon = iconElement(doc, row.Icon);
  if (icon) node.append(icon);
  const body = el(doc, 'div', 'row-body');
  const sub = str(row.Subtitle);
  if (sub !== '') body.append(el(doc, 'div', 'row-sub', `${sub} =`));
  body.append(el(doc, 'div', 'row-title row-title-lg', str(row.Title)));
  node.append(body);
  const action = str(row.PrimaryActionTitle) || 'Copy';
  node.append(el(doc, 'span', 'chip', selected ? `↵ ${action}` : 'Copy'));
}

// ---- Event rows ----

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function isEventRow(row) {
  const hint = str(row?.RendererHint);
  return hint === 'qevCalendarEvent' || hint === 'calendar';
}

// The local time an ISO-8601 local date and time names ("2025-03-06T09:00:00"), or null.
export function localTime(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(str(text));
  if (!m) return null;
  const [y, mo, d, h = 0, mi = 0, s = 0] = m.slice(1).map((v) => (v === undefined ? undefined : Number(v)));
  const t = new Date(y, mo - 1, d, h, mi, s);
  return t.getFullYear() === y && t.getMonth() === mo - 1 && t.getDate() === d ? t : null;
}

// 9:05 AM
export function clockText(t) {
  const hour = t.getHours() % 12 === 0 ? 12 : t.getHours() % 12;
  return `${hour}:${String(t.getMinutes()).padStart(2, '0')} ${t.getHours() < 12 ? 'AM' : 'PM'}`;
}

function startOfDay(t) {
  return new Date(t.getFullYear(), t.getMonth(), t.getDate());
}

// The day an event row is listed under: Today, Tomorrow, or its weekday and date.
export function dayLabel(t, now) {
  const day = startOfDay(t).getTime();
  const today = startOfDay(now);
  if (day <= today.getTime()) return 'Today';
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  if (day === tomorrow.getTime()) return 'Tomorrow';
  return `${WEEKDAYS[t.getDay()]}, ${MONTHS[t.getMonth()]} ${t.getDate()}`;
}

// What the View tells of an event: its "Details" ("Start" and "End" local times, "AllDay",
// "Location", "Calendar").
function eventOf(row) {
  const d = row.Details && typeof row.Details === 'object' ? row.Details : null;
  return {
    known: d !== null,
    start: localTime(d?.Start),
    end: localTime(d?.End),
    allDay: d?.AllDay === 'true',
    location: str(d?.Location),
    calendar: str(d?.Calendar),
  };
}

// The heading above an event row that starts another day than the row before it, else ''.
// Events that began before today are listed under Today.
export function dayHeading(row, prev, now = new Date()) {
  if (!row || !isEventRow(row)) return '';
  const start = eventOf(row).start;
  if (!start) return '';
  const label = dayLabel(start, now);
  const before = prev && isEventRow(prev) ? eventOf(prev).start : null;
  return before && dayLabel(before, now) === label ? '' : label;
}

function eventRow(doc, row, node, { day = '', now = new Date() }) {
  node.classList.add('row-event');
  const ev = eventOf(row);
  if (day !== '') {
    node.setAttribute('data-day', day);
    node.append(el(doc, 'div', 'day-header', day));
  }
  const time = el(doc, 'div', 'event-time');
  const [from, to] = ev.allDay ? ['All-day', ''] : [ev.start, ev.end].map((t) => (t ? clockText(t) : ''));
  time.append(el(doc, 'span', '', from), el(doc, 'span', '', to));
  const bar = el(doc, 'div', 'event-bar');
  const tint = str(row.Icon?.Tint);
  if (tint !== '') bar.setAttribute('data-tint', tint);
  const body = el(doc, 'div', 'row-body');
  const title = el(doc, 'div', 'row-title', str(row.Title));
  const live = !ev.allDay && ev.start && ev.end && ev.start <= now && now < ev.end;
  if (live) title.append(' ', el(doc, 'span', 'event-now', 'Now'));
  body.append(title);
  // Without details the row's own subtitle says what it can.
  const sub = ev.known ? [ev.location, ev.calendar].filter((s) => s !== '').join(' · ') : str(row.Subtitle);
  if (sub !== '') body.append(el(doc, 'div', 'row-sub', sub));
  node.append(time, bar, body);
}

// A row's element. `options` may carry the day heading to draw above an event row (`day`) and the
// time that decides which events are on now (`now`).
export function rowElement(doc, row, selected, options = {}) {
  const node = el(doc, 'div', 'row');
  node.setAttribute('role', 'option');
  node.setAttribute('data-identifier', 'qev.result');
  node.setAttribute('aria-selected', selected ? 'true' : 'false');
  const id = str(row.ID);
  if (id !== '') node.id = id;
  switch (str(row.RendererHint)) {
    case 'qevCalendarEvent':
    case 'calendar':
      eventRow(doc, row, node, options);
      break;
    case 'calculator':
      calculatorRow(doc, row, node, selected);
      break;
    default:
      standardRow(doc, row, node);
  }
  return node;
}
