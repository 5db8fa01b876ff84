// Anonymous usage statistics of one visit (the life of the page), sent to the
// collector only when the program's usage profile allows it and the browser
// does not ask not to be tracked. Nothing here may disturb the page: every
// failure is swallowed.

import { callQuietly, payloadOf } from './events.js';

// Where and as what the page reports. The collector address is deliberately
// under the reserved ".invalid" domain until a real collector is set here:
// such a name never resolves, so nothing leaves the machine.
export const STATS_SETTINGS = Object.freeze({
  collector: 'https://stats.qev.invalid/api/send',
  website: 'b4eb6052-3fdc-4b04-8f39-58fc0d907ebb',
  hostname: 'qev-desktop',
});

const PAGE_URL = '/qev-app';

// `options`: win (navigator, screen, page life), fetch, settings, now (ms).
export function createStats(options = {}) {
  const win = options.win;
  const settings = options.settings ?? STATS_SETTINGS;
  const now = options.now ?? (() => Date.now());
  const visit = {
    started: false,
    props: {},
    startedAt: 0,
    queriesRun: 0,
    resultsOpened: 0,
    ended: false,
    collectorDisabled: false,
  };
  let deviceId = '';

  function language() {
    const lang = win?.navigator?.language;
    return typeof lang === 'string' && lang !== '' ? lang : 'en';
  }

  function screenSize() {
    const w = win?.screen?.width;
    const h = win?.screen?.height;
    return Number.isFinite(w) && Number.isFinite(h) ? `${w}x${h}` : '0x0';
  }

  function doNotTrack() {
    const v = win?.navigator?.doNotTrack ?? win?.doNotTrack;
    return v === '1' || v === 'yes';
  }

  function baseRecord(url = PAGE_URL) {
    const payload = {
      website: settings.website,
      hostname: settings.hostname,
      language: language(),
      screen: screenSize(),
      title: 'Qev',
      url,
      referrer: '',
      tag: 'qev',
    };
    if (deviceId) payload.id = deviceId;
    return payload;
  }

  async function send(payload) {
    try {
      if (visit.collectorDisabled || doNotTrack()) return;
      const post = options.fetch ?? win?.fetch?.bind(win);
      if (typeof post !== 'function') return;
      const answer = await post(settings.collector, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'omit',
        keepalive: true,
        body: JSON.stringify({ type: 'event', payload }),
      });
      if (!answer || !answer.ok) return;
      let body = null;
      try {
        body = await answer.json();
      } catch {
        body = null;
      }
      if (body && body.disabled === true) visit.collectorDisabled = true;
    } catch {
      // Statistics are best effort.
    }
  }

  function pageView(url = PAGE_URL, data) {
    const payload = baseRecord(url);
    if (data) payload.data = data;
    return send(payload);
  }

  function record(name, props = {}) {
    try {
      if (!visit.started) return;
      const payload = baseRecord();
      payload.name = name;
      payload.data = { ...visit.props, ...props };
      send(payload);
    } catch {
      // Statistics are best effort.
    }
  }

  function endVisit() {
    try {
      if (!visit.started || visit.ended) return;
      visit.ended = true;
      this.record('session_end', {
        duration_sec: Math.max(0, Math.round((now() - visit.startedAt) / 1000)),
        queries_run: visit.queriesRun,
        results_opened: visit.resultsOpened,
      });
    } catch {
      // Statistics are best effort.
    }
  }

  // Starts the visit once per page, and only when the profile allows it.
  function startVisit(profile) {
    try {
      if (visit.started || !profile || typeof profile !== 'object' || profile.enabled !== true) return;
      const props = { os: typeof profile.os === 'string' && profile.os !== '' ? profile.os : 'unknown', locale: language() };
      if (typeof profile.version === 'string' && profile.version !== '') props.version = profile.version;
      if (typeof profile.deviceId === 'string' && profile.deviceId !== '') {
        props.device_id = profile.deviceId;
        deviceId = profile.deviceId;
      }
      visit.started = true;
      visit.props = props;
      visit.startedAt = now();
      pageView(PAGE_URL, props);
      this.record('session_start');
      if (profile.firstRun === true) this.record('first_run');
      win?.addEventListener?.('pagehide', () => this.endVisit(), { once: true });
    } catch {
      // Statistics are best effort.
    }
  }

  return {
    visit,
    pageView,
    record,
    startVisit,
    endVisit,
    // A query began: the field went from blank to non-blank.
    countQuery() {
      visit.queriesRun += 1;
    },
    // Enter on a row; `kind` is its renderer hint, or "row".
    resultOpened(kind) {
      visit.resultsOpened += 1;
      this.record('result_open', { kind });
    },
    // The profile comes at load and with "analytics:profile"; each arrival
    // asks once more, which tells the program the first run was reported.
    connect(runtime) {
      const arrive = (event) => {
        const profile = payloadOf(event);
        if (!profile || typeof profile !== 'object') return;
        this.startVisit(profile);
        callQuietly(runtime, 'AnalyticsProfile');
      };
      try {
        runtime.on('analytics:profile', arrive);
        callQuietly(runtime, 'AnalyticsProfile').then(arrive).catch(() => {});
      } catch {
        // Statistics are best effort.
      }
    },
  };
}
