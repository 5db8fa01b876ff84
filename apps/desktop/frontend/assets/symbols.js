// The page's own glyphs, line drawings on a 24×24 grid outlined in the current
// text colour. Rows' symbols are not drawn here: the host draws them from the
// desktop's icon theme (render.js).

const SVG_NS = 'http://www.w3.org/2000/svg';

const GLYPHS = {
  // The query bar's magnifier.
  magnifyingglass: [
    ['circle', { cx: 10.5, cy: 10.5, r: 6.5 }],
    ['path', { d: 'M15.5 15.5L20 20' }],
  ],
};

// Drawn in a row's place when the icon service has no picture for its symbol.
const DEFAULT_GLYPH = [
  ['rect', { x: 4, y: 4, width: 16, height: 16, rx: 3.5 }],
  ['path', { d: 'M8 10h8M8 14h5' }],
];

export const GLYPH_NAMES = Object.keys(GLYPHS);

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
