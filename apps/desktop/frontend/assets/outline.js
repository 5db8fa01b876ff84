// Tells the program where the page's card is, in whole window pixels: a window without a
// compositor shows only that outline (its transparent pixels would show black), and clicks beside
// the card go to the desktop. The outline covers every shown card (the result card or the
// onboarding card standing in for it) and is sent again whenever one of them changes size.

const CARDS = '.card, .onboard-card';

const NONE = { x: 0, y: 0, width: 0, height: 0, radius: 0 };

// The outline of the given elements: the box around those with a size, with the first one's
// corner radius; NONE when none shows.
export function outlineOf(win, elements) {
  let box = null;
  let radius = 0;
  for (const el of elements) {
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) continue;
    if (!box) {
      box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      radius = Number.parseFloat(win.getComputedStyle(el).borderTopLeftRadius) || 0;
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
  return { x, y, width: Math.ceil(box.right) - x, height: Math.ceil(box.bottom) - y, radius: Math.round(radius) };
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
  report();
  return report;
}
