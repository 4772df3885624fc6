// Formatting of the web interface; e2e/ and bench/ take it with single quotes.
export default {
  printWidth: 140,
};
