import { test } from 'node:test';
import assert from 'node:assert/strict';
import { call, on } from '../assets/runtime.js';

test('events reach their subscribers in order, past a failing one', (t) => {
  const errors = t.mock.method(console, 'error', () => {});
  const seen = [];
  const offA = on('test:ev', (p) => seen.push(['a', p]));
  on('test:ev', () => {
    throw new Error('boom');
  });
  on('test:ev', (p) => seen.push(['c', p]));
  on('test:other', (p) => seen.push(['other', p]));

  globalThis.__qevDispatch('test:ev', { n: 1 });
  assert.deepEqual(seen, [
    ['a', { n: 1 }],
    ['c', { n: 1 }],
  ]);
  assert.equal(errors.mock.callCount(), 1);

  offA();
  offA();
  globalThis.__qevDispatch('test:ev', { n: 2 });
  globalThis.__qevDispatch('test:nobody', {});
  assert.deepEqual(seen.slice(2), [['c', { n: 2 }]]);
});

test('calls go to the message handler, or nowhere without one', async () => {
  assert.equal(globalThis.webkit, undefined);
  assert.equal(await call('Input', 'x'), undefined);

  const posted = [];
  globalThis.webkit = {
    messageHandlers: {
      qev: {
        postMessage(msg) {
          posted.push(msg);
          if (msg.method === 'Fail') throw new Error('no such method');
          return Promise.resolve({ show: true });
        },
      },
    },
  };
  try {
    assert.deepEqual(await call('OnboardingState'), { show: true });
    await call('Key', 4);
    await call('Hide');
    await assert.rejects(call('Fail'), /no such method/);
    assert.deepEqual(posted, [
      { method: 'OnboardingState', args: [] },
      { method: 'Key', args: [4] },
      { method: 'Hide', args: [] },
      { method: 'Fail', args: [] },
    ]);
  } finally {
    delete globalThis.webkit;
  }
});
