import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { init } from '../assets/page.js';
import { createStats } from '../assets/stats.js';

export const INDEX_HTML = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

// Records bound-method calls and delivers events the way the program does.
// `answers` maps a method to its reply, or to a function of the arguments
// giving it.
export function fakeRuntime(answers = {}) {
  const subscribers = new Map();
  return {
    calls: [],
    call(method, ...args) {
      this.calls.push([method, ...args]);
      const answer = answers[method];
      return Promise.resolve(typeof answer === 'function' ? answer(...args) : answer);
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

// A local date and time in the ISO-8601 form the agenda's rows carry.
export function isoLocal(t) {
  const two = (n) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())}T${two(t.getHours())}:${two(t.getMinutes())}:00`;
}

// An agenda row from `start` to `end` (Dates), with more of its details.
export function event(id, start, end, details = {}, fields = {}) {
  return row(id, {
    RendererHint: 'qevCalendarEvent',
    Icon: { Kind: 5, Ref: 'calendar', Tint: 'red' },
    Details: { Start: isoLocal(start), End: isoLocal(end), AllDay: 'false', ...details },
    ...fields,
  });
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

// A fetch that records requests and answers each with `reply(request)`:
// {status, body} (body as JSON), or throws what it returns as `error`.
export function fakeFetch(reply = () => ({ status: 200, body: {} })) {
  const requests = [];
  async function fetch(url, init) {
    const request = { url, init, body: JSON.parse(init.body) };
    requests.push(request);
    const r = reply(request);
    if (r.error) throw r.error;
    return {
      ok: r.status >= 200 && r.status < 300,
      status: r.status,
      json: async () => (typeof r.body === 'string' ? JSON.parse(r.body) : r.body),
    };
  }
  fetch.requests = requests;
  return fetch;
}

// Lets pending promise callbacks run.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

// The page loaded from index.html (its script not run) and started with fakes.
// With `fetch` the page gets real statistics sending through it (and `now`
// as its clock); otherwise named events are only collected in `recorded`.
// Calls made while loading are moved from runtime.calls to loadCalls.
export function loadPage({ navigator: nav, answers, fetch, now } = {}) {
  const dom = new JSDOM(INDEX_HTML, { url: 'http://app.test/' });
  const win = dom.window;
  if (nav) {
    for (const [k, v] of Object.entries(nav)) Object.defineProperty(win.navigator, k, { value: v, configurable: true });
  }
  const scrolled = [];
  win.Element.prototype.scrollIntoView = function scrollIntoView(opts) {
    scrolled.push({ el: this, opts });
  };
  const runtime = fakeRuntime(answers);
  const sched = fakeScheduler();
  const recorded = [];
  let stats;
  if (fetch) {
    stats = createStats({ win, fetch, now });
  } else {
    stats = createStats();
    stats.record = (name, props) => recorded.push([name, props]);
  }
  const page = init(runtime, win, {
    requestAnimationFrame: sched.requestAnimationFrame,
    setTimeout: sched.setTimeout,
    clearTimeout: sched.clearTimeout,
    stats,
  });
  const loadCalls = runtime.calls.splice(0);
  const doc = win.document;
  const $ = (sel) => doc.querySelector(sel);
  return {
    loadCalls,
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
      return this.pressOn(doc.getElementById('qev.searchField'), key, init);
    },
    // A key pressed in `el`, another element than the field.
    pressOn(el, key, init = {}) {
      const ev = new win.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
      el.dispatchEvent(ev);
      return ev;
    },
    rowIds() {
      return [...doc.querySelectorAll('#results > .row')].map((r) => r.id);
    },
  };
}
