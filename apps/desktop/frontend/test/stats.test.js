import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { fakeFetch, loadPage, row, settle, view } from '../test-support/fixture.js';
import { STATS_SETTINGS } from '../assets/stats.js';

const ID = '0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b';
const PROFILE = { enabled: true, deviceId: ID, os: 'linux', version: '0.1.1', firstRun: true };

async function statsPage({ profile = PROFILE, navigator = { language: 'es-ES' }, reply } = {}) {
  const clock = { ms: 1_000_000 };
  const fetch = fakeFetch(reply);
  const p = loadPage({ navigator, answers: { AnalyticsProfile: profile }, fetch, now: () => clock.ms });
  await settle();
  return { p, fetch, clock, names: () => fetch.requests.map((r) => r.body.payload.name ?? `view ${r.body.payload.url}`) };
}

function openFirstRow(p) {
  p.show(view({ Query: 'a', Rows: [row('a', { RendererHint: 'calculator' })], SelectedID: 'a' }));
  p.press('Enter');
}

test('an enabled profile starts one visit and reports its events', async () => {
  const { p, fetch, clock, names } = await statsPage();
  assert.deepEqual(p.loadCalls.filter((c) => c[0] === 'AnalyticsProfile'), [['AnalyticsProfile']]);
  assert.deepEqual(p.runtime.calls, [['AnalyticsProfile']], 'asked once more after the arrival');
  assert.deepEqual(names(), ['view /qev-app', 'session_start', 'first_run']);

  const props = { os: 'linux', locale: 'es-ES', version: '0.1.1', device_id: ID };
  const [pageView, start] = fetch.requests;
  assert.equal(pageView.url, STATS_SETTINGS.collector);
  assert.deepEqual(pageView.init.headers, { 'Content-Type': 'application/json' });
  assert.equal(pageView.init.method, 'POST');
  assert.equal(pageView.init.credentials, 'omit');
  assert.equal(pageView.init.keepalive, true);
  assert.deepEqual(pageView.body, {
    type: 'event',
    payload: {
      website: STATS_SETTINGS.website,
      hostname: STATS_SETTINGS.hostname,
      language: 'es-ES',
      screen: '0x0',
      title: 'Qev',
      url: '/qev-app',
      referrer: '',
      tag: 'qev',
      id: ID,
      data: props,
    },
  });
  assert.deepEqual(start.body.payload.data, props);

  // A second profile (the start-up event) starts nothing new.
  p.runtime.emit('analytics:profile', { ...PROFILE, firstRun: false });
  await settle();
  assert.equal(fetch.requests.length, 3);
  assert.deepEqual(p.runtime.calls, [['AnalyticsProfile'], ['AnalyticsProfile']]);

  p.type('a');
  openFirstRow(p);
  await settle();
  assert.deepEqual(fetch.requests.at(-1).body.payload.data, { ...props, kind: 'calculator' });

  clock.ms += 61_600;
  p.win.dispatchEvent(new p.win.Event('pagehide'));
  p.win.dispatchEvent(new p.win.Event('pagehide'));
  p.page.stats.endVisit();
  await settle();
  assert.deepEqual(names().slice(3), ['result_open', 'session_end']);
  assert.deepEqual(fetch.requests.at(-1).body.payload.data, {
    ...props,
    duration_sec: 62,
    queries_run: 1,
    results_opened: 1,
  });
});

test('a disabled or missing profile starts no visit and records nothing', async () => {
  for (const profile of [{ ...PROFILE, enabled: false }, { enabled: 'true' }, null]) {
    const { p, fetch } = await statsPage({ profile });
    openFirstRow(p);
    p.runtime.emit('update:available', { version: '1.2.0' });
    p.win.dispatchEvent(new p.win.Event('pagehide'));
    await settle();
    assert.deepEqual(fetch.requests, [], JSON.stringify(profile));
    assert.equal(p.page.stats.visit.started, false);
    assert.equal(p.page.stats.visit.resultsOpened, 1, 'still counted');
  }
});

test('with Do-Not-Track nothing is sent, but counting and the pill go on', async () => {
  for (const dnt of ['1', 'yes']) {
    const { p, fetch } = await statsPage({ navigator: { doNotTrack: dnt } });
    p.type('a');
    openFirstRow(p);
    p.runtime.emit('update:available', { version: '1.2.0' });
    await settle();
    assert.deepEqual(fetch.requests, [], dnt);
    assert.equal(p.page.stats.visit.queriesRun, 1);
    assert.equal(p.page.stats.visit.resultsOpened, 1);
    assert.equal(p.$('.update-pill').textContent, '↓v1.2.0install');
  }
});

test('the collector can switch the page off; its failures are swallowed', async () => {
  const cases = [
    { name: 'disabled', reply: () => ({ status: 200, body: { disabled: true } }), want: 1 },
    { name: 'disabled, but not true', reply: () => ({ status: 200, body: { disabled: 'yes' } }), want: 4 },
    { name: 'not JSON', reply: () => ({ status: 200, body: 'not json' }), want: 4 },
    { name: 'server error', reply: () => ({ status: 500, body: {} }), want: 4 },
    { name: 'network error', reply: () => ({ error: new TypeError('offline') }), want: 4 },
  ];
  for (const c of cases) {
    const { p, fetch } = await statsPage({ reply: c.reply });
    openFirstRow(p);
    await settle();
    // The page view, then session_start and first_run sent before the answer came.
    assert.equal(fetch.requests.length, c.want === 1 ? 3 : 4, c.name);
    const before = fetch.requests.length;
    p.win.dispatchEvent(new p.win.Event('pagehide'));
    await settle();
    assert.equal(fetch.requests.length - before, c.want === 1 ? 0 : 1, `${c.name}: later requests`);
  }
});

test('the program lets the page reach the collector, and nothing else', () => {
  const header = readFileSync(new URL('../../ui/assets.h', import.meta.url), 'utf8');
  const from = header.indexOf('pageCSP =');
  const literal = header.slice(from, header.indexOf('";\n', from) + 1);
  const policy = [...literal.matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
  const connect = policy.split(';').map((d) => d.trim()).filter((d) => d.startsWith('connect-src '));
  assert.deepEqual(connect, [`connect-src ${new URL(STATS_SETTINGS.collector).origin}`]);
  assert.equal(new URL(STATS_SETTINGS.collector).protocol, 'https:');
  assert.equal(new URL(STATS_SETTINGS.collector).pathname, '/api/send');
});
