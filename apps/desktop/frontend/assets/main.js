import * as runtime from './runtime.js';
import { init } from './page.js';
import { watchOutline } from './outline.js';

init(runtime, window);
watchOutline(window, runtime.outline);
runtime.ready();
