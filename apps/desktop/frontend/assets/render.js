// Row elements and their icons, built from the rows of a View. Every text goes
// in as a text node; nothing from a View is ever parsed as markup.

import { symbol } from './symbols.js';

export const IconNone = 0;
export const IconSymbol = 1;
export const IconFile = 2;
export const IconBundle = 3;
export const IconTile = 5;

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|svg|ico)$/i;
const PASS_THROUGH = /^(data:|blob:|https?:|qev:|file:)/i;
const MACHINE_PATH = /^(\/Users\/|\/System\/|\/Applications\/|\/home\/|\/tmp\/|\/opt\/|[A-Za-z]:[\\/])/;

export function iconServiceURL(kind, ref) {
  const k = kind === IconBundle ? 'bundle' : 'file';
  return `/icon?kind=${k}&ref=${encodeURIComponent(ref.trim())}`;
}

// The first address to try for a file or application icon, or '' for none.
export function iconSource(kind, ref) {
  const r = String(ref ?? '').trim();
  if (r === '') return '';
  if (PASS_THROUGH.test(r)) return r;
  const image = IMAGE_EXT.test(r);
  if (image && r.startsWith('/') && !MACHINE_PATH.test(r)) return r;
  if (image && kind === IconFile) {
    const path = r.startsWith('/') ? r : `/${r}`;
    return `file://${path.split('/').map(encodeURIComponent).join('/')}`;
  }
  return iconServiceURL(kind, r);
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
  const src = iconSource(kind, ref);
  if (src === '') return null;
  const service = iconServiceURL(kind, str(ref));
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

// The icon element of a row, or null when the row has none.
export function iconElement(doc, icon) {
  if (!icon || typeof icon !== 'object') return null;
  const kind = Number(icon.Kind ?? IconNone);
  const ref = str(icon.Ref);
  if (kind === IconNone) return null;
  if (kind !== IconTile && ref === '') return null;
  if (kind === IconFile || kind === IconBundle) return imageIcon(doc, kind, ref);
  const box = el(doc, 'div', 'row-icon');
  box.setAttribute('aria-hidden', 'true');
  if (kind === IconTile) {
    box.classList.add('row-icon-tile');
    const tint = str(icon.Tint);
    if (tint !== '') box.setAttribute('data-tint', tint);
    box.append(symbol(doc, ref === '' ? 'app' : ref));
  } else {
    box.append(symbol(doc, ref));
  }
  return box;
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
