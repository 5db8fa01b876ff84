// The first-run card that teaches the global shortcut. It stands in for the
// result card until dismissed; dismissing tells the program, which then stops
// showing it at start.

import { callQuietly, payloadOf } from './events.js';

export const ONBOARDING_TEXTS = Object.freeze({
  en: Object.freeze({
    title: 'Open Qev anytime',
    body: 'Press the shortcut to show the launcher from anywhere.',
    failed: 'That shortcut is already in use. Pick another in Settings.',
    link: 'Change anytime in Settings.',
    button: 'Got it',
  }),
  es: Object.freeze({
    title: 'Abre Qev cuando quieras',
    body: 'Pulsa el atajo para mostrar el launcher desde cualquier sitio.',
    failed: 'Ese atajo ya está en uso. Elige otro en Ajustes.',
    link: 'Cámbialo cuando quieras en Ajustes.',
    button: 'Entendido',
  }),
});

const KEYS = ['Ctrl', 'Shift', 'Space'];
const DEFAULT_SHORTCUT = 'Ctrl+Shift+Space';

export function textsFor(language) {
  return /^es/i.test(typeof language === 'string' ? language : '') ? ONBOARDING_TEXTS.es : ONBOARDING_TEXTS.en;
}

function make(doc, tag, className, attrs = {}, text) {
  const e = doc.createElement(tag);
  e.className = className;
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function buildOverlay(doc, payload, t) {
  const overlay = make(doc, 'div', 'onboard', {
    id: 'onboard',
    role: 'dialog',
    'aria-modal': 'true',
    'aria-labelledby': 'onboard-title',
  });
  const card = make(doc, 'div', 'onboard-card');
  const mark = make(doc, 'div', 'onboard-mark', { 'aria-hidden': 'true' }, 'Q');
  const title = make(doc, 'h1', 'onboard-title', { id: 'onboard-title' }, t.title);
  const body = make(doc, 'p', 'onboard-body', {}, payload.hotkeyFailed === true ? t.failed : t.body);
  const shortcut = typeof payload.shortcut === 'string' && payload.shortcut !== '' ? payload.shortcut : DEFAULT_SHORTCUT;
  const keys = make(doc, 'div', 'onboard-keys', { 'aria-label': shortcut });
  KEYS.forEach((k, i) => {
    if (i > 0) keys.append(make(doc, 'span', 'onboard-plus', {}, '·'));
    keys.append(make(doc, 'kbd', 'onboard-key', {}, k));
  });
  const cta = make(doc, 'button', 'onboard-cta', { type: 'button' }, t.button);
  const link = make(doc, 'button', 'onboard-link', { type: 'button' }, t.link);
  card.append(mark, title, body, keys, cta, link);
  overlay.append(card);
  return { overlay, cta, link };
}

// Wires the card on `win`: shown when OnboardingState says so at load, and on
// "onboarding:show". `card` is the result card it stands in for, `input` the
// query field that gets focus back.
export function initOnboarding(runtime, win, { card, input }) {
  const doc = win.document;
  // One card at a time, and none again once dismissed: both triggers may fire
  // at start, and a second card would need a second dismissal.
  let state = 'none'; // "shown", "dismissed"
  let current = null;

  function restore() {
    card.hidden = false;
    input.focus();
  }

  function dismiss(method) {
    if (state !== 'shown') return;
    state = 'dismissed';
    current.overlay.remove();
    win.removeEventListener('keydown', onKey, true);
    current = null;
    callQuietly(runtime, method).then(restore);
  }

  // While the card is up, Enter and Escape are its own, not the launcher's: Enter on the
  // Settings link follows it, anything else closes the card.
  function onKey(e) {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    const onLink = e.key === 'Enter' && current && doc.activeElement === current.link;
    dismiss(onLink ? 'OpenSettingsFromOnboarding' : 'CompleteOnboarding');
  }

  function show(payload) {
    if (state !== 'none') return;
    state = 'shown';
    card.hidden = true;
    current = buildOverlay(doc, payload, textsFor(win.navigator?.language));
    current.cta.addEventListener('click', () => dismiss('CompleteOnboarding'));
    current.link.addEventListener('click', () => dismiss('OpenSettingsFromOnboarding'));
    doc.body.append(current.overlay);
    win.addEventListener('keydown', onKey, true);
    current.cta.focus();
  }

  function maybeShow(event) {
    try {
      const payload = payloadOf(event);
      if (payload && typeof payload === 'object' && payload.show === true) show(payload);
    } catch (err) {
      console.error('qev: onboarding failed:', err);
    }
  }

  runtime.on('onboarding:show', maybeShow);
  callQuietly(runtime, 'OnboardingState').then(maybeShow);

  return {
    get shown() {
      return state === 'shown';
    },
  };
}
