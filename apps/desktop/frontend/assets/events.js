// An event's payload: its "data" when it carries some, else the event itself.
export function payloadOf(event) {
  if (event && typeof event === 'object' && !Array.isArray(event) && event.data !== undefined) return event.data;
  return event;
}

// A bound-method call whose failure is only logged; resolves to undefined then.
export function callQuietly(runtime, method, ...args) {
  try {
    return Promise.resolve(runtime.call(method, ...args)).catch((err) => {
      console.error(`qev: ${method} failed:`, err);
      return undefined;
    });
  } catch (err) {
    console.error(`qev: ${method} failed:`, err);
    return Promise.resolve(undefined);
  }
}
