// Themes: an appearance plus a wash colour painted over the whole card.

export const THEMES = {
  system: { appearance: 'system', wash: 'transparent', opacity: 0 },
  light: { appearance: 'light', wash: 'transparent', opacity: 0 },
  dark: { appearance: 'dark', wash: 'transparent', opacity: 0 },
  midnight: { appearance: 'dark', wash: '#5e5ce6', opacity: 0.16 },
  forest: { appearance: 'dark', wash: '#30d158', opacity: 0.12 },
  sand: { appearance: 'light', wash: '#ff9500', opacity: 0.1 },
};

function desktopScheme(appearance) {
  return appearance === 'light' || appearance === 'dark' ? appearance : 'light dark';
}

// Applies theme `id` to `elements`, or to the root element and the card of
// `doc` when none are given. Unknown ids fall back to "system", which takes the
// desktop's `appearance` ('light' or 'dark') once the program has said it and
// the web view's own preference before.
export function applyTheme(doc, id, elements, appearance) {
  const key = Object.hasOwn(THEMES, id) ? id : 'system';
  const theme = THEMES[key];
  const targets = elements && elements.length ? elements : [doc.documentElement, doc.getElementById('card')];
  for (const e of targets) {
    if (!e) continue;
    e.setAttribute('data-theme', key);
    e.style.setProperty('--wash', theme.wash);
    e.style.setProperty('--wash-opacity', String(theme.opacity));
    e.style.colorScheme = theme.appearance !== 'system' ? theme.appearance : desktopScheme(appearance);
  }
  return key;
}
