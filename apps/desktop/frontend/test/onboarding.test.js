import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, settle, view, row } from '../test-support/fixture.js';

const STATE = { show: true, hotkeyFailed: false, platform: 'linux', shortcut: 'Ctrl+Shift+Space' };

async function pageWithCard({ language = 'en-US', trigger = 'load', payload = STATE } = {}) {
  const p = loadPage({
    navigator: { language },
    answers: { OnboardingState: trigger === 'load' ? payload : { ...payload, show: false } },
  });
  if (trigger === 'event') p.runtime.emit('onboarding:show', payload);
  await settle();
  return p;
}

test('the card teaches the shortcut in the browser language, or says it failed', async () => {
  const cases = [
    {
      name: 'English, at load',
      language: 'en-US',
      trigger: 'load',
      payload: STATE,
      title: 'Open Qev anytime',
      body: 'Press the shortcut to show the launcher from anywhere.',
      cta: 'Got it',
      link: 'Change anytime in Settings.',
    },
    {
      name: 'Spanish (any case), from the event, shortcut taken',
      language: 'ES-mx',
      trigger: 'event',
      payload: { ...STATE, hotkeyFailed: true },
      title: 'Abre Qev cuando quieras',
      body: 'Ese atajo ya está en uso. Elige otro en Ajustes.',
      cta: 'Entendido',
      link: 'Cámbialo cuando quieras en Ajustes.',
    },
    {
      name: 'English, event wrapped in data, shortcut taken, no shortcut text',
      language: '',
      trigger: 'event',
      payload: { data: { show: true, hotkeyFailed: true } },
      title: 'Open Qev anytime',
      body: 'That shortcut is already in use. Pick another in Settings.',
      cta: 'Got it',
      link: 'Change anytime in Settings.',
    },
  ];
  for (const c of cases) {
    const p = await pageWithCard(c);
    const overlay = p.$('#onboard');
    assert.ok(overlay, c.name);
    assert.equal(overlay.className, 'onboard', c.name);
    assert.equal(overlay.getAttribute('role'), 'dialog', c.name);
    assert.equal(overlay.getAttribute('aria-modal'), 'true', c.name);
    assert.equal(overlay.getAttribute('aria-labelledby'), 'onboard-title', c.name);
    assert.equal(overlay.parentElement, p.doc.body, c.name);
    const inner = overlay.firstElementChild;
    assert.equal(inner.className, 'onboard-card', c.name);
    assert.deepEqual(
      [...inner.children].map((e) => `${e.tagName.toLowerCase()}.${e.className}`),
      ['div.onboard-mark', 'h1.onboard-title', 'p.onboard-body', 'div.onboard-keys', 'button.onboard-cta', 'button.onboard-link'],
      c.name,
    );
    assert.equal(p.$('.onboard-mark').getAttribute('aria-hidden'), 'true', c.name);
    assert.equal(p.$('.onboard-mark').textContent, 'Q', c.name);
    assert.equal(p.$('#onboard-title').textContent, c.title, c.name);
    assert.equal(p.$('.onboard-body').textContent, c.body, c.name);
    assert.equal(p.$('.onboard-cta').textContent, c.cta, c.name);
    assert.equal(p.$('.onboard-link').textContent, c.link, c.name);
    const keys = p.$('.onboard-keys');
    assert.equal(keys.getAttribute('aria-label'), 'Ctrl+Shift+Space', c.name);
    assert.deepEqual(
      [...keys.children].map((e) => `${e.className}:${e.textContent}`),
      ['onboard-key:Ctrl', 'onboard-plus:·', 'onboard-key:Shift', 'onboard-plus:·', 'onboard-key:Space'],
      c.name,
    );
    assert.equal(p.$('#card').hidden, true, `${c.name}: the result card makes way`);
    assert.equal(p.doc.activeElement, p.$('.onboard-cta'), `${c.name}: the button has focus`);
  }
});

test('no card when the program says not to show it', async () => {
  const p = loadPage({ answers: { OnboardingState: { ...STATE, show: false } } });
  p.runtime.emit('onboarding:show', { show: false });
  p.runtime.emit('onboarding:show', null);
  await settle();
  assert.deepEqual(p.loadCalls.filter((c) => c[0] === 'OnboardingState'), [['OnboardingState']]);
  assert.equal(p.$('#onboard'), null);
  assert.equal(p.$('#card').hidden, false);
});

test('Enter, Escape or the button dismisses; the link opens the settings', async () => {
  const cases = [
    { name: 'Enter', act: (p) => p.press('Enter'), method: 'CompleteOnboarding' },
    { name: 'Escape', act: (p) => p.press('Escape'), method: 'CompleteOnboarding' },
    { name: 'button', act: (p) => p.$('.onboard-cta').click(), method: 'CompleteOnboarding' },
    { name: 'link', act: (p) => p.$('.onboard-link').click(), method: 'OpenSettingsFromOnboarding' },
    {
      name: 'Enter on the link',
      act: (p) => {
        p.$('.onboard-link').focus();
        p.press('Enter');
      },
      method: 'OpenSettingsFromOnboarding',
    },
  ];
  for (const c of cases) {
    const p = await pageWithCard();
    p.press = (key) => {
      const ev = new p.win.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      p.doc.activeElement.dispatchEvent(ev);
      assert.equal(ev.defaultPrevented, true, `${c.name}: default suppressed`);
    };
    p.runtime.calls.length = 0;
    c.act(p);
    assert.equal(p.$('#onboard'), null, `${c.name}: overlay removed`);
    assert.deepEqual(p.runtime.calls, [[c.method]], `${c.name}: only the program is told, not the launcher`);
    await settle();
    assert.equal(p.$('#card').hidden, false, `${c.name}: result card back`);
    assert.equal(p.doc.activeElement, p.$('#qev\\.searchField'), `${c.name}: field focused`);

    // Keys belong to the launcher again.
    p.runtime.calls.length = 0;
    p.doc.activeElement.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    assert.deepEqual(p.runtime.calls, [['Key', 0]], c.name);
  }
});

test('the card waits for the program before restoring the result card', async () => {
  let answer;
  const p = loadPage({
    answers: {
      OnboardingState: STATE,
      CompleteOnboarding: () => new Promise((resolve) => (answer = resolve)),
    },
  });
  await settle();
  p.$('.onboard-cta').click();
  await settle();
  assert.equal(p.$('#card').hidden, true);
  answer(null);
  await settle();
  assert.equal(p.$('#card').hidden, false);
});

test('both triggers at start give one card, and a dismissed card stays away', async () => {
  const p = await pageWithCard();
  p.runtime.emit('onboarding:show', STATE);
  assert.equal(p.doc.querySelectorAll('.onboard').length, 1);
  p.$('.onboard-cta').click();
  p.runtime.emit('onboarding:show', STATE);
  await settle();
  assert.equal(p.$('#onboard'), null);
  assert.equal(p.$('#card').hidden, false);
});

test('a View arriving while the card shows leaves focus on its button', async () => {
  const p = await pageWithCard();
  p.show(view({ Query: 'a', Rows: [row('a')], SelectedID: 'a' }));
  assert.equal(p.doc.activeElement, p.$('.onboard-cta'));
});
