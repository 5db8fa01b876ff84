import * as runtime from './runtime.js';
import { init } from './page.js';

init(runtime, window);
runtime.ready();
