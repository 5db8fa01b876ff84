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
    assert.deepEqual(outlineOf(window, elements), want, name);
  }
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
