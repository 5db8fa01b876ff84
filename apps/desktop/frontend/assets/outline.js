// Tells the program where the page's card is, in whole window pixels: a window without a
// compositor shows only that outline (its transparent pixels would show black), and clicks beside
// the card go to the desktop. The outline covers every shown card (the result card or the
// onboarding card standing in for it) and is sent again whenever one of them changes size or the
// theme changes its colour.
//
// It also carries the card's colour (`fill`): when the card grows, the window's new outline shows
// before the page's pixels for it, and the program fills that stretch with the card's colour
// rather than black.

const CARDS = '.card, .onboard-card';

const NONE = { x: 0, y: 0, width: 0, height: 0, radius: 0 };

// [r, g, b, a] of a colour as computed styles and the themes give them ("rgb(…)", "rgba(…)",
// "#rgb", "#rrggbb", "transparent"), or null for any other form.
function channels(css) {
  const text = String(css ?? '').trim();
  if (text === 'transparent') return [0, 0, 0, 0];
  const hex = /^#([\da-f]{3}|[\da-f]{6})$/i.exec(text);
  if (hex) {
    const h = hex[1].length === 3 ? [...hex[1]].map((c) => c + c).join('') : hex[1];
    return [0, 2, 4].map((i) => Number.parseInt(h.slice(i, i + 2), 16)).concat(1);
  }
  const m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:\s*[,/]\s*([\d.]+)(%?))?\s*\)$/.exec(text);
  if (!m) return null;
  const alpha = m[4] === undefined ? 1 : Number(m[4]) / (m[5] ? 100 : 1);
  return [Number(m[1]), Number(m[2]), Number(m[3]), alpha];
}

// The colour a card of the given computed style shows where nothing is drawn on it, as
// "#rrggbb": its background over the window's black, with the theme's wash (--wash at
// --wash-opacity, painted over the whole card) over that. Absent when the colour is not known.
function cardFill(style) {
  const bg = channels(style.backgroundColor);
  if (!bg) return undefined;
  let rgb = bg.slice(0, 3).map((v) => v * bg[3]);
  const wash = channels(style.getPropertyValue('--wash'));
  const opacity = Number.parseFloat(style.getPropertyValue('--wash-opacity'));
  if (wash && opacity > 0) {
    const w = wash[3] * Math.min(1, opacity);
    rgb = rgb.map((v, i) => v * (1 - w) + wash[i] * w);
  }
  const hex = (v) => Math.round(Math.min(255, Math.max(0, v))).toString(16).padStart(2, '0');
  return `#${rgb.map(hex).join('')}`;
}

// The outline of the given elements: the box around those with a size, with the first one's
// corner radius and colour; NONE when none shows.
export function outlineOf(win, elements) {
  let box = null;
  let radius = 0;
  let fill;
  for (const el of elements) {
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) continue;
    if (!box) {
      box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      const style = win.getComputedStyle(el);
      radius = Number.parseFloat(style.borderTopLeftRadius) || 0;
      fill = cardFill(style);
      continue;
    }
    box.left = Math.min(box.left, r.left);
    box.top = Math.min(box.top, r.top);
    box.right = Math.max(box.right, r.right);
    box.bottom = Math.max(box.bottom, r.bottom);
  }
  if (!box) return NONE;
  const x = Math.floor(box.left);
  const y = Math.floor(box.top);
  const outline = { x, y, width: Math.ceil(box.right) - x, height: Math.ceil(box.bottom) - y, radius: Math.round(radius) };
  if (fill) outline.fill = fill;
  return outline;
}

// Reports the outline through `post` now and after every change; a change that leaves it as it
// was is not sent again.
export function watchOutline(win, post) {
  const doc = win.document;
  let last = '';
  const report = () => {
    const outline = outlineOf(win, doc.querySelectorAll(CARDS));
    const key = JSON.stringify(outline);
    if (key === last) return;
    last = key;
    try {
      post(outline);
    } catch (err) {
      console.error('qev: outline failed:', err);
    }
  };
  if (typeof win.ResizeObserver === 'function') {
    const sizes = new win.ResizeObserver(report);
    const observeCards = () => {
      for (const el of doc.querySelectorAll(CARDS)) sizes.observe(el);
    };
    observeCards();
    // The onboarding card comes and goes as a child of the body.
    new win.MutationObserver(() => {
      observeCards();
      report();
    }).observe(doc.body, { childList: true });
  }
  // A theme or a backdrop changes the card's colour, and the system's light or dark appearance
  // that of a card following it.
  new win.MutationObserver(report).observe(doc.documentElement, {
    attributes: true,
    attributeFilter: ['data-theme', 'data-backdrop', 'style'],
  });
  win.matchMedia?.('(prefers-color-scheme: dark)')?.addEventListener?.('change', report);
  report();
  return report;
}
