// The update pill in the query bar: follows the updater's events and offers
// to install a release the background check found.

import { callQuietly, payloadOf } from './events.js';

const STATE_CLASSES = ['is-action', 'is-busy', 'is-failed', 'is-installing'];

const UPDATE_EVENTS = [
  'update:check-started',
  'update:available',
  'update:none',
  'update:download-started',
  'update:download-progress',
  'update:verifying',
  'update:installing',
  'update:ready',
  'update:error',
];

function text(v) {
  return typeof v === 'string' && v !== '' ? v : '';
}

function number(payload, key) {
  if (!payload || typeof payload !== 'object') return NaN;
  const v = payload[key] ?? payload[key[0].toUpperCase() + key.slice(1)];
  return typeof v === 'number' ? v : NaN;
}

// Draws one state on the pill. `state` is {kind, version, progress, message};
// `onInstall` runs when an install offer is clicked.
export function renderPill(pill, state, onInstall) {
  const doc = pill.ownerDocument;
  pill.classList.remove(...STATE_CLASSES);
  pill.onclick = null;
  pill.removeAttribute('title');

  const span = (className, content) => {
    const s = doc.createElement('span');
    if (className) s.className = className;
    s.textContent = content;
    return s;
  };
  const spinner = (label) => {
    pill.setAttribute('aria-label', label);
    const spin = span('update-pill-spin', '');
    spin.setAttribute('aria-hidden', 'true');
    pill.replaceChildren(spin, span('', label));
  };

  const version = state.version ?? '';
  switch (state.kind) {
    case 'checking':
      pill.classList.add('is-busy');
      spinner('checking...');
      pill.setAttribute('aria-label', 'Checking for updates');
      break;
    case 'updateAvailable':
      pill.classList.add('is-action');
      pill.setAttribute('aria-label', `Install version ${version}`);
      pill.replaceChildren(
        span('update-pill-icon', '↓'),
        span('update-pill-version', `v${version}`),
        span('update-pill-install', 'install'),
      );
      pill.onclick = onInstall;
      break;
    case 'awaitingInstall':
      pill.classList.add('is-busy');
      spinner(`v${version} ready`);
      break;
    case 'downloading':
      pill.classList.add('is-busy');
      spinner(typeof state.progress === 'number' ? `downloading ${Math.round(state.progress * 100)}%` : 'downloading...');
      break;
    case 'installing':
      pill.classList.add('is-busy', 'is-installing');
      spinner('installing...');
      break;
    case 'failed':
      pill.classList.add('is-failed');
      pill.title = state.message ?? '';
      pill.setAttribute('aria-label', `Update error: ${state.message ?? ''}`);
      pill.replaceChildren(span('', 'update error'));
      break;
    default: // "upToDate"
      pill.hidden = true;
      pill.replaceChildren();
      pill.removeAttribute('aria-label');
      return;
  }
  pill.hidden = false;
}

// Wires the pill to the updater's events. `record(name, props)` records a
// named statistics event.
export function initUpdatePill(runtime, pill, { record = () => {} } = {}) {
  let knownVersion = '';
  let installRequested = false;

  function show(kind, extra = {}) {
    renderPill(pill, { kind, version: knownVersion, ...extra }, install);
  }

  function learnVersion(payload) {
    const given = payload && typeof payload === 'object' ? text(payload.version) || text(payload.Version) : '';
    knownVersion = given || knownVersion || 'update';
  }

  function install() {
    installRequested = true;
    record('update_install', { version: knownVersion });
    show('awaitingInstall');
    callQuietly(runtime, 'InstallUpdate');
  }

  const handlers = {
    'update:check-started': () => {
      // Background checks stay invisible.
      if (installRequested || knownVersion !== '') show('checking');
    },
    'update:available': (p) => {
      learnVersion(p);
      record('update_available', { version: knownVersion });
      show(installRequested ? 'awaitingInstall' : 'updateAvailable');
    },
    'update:none': () => {
      knownVersion = '';
      installRequested = false;
      show('upToDate');
    },
    'update:download-started': (p) => {
      learnVersion(p);
      show('downloading');
    },
    'update:download-progress': (p) => {
      const written = number(p, 'written');
      const total = number(p, 'total');
      const known = Number.isFinite(written) && Number.isFinite(total) && total > 0;
      show('downloading', known ? { progress: Math.min(written / total, 1) } : {});
    },
    'update:verifying': () => show('installing'),
    'update:installing': () => show('installing'),
    'update:ready': () => show('installing'),
    'update:error': () => {
      installRequested = false;
      // The offer comes back, so the user can try again.
      show(knownVersion !== '' ? 'updateAvailable' : 'upToDate');
    },
  };

  for (const name of UPDATE_EVENTS) {
    runtime.on(name, (event) => {
      try {
        handlers[name](payloadOf(event));
      } catch (err) {
        console.error(`qev: ${name} failed:`, err);
      }
    });
  }

  return {
    get knownVersion() {
      return knownVersion;
    },
    get installRequested() {
      return installRequested;
    },
  };
}
