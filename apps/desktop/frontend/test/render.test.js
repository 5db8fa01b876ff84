import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { dayHeading, iconElement, iconServiceURL, iconSource, pixelScale, rowElement } from '../assets/render.js';
import { GLYPH_NAMES, glyph } from '../assets/symbols.js';
import { event, row } from '../test-support/fixture.js';

const doc = new JSDOM('<!doctype html><body></body>').window.document;

test('icon source for file and application icons', () => {
  const FILE = 2;
  const BUNDLE = 3;
  const cases = [
    // empty
    [FILE, '', ''],
    [FILE, '   ', ''],
    // addresses used unchanged, any case
    [FILE, 'data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    [BUNDLE, 'blob:qev://app/1234', 'blob:qev://app/1234'],
    [FILE, 'HTTPS://example.org/a.png', 'HTTPS://example.org/a.png'],
    [FILE, 'http://example.org/a', 'http://example.org/a'],
    [BUNDLE, 'qev://app/icons/x.png', 'qev://app/icons/x.png'],
    [FILE, 'file:///home/u/a.png', 'file:///home/u/a.png'],
    [FILE, '  File:///x.txt  ', 'File:///x.txt'],
    // page-relative images
    [FILE, '/assets/app.PNG', '/assets/app.PNG'],
    [BUNDLE, '/icons/a.svg', '/icons/a.svg'],
    [FILE, '/x/y.jpeg', '/x/y.jpeg'],
    // machine paths of images become file addresses (file icons only)
    [FILE, '/home/ana/Pictures/sun set.jpg', 'file:///home/ana/Pictures/sun%20set.jpg'],
    [FILE, '/Users/ana/a#1.png', 'file:///Users/ana/a%231.png'],
    [FILE, '/tmp/a.gif', 'file:///tmp/a.gif'],
    [FILE, '/opt/x/a.webp', 'file:///opt/x/a.webp'],
    [FILE, '/Applications/X.app/icon.ico', 'file:///Applications/X.app/icon.ico'],
    [FILE, '/System/a.svg', 'file:///System/a.svg'],
    [FILE, 'relative/pic.png', 'file:///relative/pic.png'],
    [FILE, 'C:\\Users\\ana\\pic.png', 'file:///C%3A%5CUsers%5Cana%5Cpic.png'],
    [BUNDLE, '/home/ana/a.png', '/icon?kind=bundle&ref=%2Fhome%2Fana%2Fa.png&size=28&scale=1'],
    // everything else goes to the icon service
    [FILE, 'C:\\Program Files\\App\\app.exe', '/icon?kind=file&ref=C%3A%5CProgram%20Files%5CApp%5Capp.exe&size=28&scale=1'],
    [FILE, '/usr/share/applications/firefox.desktop', '/icon?kind=file&ref=%2Fusr%2Fshare%2Fapplications%2Ffirefox.desktop&size=28&scale=1'],
    [BUNDLE, ' com.apple.calculator ', '/icon?kind=bundle&ref=com.apple.calculator&size=28&scale=1'],
    [FILE, 'a&b=c.txt', '/icon?kind=file&ref=a%26b%3Dc.txt&size=28&scale=1'],
  ];
  for (const [kind, ref, want] of cases) assert.equal(iconSource(kind, ref), want, `${kind} ${ref}`);
});

function img(box) {
  return box.querySelector('img');
}

function fail(image) {
  image.dispatchEvent(new image.ownerDocument.defaultView.Event('error'));
}

test('a failed image falls back to the icon service once, then goes', () => {
  const r = doc.createElement('div');
  const box = iconElement(doc, { Kind: 2, Ref: '/home/ana/a.png', Tint: '' });
  r.append(box);
  const image = img(box);
  assert.equal(box.className, 'row-icon');
  assert.equal(box.getAttribute('aria-hidden'), 'true');
  assert.equal(image.className, 'row-icon-img');
  assert.equal(image.getAttribute('alt'), '');
  assert.equal(image.draggable, false);
  assert.equal(image.getAttribute('decoding'), 'async');
  assert.equal(image.getAttribute('src'), 'file:///home/ana/a.png');

  fail(image);
  assert.equal(image.getAttribute('src'), '/icon?kind=file&ref=%2Fhome%2Fana%2Fa.png&size=28&scale=1');
  assert.equal(image.getAttribute('data-icon-fallback'), '1');
  assert.equal(r.contains(box), true);
  fail(image);
  assert.equal(r.contains(box), false);
});

test('an icon that starts at the icon service goes on its first failure', () => {
  const r = doc.createElement('div');
  const box = iconElement(doc, { Kind: 2, Ref: 'C:\\Program Files\\App\\app.exe', Tint: '' });
  r.append(box);
  assert.equal(img(box).getAttribute('src'), '/icon?kind=file&ref=C%3A%5CProgram%20Files%5CApp%5Capp.exe&size=28&scale=1');
  fail(img(box));
  assert.equal(r.contains(box), false);
});

function withRatio(ratio) {
  const d = new JSDOM('<!doctype html><body></body>').window.document;
  Object.defineProperty(d.defaultView, 'devicePixelRatio', { value: ratio, configurable: true });
  return d;
}

test('service addresses carry kind, size and the screen\'s whole scale', () => {
  assert.equal(iconServiceURL(1, ' lock.fill ', 20, 2), '/icon?kind=symbol&ref=lock.fill&size=20&scale=2');
  assert.equal(iconServiceURL(5, 'a b&c', 20, 1), '/icon?kind=symbol&ref=a%20b%26c&size=20&scale=1');
  assert.equal(iconServiceURL(42, 'x', 20, 1), '/icon?kind=symbol&ref=x&size=20&scale=1');
  const scales = [[undefined, 1], [0, 1], [1, 1], [1.25, 2], [2, 2], [3, 3], [9, 4], [NaN, 1]];
  for (const [ratio, want] of scales) assert.equal(pixelScale(withRatio(ratio)), want, String(ratio));

  // File and application pictures are asked for at the screen's scale too.
  const d = withRatio(2);
  assert.equal(
    iconElement(d, { Kind: 3, Ref: 'org.gnome.Calculator', Tint: '' }).querySelector('img').getAttribute('src'),
    '/icon?kind=bundle&ref=org.gnome.Calculator&size=28&scale=2',
  );
  const symbol = iconElement(d, { Kind: 5, Ref: 'power', Tint: 'red' }).querySelector('.row-icon-symbol');
  assert.equal(symbol.style.getPropertyValue('--symbol'), 'url("/icon?kind=symbol&ref=power&size=20&scale=2")');
});

test('which rows get no icon, a tinted symbol or a plain one', () => {
  const none = [
    undefined,
    null,
    { Kind: 0, Ref: 'doc', Tint: '' },
    { Kind: 1, Ref: '', Tint: '' },
    { Kind: 1, Ref: '   ', Tint: '' },
    { Kind: 2, Ref: '', Tint: '' },
    { Kind: 3, Ref: '  ', Tint: '' },
    { Kind: 4, Ref: '', Tint: 'red' },
  ];
  for (const icon of none) assert.equal(iconElement(doc, icon), null, JSON.stringify(icon));

  const cases = [
    { icon: { Kind: 5, Ref: 'calendar', Tint: 'red' }, tile: true, tint: 'red', symbol: 'calendar' },
    { icon: { Kind: 5, Ref: '', Tint: '' }, tile: true, tint: null, symbol: 'app' },
    { icon: { Kind: 5, Ref: 'lock.fill', Tint: 'chartreuse' }, tile: true, tint: 'chartreuse', symbol: 'lock.fill' },
    { icon: { Kind: 1, Ref: 'trash', Tint: 'red' }, tile: false, tint: null, symbol: 'trash' },
    { icon: { Kind: 4, Ref: 'pin', Tint: '' }, tile: false, tint: null, symbol: 'pin' },
    { icon: { Kind: 42, Ref: ' safari ', Tint: '' }, tile: false, tint: null, symbol: 'safari' },
  ];
  for (const c of cases) {
    const box = iconElement(doc, c.icon);
    const name = JSON.stringify(c.icon);
    assert.equal(box.classList.contains('row-icon'), true, name);
    assert.equal(box.getAttribute('aria-hidden'), 'true', name);
    assert.equal(box.classList.contains('row-icon-tile'), c.tile, name);
    assert.equal(box.getAttribute('data-tint'), c.tint, name);
    const mask = box.querySelector(':scope > .row-icon-symbol');
    assert.equal(mask.getAttribute('data-symbol'), c.symbol, name);
    const url = `/icon?kind=symbol&ref=${encodeURIComponent(c.symbol)}&size=20&scale=1`;
    assert.equal(mask.style.getPropertyValue('--symbol'), `url("${url}")`, name);
    // No glyph of the page's own while the service answers; the probe asks for the same picture.
    assert.equal(box.querySelector('svg'), null, name);
    assert.equal(mask.querySelector('img.row-icon-probe').getAttribute('src'), url, name);
  }
});

test('a symbol the service cannot draw falls back to the page\'s glyph, in the same colour', () => {
  const box = iconElement(doc, { Kind: 5, Ref: 'no.such.symbol', Tint: 'green' });
  const mask = box.querySelector('.row-icon-symbol');
  fail(mask.querySelector('img'));
  assert.equal(mask.style.getPropertyValue('--symbol'), '');
  assert.equal(mask.classList.contains('row-icon-fallback'), true);
  assert.equal(mask.querySelector('img'), null);
  assert.equal(mask.querySelector('svg').getAttribute('data-glyph'), 'default');
  assert.equal(box.getAttribute('data-tint'), 'green');
});

test('a row\'s symbol name never becomes markup or breaks out of its CSS value', () => {
  const hostile = '") ; background: url(https://evil.invalid/x) <img src=x onerror=alert(1)>';
  const box = iconElement(doc, { Kind: 1, Ref: hostile, Tint: '"><b>x</b>' });
  const mask = box.querySelector('.row-icon-symbol');
  assert.equal(box.querySelectorAll('img').length, 1);
  assert.equal(box.querySelector('b'), null);
  const value = mask.style.getPropertyValue('--symbol');
  assert.match(value, /^url\("\/icon\?kind=symbol&ref=[^"\\ ]*&size=20&scale=1"\)$/);
  assert.equal(mask.getAttribute('data-symbol'), hostile.trim());
});

test('the page keeps only its own chrome\'s glyphs and the fallback', () => {
  assert.deepEqual(GLYPH_NAMES, ['magnifyingglass']);
  const drawings = new Set();
  for (const name of ['magnifyingglass', 'default', 'lock.fill', 'gearshape.fill']) {
    const svg = glyph(doc, name);
    assert.equal(svg.getAttribute('viewBox'), '0 0 24 24', name);
    assert.equal(svg.getAttribute('stroke'), 'currentColor', name);
    assert.ok(svg.children.length > 0, name);
    drawings.add(svg.innerHTML);
  }
  // A symbol name the host maps is no longer drawn here: it gets the fallback.
  assert.equal(glyph(doc, 'lock.fill').getAttribute('data-glyph'), 'default');
  assert.equal(drawings.size, 2);
});

test('standard row', () => {
  const withSub = rowElement(doc, row('r1', { Title: 'Firefox', Subtitle: 'Web Browser', Icon: { Kind: 1, Ref: 'doc', Tint: '' } }), true);
  assert.equal(withSub.className, 'row');
  assert.equal(withSub.id, 'r1');
  assert.equal(withSub.getAttribute('role'), 'option');
  assert.equal(withSub.getAttribute('data-identifier'), 'qev.result');
  assert.equal(withSub.getAttribute('aria-selected'), 'true');
  assert.deepEqual([...withSub.children].map((c) => c.className), ['row-icon', 'row-body']);
  const body = withSub.querySelector('.row-body');
  assert.deepEqual([...body.children].map((c) => [c.className, c.textContent]), [
    ['row-title', 'Firefox'],
    ['row-sub', 'Web Browser'],
  ]);

  const bare = rowElement(doc, row('', { Title: 'Plain', RendererHint: 'qevClipboardRow' }), false);
  assert.equal(bare.hasAttribute('id'), false);
  assert.equal(bare.getAttribute('aria-selected'), 'false');
  assert.deepEqual([...bare.children].map((c) => c.className), ['row-body']);
  assert.equal(bare.querySelector('.row-sub'), null);
});

test('texts from a View stay text', () => {
  const r = rowElement(doc, row('x', { Title: '<img src=x onerror=alert(1)>', Subtitle: '<b>bold</b>' }), false);
  assert.equal(r.querySelector('img'), null);
  assert.equal(r.querySelector('b'), null);
  assert.equal(r.querySelector('.row-title').textContent, '<img src=x onerror=alert(1)>');
  assert.equal(r.querySelector('.row-sub').textContent, '<b>bold</b>');
});

test('calculator row', () => {
  const calc = (fields, selected) =>
    rowElement(doc, row('calc:2+3', { Title: '5', Subtitle: '2+3', RendererHint: 'calculator', PrimaryActionTitle: 'Copy', ...fields }), selected);

  const sel = calc({ Icon: { Kind: 1, Ref: 'doc', Tint: '' } }, true);
  assert.equal(sel.className, 'row row-calc');
  assert.deepEqual([...sel.children].map((c) => c.className), ['row-icon', 'row-body', 'chip']);
  assert.deepEqual([...sel.querySelector('.row-body').children].map((c) => [c.className, c.textContent]), [
    ['row-sub', '2+3 ='],
    ['row-title row-title-lg', '5'],
  ]);
  assert.equal(sel.querySelector('.chip').tagName, 'SPAN');
  assert.equal(sel.querySelector('.chip').textContent, '↵ Copy');

  const cases = [
    [{ PrimaryActionTitle: 'Paste' }, true, '↵ Paste'],
    [{ PrimaryActionTitle: '' }, true, '↵ Copy'],
    [{ PrimaryActionTitle: 'Paste' }, false, 'Copy'],
  ];
  for (const [fields, selected, chip] of cases) assert.equal(calc(fields, selected).querySelector('.chip').textContent, chip);

  const noSub = calc({ Subtitle: '' }, false);
  assert.deepEqual([...noSub.querySelector('.row-body').children].map((c) => c.className), ['row-title row-title-lg']);
  assert.equal(noSub.querySelector('.row-icon'), null);
});

test('event row: its times, place and calendar from its details', () => {
  const at = (h, m) => new Date(2025, 2, 6, h, m);
  const standup = event('e1', at(9, 0), at(10, 30), { Location: 'Room 4', Calendar: 'Work' }, {
    Title: 'Stand-up',
    Subtitle: '9:00 AM – 10:30 AM · Room 4 · Work',
    Icon: { Kind: 5, Ref: 'video.fill', Tint: 'green' },
  });
  const cases = [
    { name: 'on now', r: standup, now: at(9, 30), times: ['9:00 AM', '10:30 AM'], live: true, sub: 'Room 4 · Work' },
    { name: 'over', r: standup, now: at(10, 30), times: ['9:00 AM', '10:30 AM'], live: false, sub: 'Room 4 · Work' },
    {
      name: 'all-day, no place',
      r: event('e2', at(0, 0), new Date(2025, 2, 7), { AllDay: 'true', Calendar: 'Home' }),
      now: at(12, 0),
      times: ['All-day', ''],
      live: false,
      sub: 'Home',
    },
    {
      name: 'afternoon, nothing more',
      r: event('e3', at(12, 5), at(13, 0)),
      now: at(9, 0),
      times: ['12:05 PM', '1:00 PM'],
      live: false,
      sub: null,
    },
    {
      name: 'times that are no local times',
      r: event('e4', at(0, 0), at(0, 0), { Start: 'tomorrow', End: '2025-02-30T10:00:00' }),
      now: at(9, 0),
      times: ['', ''],
      live: false,
      sub: null,
    },
    {
      name: 'no details: the subtitle',
      r: row('e5', { RendererHint: 'calendar', Title: 'Lunch', Subtitle: '12:00 PM – 1:00 PM' }),
      now: at(12, 30),
      times: ['', ''],
      live: false,
      sub: '12:00 PM – 1:00 PM',
    },
  ];
  for (const c of cases) {
    const node = rowElement(doc, c.r, false, { now: c.now });
    assert.equal(node.className, 'row row-event', c.name);
    assert.equal(node.querySelector('.row-icon'), null, c.name);
    assert.deepEqual([...node.children].map((e) => e.className), ['event-time', 'event-bar', 'row-body'], c.name);
    assert.deepEqual([...node.querySelectorAll('.event-time > span')].map((e) => e.textContent), c.times, c.name);
    assert.equal(node.querySelector('.event-now') !== null, c.live, c.name);
    assert.equal(node.querySelector('.row-sub')?.textContent ?? null, c.sub, c.name);
  }

  // The bar takes the row's tint by name, and the day heading goes above the row.
  const headed = rowElement(doc, standup, true, { day: 'Today', now: at(9, 30) });
  assert.equal(headed.querySelector('.event-bar').getAttribute('data-tint'), 'green');
  assert.equal(headed.querySelector('.row-title').textContent, 'Stand-up Now');
  assert.equal(headed.getAttribute('data-day'), 'Today');
  assert.equal(headed.firstElementChild.className, 'day-header');
  assert.equal(headed.firstElementChild.textContent, 'Today');
});

test('day headings: Today, Tomorrow, then the weekday and date, once a day', () => {
  const now = new Date(2025, 2, 6, 14, 0); // a Thursday
  const on = (d, h = 9) => event(`e${d}.${h}`, new Date(2025, 2, d, h, 0), new Date(2025, 2, d, h + 1, 0));
  const cases = [
    ['the first event today', on(6), null, 'Today'],
    ['one that began yesterday', on(5, 22), null, 'Today'],
    ['after one that began yesterday', on(6, 15), on(5, 22), ''],
    ['another today', on(6, 15), on(6, 9), ''],
    ['the first tomorrow', on(7), on(6), 'Tomorrow'],
    ['another tomorrow', on(7, 12), on(7), ''],
    ['a later day', on(8), on(7), 'Saturday, Mar 8'],
    ['after a row of another kind', on(6), row('more'), 'Today'],
    ['a row of another kind', row('more'), on(6), ''],
    ['an event without a start', row('e', { RendererHint: 'qevCalendarEvent' }), null, ''],
  ];
  for (const [name, r, prev, want] of cases) assert.equal(dayHeading(r, prev, now), want, name);

  // Across the year's end.
  const eve = new Date(2025, 11, 31, 20, 0);
  const newYear = event('ny', new Date(2026, 0, 1, 9, 0), new Date(2026, 0, 1, 10, 0));
  assert.equal(dayHeading(newYear, null, eve), 'Tomorrow');
});

test('unknown hints draw the standard row', () => {
  for (const hint of ['', 'settings', 'qevClipboardEntry', 'Calculator']) {
    const r = rowElement(doc, row('x', { RendererHint: hint }), false);
    assert.equal(r.className, 'row', hint);
  }
});
