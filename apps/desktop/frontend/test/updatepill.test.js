import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { loadPage } from '../test-support/fixture.js';
import { renderPill } from '../assets/updatepill.js';

function describe(pill) {
  return {
    hidden: pill.hidden,
    classes: [...pill.classList].filter((c) => c !== 'update-pill').sort().join(' '),
    label: pill.getAttribute('aria-label'),
    title: pill.getAttribute('title'),
    parts: [...pill.children].map((e) => `${e.className || '-'}:${e.textContent}`),
  };
}

test('every pill state draws its classes, label and content', () => {
  const spin = 'update-pill-spin:';
  const cases = [
    { state: { kind: 'upToDate' }, want: { hidden: true, classes: '', label: null, title: null, parts: [] } },
    {
      state: { kind: 'checking' },
      want: { hidden: false, classes: 'is-busy', label: 'Checking for updates', title: null, parts: [spin, '-:checking...'] },
    },
    {
      state: { kind: 'updateAvailable', version: '1.2.0' },
      want: {
        hidden: false,
        classes: 'is-action',
        label: 'Install version 1.2.0',
        title: null,
        parts: ['update-pill-icon:↓', 'update-pill-version:v1.2.0', 'update-pill-install:install'],
      },
    },
    {
      state: { kind: 'awaitingInstall', version: '1.2.0' },
      want: { hidden: false, classes: 'is-busy', label: 'v1.2.0 ready', title: null, parts: [spin, '-:v1.2.0 ready'] },
    },
    {
      state: { kind: 'downloading' },
      want: { hidden: false, classes: 'is-busy', label: 'downloading...', title: null, parts: [spin, '-:downloading...'] },
    },
    {
      state: { kind: 'downloading', progress: 0.426 },
      want: { hidden: false, classes: 'is-busy', label: 'downloading 43%', title: null, parts: [spin, '-:downloading 43%'] },
    },
    {
      state: { kind: 'installing' },
      want: { hidden: false, classes: 'is-busy is-installing', label: 'installing...', title: null, parts: [spin, '-:installing...'] },
    },
    {
      state: { kind: 'failed', message: 'disk full' },
      want: { hidden: false, classes: 'is-failed', label: 'Update error: disk full', title: 'disk full', parts: ['-:update error'] },
    },
  ];
  const doc = new JSDOM('<button class="update-pill" hidden></button>').window.document;
  const pill = doc.querySelector('button');
  let clicks = 0;
  // Each state drawn after every other, so nothing of the one before may linger.
  for (const before of cases) {
    for (const c of cases) {
      renderPill(pill, before.state, () => clicks++);
      renderPill(pill, c.state, () => clicks++);
      assert.deepEqual(describe(pill), c.want, `${before.state.kind} then ${c.state.kind}`);
      if (c.state.kind !== 'upToDate' && c.want.parts[0] === spin) {
        assert.equal(pill.firstElementChild.getAttribute('aria-hidden'), 'true');
      }
      clicks = 0;
      pill.click();
      assert.equal(clicks, c.state.kind === 'updateAvailable' ? 1 : 0, `${c.state.kind}: click`);
    }
  }
});

test('the pill follows the updater events', () => {
  const pillText = (p) => (p.$('.update-pill').hidden ? '(hidden)' : p.$('.update-pill').textContent);
  const cases = [
    {
      name: 'background check stays invisible; a release without version is "update"',
      steps: [['update:check-started'], ['update:available', {}]],
      want: '↓vupdateinstall',
      recorded: [['update_available', { version: 'update' }]],
    },
    {
      name: 'the version may be capitalised or wrapped in data',
      steps: [['update:available', { data: { Version: '1.3.0' } }]],
      want: '↓v1.3.0install',
      recorded: [['update_available', { version: '1.3.0' }]],
    },
    {
      name: 'a known version keeps a later release without one',
      steps: [['update:available', { version: '1.2.0' }], ['update:available', { version: 7 }]],
      want: '↓v1.2.0install',
    },
    {
      name: 'an error after an offer offers again',
      steps: [['update:available', { version: '1.2.0' }], ['update:download-started', {}], ['update:error', { stage: 'download' }]],
      want: '↓v1.2.0install',
    },
    { name: 'an error with nothing known hides', steps: [['update:error', { stage: 'check', message: 'x' }]], want: '(hidden)' },
    {
      name: 'a check is shown once a version is known',
      steps: [['update:available', { version: '1.2.0' }], ['update:check-started']],
      want: 'checking...',
    },
    {
      name: 'none forgets the version',
      steps: [['update:available', { version: '1.2.0' }], ['update:none'], ['update:check-started']],
      want: '(hidden)',
    },
    { name: 'progress', steps: [['update:download-progress', { written: 50, total: 200 }]], want: 'downloading 25%' },
    { name: 'progress capped, keys capitalised', steps: [['update:download-progress', { Written: 300, Total: 200 }]], want: 'downloading 100%' },
    { name: 'progress with total 0', steps: [['update:download-progress', { written: 5, total: 0 }]], want: 'downloading...' },
    { name: 'progress not numbers', steps: [['update:download-progress', { written: '5', total: 10 }]], want: 'downloading...' },
    { name: 'download learns the version', steps: [['update:download-started', { version: '2.0.0' }], ['update:error', {}]], want: '↓v2.0.0install' },
    { name: 'verifying', steps: [['update:verifying', {}]], want: 'installing...' },
    { name: 'installing', steps: [['update:installing', {}]], want: 'installing...' },
    { name: 'ready', steps: [['update:ready', {}]], want: 'installing...' },
    { name: 'download-complete is ignored', steps: [['update:download-progress', {}], ['update:download-complete', {}]], want: 'downloading...' },
  ];
  for (const c of cases) {
    const p = loadPage();
    for (const [name, payload] of c.steps) p.runtime.emit(name, payload);
    assert.equal(pillText(p), c.want, c.name);
    if (c.recorded) assert.deepEqual(p.recorded, c.recorded, c.name);
  }
});

test('clicking the offer installs, and a failed install offers again', () => {
  const p = loadPage();
  const pill = p.$('.update-pill');
  p.runtime.emit('update:available', { version: '1.2.0' });
  p.runtime.calls.length = 0;
  p.recorded.length = 0;
  pill.click();
  assert.deepEqual(p.runtime.calls, [['InstallUpdate']]);
  assert.deepEqual(p.recorded, [['update_install', { version: '1.2.0' }]]);
  assert.equal(pill.textContent, 'v1.2.0 ready');
  assert.ok(pill.classList.contains('is-busy'));

  // While the install was asked for, checks show and a found release waits for it.
  p.runtime.emit('update:check-started');
  assert.equal(pill.textContent, 'checking...');
  p.runtime.emit('update:available', { version: '1.2.0' });
  assert.equal(pill.textContent, 'v1.2.0 ready');
  pill.click();
  assert.deepEqual(p.runtime.calls, [['InstallUpdate']], 'no second install from a busy pill');

  p.runtime.emit('update:error', { stage: 'download', message: 'x' });
  assert.equal(pill.textContent, '↓v1.2.0install');
  p.runtime.emit('update:available', { version: '1.2.0' });
  assert.equal(pill.textContent, '↓v1.2.0install', 'the request was cleared');
});
