// The page's only link to the program: bound-method calls go out through the
// WebKit script message handler "qev", events come in through
// window.__qevDispatch, which the program evaluates with a parsed payload;
// "qevReady" says once that the page is up, "qevOutline" where the card is.

const subscribers = new Map();

export function call(method, ...args) {
  const handler = globalThis.webkit?.messageHandlers?.qev;
  // Without the program (tests, a plain browser) calls go nowhere.
  if (!handler) return Promise.resolve(undefined);
  try {
    return Promise.resolve(handler.postMessage({ method, args }));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Tells the program the page is up: it holds events and keys until then.
export function ready() {
  try {
    globalThis.webkit?.messageHandlers?.qevReady?.postMessage(true);
  } catch (err) {
    console.error('qev: ready failed:', err);
  }
}

// Tells the program the outline of the shown card ({x, y, width, height, radius}).
export function outline(box) {
  globalThis.webkit?.messageHandlers?.qevOutline?.postMessage(box);
}

export function on(name, fn) {
  let list = subscribers.get(name);
  if (!list) {
    list = [];
    subscribers.set(name, list);
  }
  const entry = { fn };
  list.push(entry);
  return () => {
    const current = subscribers.get(name);
    if (!current) return;
    const i = current.indexOf(entry);
    if (i >= 0) current.splice(i, 1);
  };
}

export function dispatch(name, payload) {
  const list = subscribers.get(name);
  if (!list) return;
  // A copy, so that a subscriber that unsubscribes does not skip its neighbour.
  for (const { fn } of [...list]) {
    try {
      fn(payload);
    } catch (err) {
      console.error(`qev: handler of "${name}" failed:`, err);
    }
  }
}

globalThis.__qevDispatch = dispatch;
