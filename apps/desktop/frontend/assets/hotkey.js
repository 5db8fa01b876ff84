// Recording a new hot-key from the settings' Hot-key row: the next key pressed with Ctrl, Alt or
// Super is written into the field as the launcher reads a combination ("ctrl+alt+k") and sent as
// typed text, so that the launcher offers it as the new hot-key.

export const HOTKEY_HINT = 'qevHotkey';
export const RECORDING_PLACEHOLDER = 'Press the new hot-key…';
export const RECORDING_SAID = 'Press the new hot-key, or Esc to stop';
export const NEEDS_MODIFIER = 'Hold Ctrl, Alt or Super with the key';

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'AltGraph', 'Shift', 'Meta', 'Super', 'Hyper', 'OS', 'CapsLock', 'NumLock', 'Fn']);
const NAMED_CODES = { Space: 'space', Enter: 'enter', NumpadEnter: 'enter', Tab: 'tab', ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right' };

// The name of the key pressed, as the launcher spells it, or '' for none. The physical key where
// it names one plainly (so that Shift leaves "1" a "1"), else the key's own name.
export function keyName(e) {
  const code = typeof e.code === 'string' ? e.code : '';
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^Digit(\d)$/.exec(code);
  if (m) return m[1];
  m = /^F(\d{1,2})$/.exec(code);
  if (m && Number(m[1]) >= 1 && Number(m[1]) <= 24) return `f${m[1]}`;
  if (Object.hasOwn(NAMED_CODES, code)) return NAMED_CODES[code];
  const key = typeof e.key === 'string' ? e.key : '';
  if (key === ' ') return 'space';
  if (key === '' || key === 'Unidentified' || key === 'Dead') return '';
  const named = Object.entries(NAMED_CODES).find(([c]) => c === key);
  return named ? named[1] : key.toLowerCase();
}

// What a key press means while recording: {cancel}, {wait} (a modifier alone), {plain} (a key
// without Ctrl, Alt or Super) or {combo}, the combination's text: ctrl, alt, shift, super, then the
// key, joined by "+".
export function comboOf(e) {
  if (e.key === 'Escape' || e.code === 'Escape') return { cancel: true };
  if (MODIFIER_KEYS.has(e.key)) return { wait: true };
  const key = keyName(e);
  if (key === '') return { wait: true };
  if (!e.ctrlKey && !e.altKey && !e.metaKey) return { plain: true };
  const parts = [];
  if (e.ctrlKey) parts.push('ctrl');
  if (e.altKey) parts.push('alt');
  if (e.shiftKey) parts.push('shift');
  if (e.metaKey) parts.push('super');
  parts.push(key);
  return { combo: parts.join('+') };
}

// Records into `field` (the query field): `type()` sends the field's text as typing it would;
// `changed()` is told when recording starts, ends or its prompt changes.
export function createHotkeyRecorder(field, { type, changed }) {
  let saved = null; // {query, placeholder} while recording
  let prompt = RECORDING_PLACEHOLDER;

  function ask(text) {
    prompt = text;
    if (field.placeholder !== text) field.placeholder = text;
    changed();
  }

  function start() {
    if (!saved) saved = { query: field.value, placeholder: field.placeholder };
    field.value = '';
    ask(RECORDING_PLACEHOLDER);
  }

  // Ends recording; `restore` puts the query back as it was.
  function stop(restore) {
    if (!saved) return;
    const was = saved;
    saved = null;
    if (restore) field.value = was.query;
    if (field.placeholder === prompt) field.placeholder = was.placeholder;
    changed();
  }

  // After a View was drawn while recording: its query and placeholder are kept for when
  // recording ends, the field stays empty and asks for the keys.
  function hold() {
    if (!saved) return;
    if (field.value !== '') saved.query = field.value;
    if (field.placeholder !== prompt) saved.placeholder = field.placeholder;
    field.value = '';
    field.placeholder = prompt;
  }

  // Takes a key press while recording; false when not recording.
  function key(e) {
    if (!saved) return false;
    if (e.isComposing || e.keyCode === 229) return true;
    e.preventDefault();
    const what = comboOf(e);
    if (what.cancel) stop(true);
    else if (what.plain) ask(NEEDS_MODIFIER);
    else if (what.combo) {
      stop(false);
      field.value = what.combo;
      type();
    }
    return true;
  }

  return {
    start,
    stop,
    hold,
    key,
    get recording() {
      return saved !== null;
    },
    // What assistive technology is told while recording.
    get said() {
      return prompt === NEEDS_MODIFIER ? NEEDS_MODIFIER : RECORDING_SAID;
    },
  };
}
