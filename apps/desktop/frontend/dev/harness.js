// Development harness: runs the page against a fake program and shows a sample
// View chosen by the address, e.g. /dev/harness.html?view=rows&theme=dark.
// Parameters: view (idle, searching, empty, calc, rows, glyphs, events, many,
// gallery: every glyph drawn large),
// theme (a theme id), wallpaper (dark, light, none), platform (overrides
// data-platform). window.qev.emit(view) applies further Views by hand.
// Serve the page folder as the site root, for example
//   python3 -m http.server -d apps/desktop/frontend -b 127.0.0.1 8765
// and open http://127.0.0.1:8765/dev/harness.html?view=rows.

import { init } from '../assets/page.js';
import { applyTheme } from '../assets/theme.js';
import { GLYPH_NAMES, glyph } from '../assets/symbols.js';

const subscribers = new Map();
const calls = [];
const runtime = {
  call(method, ...args) {
    calls.push([method, ...args]);
    return Promise.resolve(undefined);
  },
  on(name, fn) {
    if (!subscribers.has(name)) subscribers.set(name, []);
    subscribers.get(name).push(fn);
    return () => {};
  },
};
const emit = (view) => (subscribers.get('launcher:view') ?? []).forEach((fn) => fn(view));

const violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  violations.push(`${e.violatedDirective}: ${e.blockedURI || e.sourceFile || ''}`);
  let bar = document.querySelector('.csp-violations');
  if (!bar) {
    bar = document.createElement('div');
    bar.className = 'csp-violations';
    document.body.append(bar);
  }
  bar.textContent = violations.join('\n');
});

const tile = (ref, tint) => ({ Kind: 5, Ref: ref, Tint: tint });
const sym = (ref) => ({ Kind: 1, Ref: ref, Tint: '' });
const row = (id, title, subtitle, icon, action = 'Open', hint = '') => ({
  ID: id,
  Title: title,
  Subtitle: subtitle,
  Icon: icon,
  Default: { ID: '', Arg: {} },
  PrimaryActionTitle: action,
  Actions: null,
  RendererHint: hint,
  EntersMode: null,
  ConsumesQuery: false,
  StaysInMode: false,
  Toast: '',
});
const view = (query, rows, selected = '', extra = {}) => ({
  Generation: 1,
  Query: query,
  Mode: null,
  Rows: rows,
  SelectedID: selected,
  Searching: false,
  Spinner: false,
  Toast: null,
  Placeholder: '',
  Suggestion: null,
  ...extra,
});

const glyphRows = [
  row('g1', 'Clipboard History', 'Search and paste recent copies', sym('doc.on.clipboard.fill'), 'Enter Mode'),
  row('g2', 'Settings', 'Qev preferences', sym('gearshape.fill'), 'Enter Mode'),
  row('g3', 'Lock Screen', 'System', tile('lock.fill', 'gray'), 'Lock'),
  row('g4', 'Calendar', 'Upcoming events', tile('calendar', 'red'), 'Enter Mode'),
  row('g5', 'Reminders', '3 due today', tile('checklist', 'orange'), 'Enter Mode'),
  row('g6', 'Contacts', '', tile('person.crop.circle', 'indigo'), 'Enter Mode'),
  row('g7', 'Sketch App', '/opt/sketch/sketch · Application', { Kind: 3, Ref: '/dev/app.svg', Tint: '' }, 'Launch'),
  row('g8', 'Broken Icon', 'the icon service has no answer here', { Kind: 2, Ref: '/usr/bin/true', Tint: '' }),
  row('g9', 'Search Google for "qev"', 'Quick link', tile('link', 'blue'), ''),
];

const allGlyphs = [
  'text.alignleft', 'doc', 'photo', 'pin', 'pin.slash', 'arrow.down.doc', 'doc.on.doc', 'trash',
  'arrow.down.circle', 'compass', 'calendar', 'video.fill', 'checklist', 'unknown.name',
].map((name, i) => row(`s${i}`, name, i % 2 ? 'symbol' : '', i % 3 === 0 ? tile(name, ['green', 'purple', 'teal', 'pink', 'mint'][i % 5]) : sym(name)));

const events = [
  {
    ...row('e1', 'Design review', '', null, 'Join Meeting', 'qevCalendarEvent'),
    Start: '10:00', End: '11:00', Tint: '#5856d6', Live: true, Location: 'Room 4', CalendarTitle: 'Work',
  },
  { ...row('e2', 'Lunch with Ana', '', null, 'Open Calendar.app', 'qevCalendarEvent'), Start: '13:00', End: '14:00' },
  { ...row('e3', 'Dentist', '', null, 'Open Calendar.app', 'calendar'), Start: '16:30', End: '17:00', Tint: 'orange', CalendarTitle: 'Personal' },
];

const SAMPLES = {
  idle: view('', null),
  searching: view('firefo', null, '', { Searching: true, Spinner: true }),
  empty: view('qwertyuiop', null),
  calc: view('2+3*4', [
    row('calc:2+3*4', '14', '2+3*4', { Kind: 3, Ref: 'com.apple.calculator', Tint: '' }, 'Copy', 'calculator'),
    row('a1', 'Calculator', 'Application', tile('app', 'gray'), 'Launch'),
  ], 'calc:2+3*4'),
  rows: view('se', glyphRows, 'g2'),
  glyphs: view('glyphs', allGlyphs, 's1'),
  events: view('cal', events, 'e1'),
  many: view('a', [...glyphRows, ...allGlyphs], 's5'),
};

const params = new URLSearchParams(location.search);
const wallpaper = params.get('wallpaper') ?? 'dark';
if (wallpaper !== 'none') document.documentElement.classList.add('wallpaper', wallpaper);

const page = init(runtime, window);
if (params.has('theme')) applyTheme(document, params.get('theme'));
if (params.has('platform')) document.documentElement.setAttribute('data-platform', params.get('platform'));
if (params.get('view') === 'gallery') {
  document.body.classList.add('gallery-page');
  const gallery = document.createElement('div');
  gallery.className = 'gallery';
  for (const name of [...GLYPH_NAMES, 'default']) {
    const cell = document.createElement('figure');
    const label = document.createElement('figcaption');
    label.textContent = name;
    cell.append(glyph(document, name), label);
    gallery.append(cell);
  }
  document.body.replaceChildren(gallery);
} else {
  emit(SAMPLES[params.get('view') ?? 'idle'] ?? SAMPLES.idle);
}

window.qev = { emit, calls, page, SAMPLES };
