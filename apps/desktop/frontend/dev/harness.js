// Development harness: runs the page against a fake program and shows a sample
// View chosen by the address, e.g. /dev/harness.html?view=rows&theme=dark.
// Parameters: view (idle, searching, empty, calc, rows, glyphs, events (in the
// calendar's mode, with a toast; Tab lists the first row's actions), failed (an
// error toast), suggest, many, snippets (Enter opens New Snippet's form),
// settings (Enter on the Hot-key row records one), gallery: every glyph drawn large),
// theme (a theme id), wallpaper (dark, light, none), platform (overrides
// data-platform), tab (1: Tab pressed once), enter (1: Enter pressed once).
// window.qev.emit(view) applies
// further Views by hand.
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

// Agenda rows from today on, as the calendar sends them.
const iso = (days, h, m = 0) => {
  const t = new Date();
  const d = new Date(t.getFullYear(), t.getMonth(), t.getDate() + days, h, m);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:00`;
};
const event = (id, title, icon, action, start, end, details = {}) => ({
  ...row(id, title, '', icon, action, 'qevCalendarEvent'),
  Details: { Start: start, End: end, AllDay: 'false', ...details },
});
const act = (id, title, icon) => ({ ID: id, Title: title, Icon: icon, Invocation: { ID: id, Arg: {} }, KeepOpen: false, Toast: '' });
const events = [
  {
    ...event('e1', 'Design review', tile('video.fill', 'green'), 'Join Meeting', iso(0, 0), iso(0, 23, 59), { Location: 'Room 4', Calendar: 'Work' }),
    Actions: [
      act('join', 'Join Meeting', 'video.fill'),
      act('copyLink', 'Copy Meeting Link', 'link'),
      act('open', 'Open in Calendar', 'calendar'),
      act('copyTitle', 'Copy Event Title', 'doc.on.doc'),
    ],
  },
  event('e2', 'Team offsite', tile('calendar', 'red'), 'Open Calendar', iso(1, 0), iso(2, 0), { AllDay: 'true', Calendar: 'Work' }),
  event('e3', 'Lunch with Ana', tile('calendar', 'red'), 'Open Calendar', iso(1, 13), iso(1, 14)),
  event('e4', 'Dentist', tile('calendar', 'orange'), 'Open Calendar', iso(3, 16, 30), iso(3, 17), { Calendar: 'Personal' }),
];
const calendarMode = { ID: 'qev.calendar', DisplayName: 'Calendar', Placeholder: 'Filter events…', OwnerProviderID: 'qev.calendar', Icon: tile('calendar', 'red'), Bindings: null, Multiline: false };

const snippets = [
  {
    ...row('new', 'New Snippet', 'Save a text to paste by name', tile('plus', 'blue'), 'New Snippet'),
    Default: { ID: '', Arg: {} },
    Actions: [{
      ...act('create', 'New Snippet', 'plus'),
      Form: [
        { Key: 'name', Label: 'Name', Value: 'Email Signature', Multiline: false },
        { Key: 'body', Label: 'Text', Value: 'Best,\nJo', Multiline: true },
      ],
    }],
  },
  row('sig', 'Email Signature', 'Best, Jo', tile('text.alignleft', 'gray'), 'Paste'),
];
const settingsMode = { ID: 'qev.settings', DisplayName: 'Settings', Placeholder: 'Settings', OwnerProviderID: 'qev.settings', Icon: sym('gearshape.fill'), Bindings: null, Multiline: false };
const settingsRows = [
  row('qev.settings.hotkey', 'Hot-key', 'Ctrl+Shift+Space — type a new one, such as Ctrl+Alt+Space', tile('keyboard', 'gray'), 'Record', 'qevHotkey'),
  row('qev.settings.startAtLogin', 'Start at Login', 'On', tile('power', 'green'), 'Turn Off'),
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
  events: view('', events, 'e1', { Mode: calendarMode, Placeholder: 'Filter events…', Toast: { Text: 'Link copied', Kind: 0 } }),
  failed: view('kill fire', glyphRows.slice(0, 3), 'g1', { Toast: { Text: 'No such process', Kind: 1 } }),
  suggest: view('saf', glyphRows.slice(0, 3), 'g1', { Suggestion: { Tail: 'ari' } }),
  many: view('a', [...glyphRows, ...allGlyphs], 's5'),
  snippets: view('snip', snippets, 'new'),
  settings: view('', settingsRows, 'qev.settings.hotkey', { Mode: settingsMode }),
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
  // tab=1: Tab pressed once, listing the selected row's actions.
  if (params.get('tab') === '1') {
    const key = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    document.getElementById('qev.searchField').dispatchEvent(key);
  }
  // enter=1: Enter pressed once, on the selected row.
  if (params.get('enter') === '1') {
    const key = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    document.getElementById('qev.searchField').dispatchEvent(key);
  }
}

window.qev = { emit, calls, page, SAMPLES };
