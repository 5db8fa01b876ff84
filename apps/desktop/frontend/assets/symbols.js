// Named glyphs, drawn here as line drawings on a 24×24 grid. Shapes are
// outlined in the current text colour unless marked "fill" (solid in the text
// colour) or "bg" (solid in the control background, to mask what lies behind).

const SVG_NS = 'http://www.w3.org/2000/svg';

function gearPath() {
  const teeth = 8;
  const outer = 10;
  const root = 7.6;
  const hole = 3.4;
  const c = 12;
  const pts = [];
  const step = (Math.PI * 2) / teeth;
  for (let i = 0; i < teeth; i++) {
    const a = i * step;
    for (const [angle, radius] of [
      [a - 0.3, root],
      [a - 0.17, outer],
      [a + 0.17, outer],
      [a + 0.3, root],
    ]) {
      pts.push(`${(c + radius * Math.cos(angle)).toFixed(2)} ${(c + radius * Math.sin(angle)).toFixed(2)}`);
    }
  }
  const ring = `M${pts[0]}L${pts.slice(1).join('L')}Z`;
  const circle = `M${c - hole} ${c}a${hole} ${hole} 0 1 0 ${hole * 2} 0a${hole} ${hole} 0 1 0 ${-hole * 2} 0Z`;
  return ring + circle;
}

const page = ['path', { d: 'M7 3h7l5 5v12a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z' }];
const pageFold = ['path', { d: 'M14 3v5h5' }];
const pinHead = ['path', { d: 'M9 3h6M10 3.5v5.5l-3 3v1.5h10V12l-3-3V3.5M12 14v7' }];
const compass = [
  ['circle', { cx: 12, cy: 12, r: 9 }],
  ['path', { d: 'M15.5 8.5l-2 5-5 2 2-5z' }],
];

const GLYPHS = {
  'gearshape.fill': [['path', { d: gearPath(), 'fill-rule': 'evenodd', class: 'fill' }]],
  'doc.on.clipboard.fill': [
    ['rect', { x: 9, y: 3, width: 11, height: 14, rx: 2 }],
    ['rect', { x: 4, y: 7, width: 11, height: 14, rx: 2, class: 'bg' }],
    ['path', { d: 'M7.5 12h4M7.5 15.5h4' }],
  ],
  'text.alignleft': [['path', { d: 'M4 7h16M4 12h10M4 17h14' }]],
  doc: [page, pageFold],
  photo: [
    ['rect', { x: 3, y: 5, width: 18, height: 14, rx: 2 }],
    ['circle', { cx: 8.5, cy: 9.5, r: 1.6 }],
    ['path', { d: 'M3.5 17.5l5-5 4 4 2.5-2.5 5.5 5' }],
  ],
  pin: [pinHead],
  'pin.slash': [pinHead, ['path', { d: 'M4 4l16 16' }]],
  'arrow.down.doc': [page, pageFold, ['path', { d: 'M12 10.5v7M9 14.5l3 3 3-3' }]],
  'doc.on.doc': [
    ['path', { d: 'M9 7V5a2 2 0 0 1 2-2h7a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-2' }],
    ['rect', { x: 4, y: 7, width: 12, height: 14, rx: 2 }],
  ],
  trash: [
    ['path', { d: 'M4 7h16M9.5 7V5a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2' }],
    ['path', { d: 'M6 7l1 12.5a1.5 1.5 0 0 0 1.5 1.5h7a1.5 1.5 0 0 0 1.5-1.5L18 7' }],
    ['path', { d: 'M10 11v6M14 11v6' }],
  ],
  'arrow.down.circle': [
    ['circle', { cx: 12, cy: 12, r: 9 }],
    ['path', { d: 'M12 7.5v9M8.5 13l3.5 3.5 3.5-3.5' }],
  ],
  compass,
  safari: compass,
  calendar: [
    ['rect', { x: 3.5, y: 5, width: 17, height: 15.5, rx: 2 }],
    ['path', { d: 'M3.5 10h17M8 3v4M16 3v4' }],
  ],
  'video.fill': [
    ['rect', { x: 2.5, y: 6.5, width: 12.5, height: 11, rx: 2.5, class: 'fill' }],
    ['path', { d: 'M17 10.5l4.5-2.5v8l-4.5-2.5z', class: 'fill' }],
  ],
  checklist: [
    ['path', { d: 'M3.5 6.5l1.5 1.5 3-3M3.5 12.5l1.5 1.5 3-3M3.5 18.5l1.5 1.5 3-3' }],
    ['path', { d: 'M11 7h9.5M11 13h9.5M11 19h9.5' }],
  ],
  // Not a row glyph: the query bar's magnifier.
  magnifyingglass: [
    ['circle', { cx: 10.5, cy: 10.5, r: 6.5 }],
    ['path', { d: 'M15.5 15.5L20 20' }],
  ],
};

const DEFAULT_GLYPH = [
  ['rect', { x: 4, y: 4, width: 16, height: 16, rx: 3.5 }],
  ['path', { d: 'M8 10h8M8 14h5' }],
];

export const GLYPH_NAMES = Object.keys(GLYPHS).filter((n) => n !== 'magnifyingglass');

export function hasGlyph(name) {
  return Object.hasOwn(GLYPHS, name);
}

// An <svg> for the glyph `name`; unknown names draw the default glyph.
export function glyph(doc, name) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  for (const [k, v] of Object.entries({
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '1.8',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    focusable: 'false',
    'aria-hidden': 'true',
  })) {
    svg.setAttribute(k, v);
  }
  const shapes = hasGlyph(name) ? GLYPHS[name] : DEFAULT_GLYPH;
  svg.setAttribute('data-glyph', hasGlyph(name) ? name : 'default');
  for (const [tag, attrs] of shapes) {
    const el = doc.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
    svg.append(el);
  }
  return svg;
}

// A span "row-icon-symbol" holding the glyph.
export function symbol(doc, name) {
  const span = doc.createElement('span');
  span.className = 'row-icon-symbol';
  span.append(glyph(doc, name));
  return span;
}
