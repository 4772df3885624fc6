// The web interface's formatting, with the single quotes these scripts use.
import web from '../web/prettier.config.js';

export default { ...web, singleQuote: true };
