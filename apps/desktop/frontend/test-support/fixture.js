import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { init } from '../assets/page.js';
import { createStats } from '../assets/stats.js';

export const INDEX_HTML = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

// Records bound-method calls and delivers events the way the program does.
export function fakeRuntime() {
  const subscribers = new Map();
  return {
    calls: [],
    call(method, ...args) {
      this.calls.push([method, ...args]);
      return Promise.resolve(undefined);
    },
    on(name, fn) {
      if (!subscribers.has(name)) subscribers.set(name, []);
      subscribers.get(name).push(fn);
      return () => {};
    },
    emit(name, payload) {
      for (const fn of subscribers.get(name) ?? []) fn(payload);
    },
  };
}

// Animation frames and timers that run only when the test says so.
export function fakeScheduler() {
  let now = 0;
  let nextId = 1;
  let frames = [];
  const timers = new Map();
  return {
    requestAnimationFrame(fn) {
      frames.push(fn);
      return frames.length;
    },
    setTimeout(fn, ms) {
      const id = nextId++;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    frame() {
      const due = frames;
      frames = [];
      for (const fn of due) fn(now);
    },
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const next = [...timers.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn();
      }
      now = until;
    },
    get pendingTimers() {
      return timers.size;
    },
  };
}

export function row(id, fields = {}) {
  return {
    ID: id,
    Title: `Title ${id}`,
    Subtitle: '',
    Icon: { Kind: 0, Ref: '', Tint: '' },
    Default: { ID: '', Arg: {} },
    PrimaryActionTitle: '',
    Actions: null,
    RendererHint: '',
    EntersMode: null,
    ConsumesQuery: false,
    StaysInMode: false,
    Toast: '',
    ...fields,
  };
}

export function view(fields = {}) {
  return {
    Generation: 1,
    Query: '',
    Mode: null,
    Rows: null,
    SelectedID: '',
    Searching: false,
    Spinner: false,
    Toast: null,
    Placeholder: '',
    Suggestion: null,
    ...fields,
  };
}

// The page loaded from index.html (its script not run) and started with fakes.
export function loadPage({ navigator: nav } = {}) {
  const dom = new JSDOM(INDEX_HTML, { url: 'http://app.test/' });
  const win = dom.window;
  if (nav) {
    for (const [k, v] of Object.entries(nav)) Object.defineProperty(win.navigator, k, { value: v, configurable: true });
  }
  const scrolled = [];
  win.Element.prototype.scrollIntoView = function scrollIntoView(opts) {
    scrolled.push({ el: this, opts });
  };
  const runtime = fakeRuntime();
  const sched = fakeScheduler();
  const stats = createStats();
  const recorded = [];
  stats.record = (name, props) => recorded.push([name, props]);
  const page = init(runtime, win, {
    requestAnimationFrame: sched.requestAnimationFrame,
    setTimeout: sched.setTimeout,
    clearTimeout: sched.clearTimeout,
    stats,
  });
  const doc = win.document;
  const $ = (sel) => doc.querySelector(sel);
  return {
    dom,
    win,
    doc,
    $,
    runtime,
    sched,
    stats,
    recorded,
    scrolled,
    page,
    show(v) {
      runtime.emit('launcher:view', v);
    },
    type(text) {
      const input = doc.getElementById('qev.searchField');
      input.value = text;
      input.dispatchEvent(new win.Event('input', { bubbles: true }));
    },
    press(key, init = {}) {
      const ev = new win.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
      doc.getElementById('qev.searchField').dispatchEvent(ev);
      return ev;
    },
    rowIds() {
      return [...doc.querySelectorAll('#results > .row')].map((r) => r.id);
    },
  };
}
