// The web interface's lint rules, shared.
export { default } from '../web/eslint.config.js';
