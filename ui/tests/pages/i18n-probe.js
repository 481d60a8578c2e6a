// Exposes the translation module to the test; translates nothing by itself.
import * as i18n from '../../src/i18n.js';

window.i18n = i18n;
document.documentElement.dataset.probe = 'loaded';
