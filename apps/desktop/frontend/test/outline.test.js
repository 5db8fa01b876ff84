import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { outlineOf, watchOutline } from '../assets/outline.js';

function box(el, left, top, width, height, radius = '14px') {
  el.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height });
  el.style.borderTopLeftRadius = radius;
}

test('the outline covers the shown cards in whole pixels', () => {
  const { window } = new JSDOM('<body></body>');
  const doc = window.document;
  const [a, b] = [doc.createElement('div'), doc.createElement('div')];
  const cases = [
    ['one card', () => box(a, 0, 0, 680, 62.4), [a], { x: 0, y: 0, width: 680, height: 63, radius: 14 }],
    ['fractions grow outward', () => box(a, 0.5, 1.5, 100, 10.2), [a], { x: 0, y: 1, width: 101, height: 11, radius: 14 }],
    ['hidden card skipped', () => (box(a, 0, 0, 0, 0), box(b, 10, 20, 600, 300, '12px')), [a, b], { x: 10, y: 20, width: 600, height: 300, radius: 12 }],
    ['two cards', () => (box(a, 0, 0, 680, 62), box(b, 0, 100, 680, 50)), [a, b], { x: 0, y: 0, width: 680, height: 150, radius: 14 }],
    ['nothing shown', () => box(a, 0, 0, 680, 0), [a], { x: 0, y: 0, width: 0, height: 0, radius: 0 }],
  ];
  for (const [name, arrange, elements, want] of cases) {
    arrange();
    const { fill: _fill, ...outline } = outlineOf(window, elements);
    assert.deepEqual(outline, want, name);
  }
});

test("the outline carries the colour the card shows, so the window never fills with black where it grows", () => {
  // Computed colours as the web view gives them: the card's background, and the theme's wash
  // over it (its ::after) at the wash's opacity.
  const win = (background, wash = 'transparent', opacity = '0') => ({
    getComputedStyle: () => ({
      backgroundColor: background,
      borderTopLeftRadius: '14px',
      getPropertyValue: (name) => ({ '--wash': wash, '--wash-opacity': opacity })[name] ?? '',
    }),
  });
  const card = { getBoundingClientRect: () => ({ left: 0, top: 0, width: 680, height: 62, right: 680, bottom: 62 }) };
  const cases = [
    ['light card', win('rgb(255, 255, 255)'), '#ffffff'],
    ['dark card under a tinted wash', win('rgb(30, 30, 30)', '#5e5ce6', '0.16'), '#28283e'],
    ['short hex wash, fully opaque', win('rgb(0, 0, 0)', '#fff', '1'), '#ffffff'],
    ['translucent card over the black web view', win('rgba(255, 255, 255, 0.5)'), '#808080'],
    ['space-separated form', win('rgb(10 20 30 / 100%)'), '#0a141e'],
    ['a form the page cannot read: no colour, the window keeps its own', win('color(srgb 1 1 1)'), undefined],
  ];
  for (const [name, w, want] of cases) {
    const outline = outlineOf(w, [card]);
    assert.equal(outline.fill, want, name);
    assert.equal(outline.height, 62, name);
  }
  assert.equal(outlineOf(win('rgb(255, 255, 255)'), []).fill, undefined, 'no card, no colour');
});

test('a theme change sends the outline again with its new colour', async () => {
  const { window } = new JSDOM('<body><div class="card"></div></body>');
  const doc = window.document;
  const card = doc.querySelector('.card');
  box(card, 0, 0, 680, 62);
  card.style.backgroundColor = 'rgb(255, 255, 255)';
  const sent = [];
  watchOutline(window, (o) => sent.push(o.fill));
  card.style.backgroundColor = 'rgb(30, 30, 30)';
  doc.documentElement.setAttribute('data-theme', 'dark');
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(sent, ['#ffffff', '#1e1e1e']);
});

test('the outline is sent at once, on every change of size or card, and never twice the same', () => {
  const { window } = new JSDOM('<body><div class="card"></div></body>');
  const doc = window.document;
  const card = doc.querySelector('.card');
  box(card, 0, 0, 680, 62);
  const observers = [];
  window.ResizeObserver = class {
    constructor(fn) {
      this.fn = fn;
      this.watched = new Set();
      observers.push(this);
    }
    observe(el) {
      this.watched.add(el);
    }
  };
  const sent = [];
  watchOutline(window, (o) => sent.push(o.height));
  assert.deepEqual(sent, [62]);

  const resized = () => observers[0].fn();
  box(card, 0, 0, 680, 200);
  resized();
  resized();
  assert.deepEqual(sent, [62, 200]);

  // The onboarding card stands in for the result card.
  box(card, 0, 0, 0, 0);
  const onboarding = doc.createElement('div');
  onboarding.className = 'onboard-card';
  box(onboarding, 0, 0, 680, 320);
  doc.body.append(onboarding);
  return new Promise((resolve) => setTimeout(resolve, 0)).then(() => {
    assert.deepEqual(sent, [62, 200, 320]);
    assert.ok(observers[0].watched.has(onboarding), 'the new card is watched for its size');
  });
});

test('a failing program link does not break the page', (t) => {
  const errors = t.mock.method(console, 'error', () => {});
  const { window } = new JSDOM('<body><div class="card"></div></body>');
  box(window.document.querySelector('.card'), 0, 0, 680, 62);
  watchOutline(window, () => {
    throw new Error('gone');
  });
  assert.equal(errors.mock.callCount(), 1);
});
