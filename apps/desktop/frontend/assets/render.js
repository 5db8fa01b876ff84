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

function eventRow(doc, row, node) {
  node.classList.add('row-event');
  const time = el(doc, 'div', 'event-time');
  time.append(el(doc, 'span', '', str(row.Start)), el(doc, 'span', '', str(row.End)));
  const bar = el(doc, 'div', 'event-bar');
  const tint = str(row.Tint);
  // A colour only: backgroundColor refuses images and other non-colour values.
  if (tint !== '') bar.style.backgroundColor = tint;
  const body = el(doc, 'div', 'row-body');
  const title = el(doc, 'div', 'row-title', str(row.Title));
  if (row.Live === true) title.append(' ', el(doc, 'span', 'event-now', 'Now'));
  body.append(title);
  const sub = [str(row.Location), str(row.CalendarTitle)].filter((s) => s !== '').join(' · ');
  if (sub !== '') body.append(el(doc, 'div', 'row-sub', sub));
  node.append(time, bar, body);
}

export function rowElement(doc, row, selected) {
  const node = el(doc, 'div', 'row');
  node.setAttribute('role', 'option');
  node.setAttribute('data-identifier', 'qev.result');
  node.setAttribute('aria-selected', selected ? 'true' : 'false');
  const id = str(row.ID);
  if (id !== '') node.id = id;
  switch (str(row.RendererHint)) {
    case 'qevCalendarEvent':
    case 'calendar':
      eventRow(doc, row, node);
      break;
    case 'calculator':
      calculatorRow(doc, row, node, selected);
      break;
    default:
      standardRow(doc, row, node);
  }
  return node;
}
