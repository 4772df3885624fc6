// Runs a function in the real program's page through WebDriver: its source
// is sent with the arguments, and a thrown error comes back with its stack.

/** Runs `fn` (a self-contained function) in the page with `args`; resolves with its result. */
export async function inPage(driver, fn, ...args) {
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve()
       .then(() => (${fn})(...Array.prototype.slice.call(arguments, 0, -1)))
       .then((ok) => done({ ok: ok ?? null }), (err) => done({ err: String(err?.stack ?? err) }));`,
    ...args,
  );
  if ('err' in result) throw new Error(`${fn.name}: ${result.err}`);
  return result.ok;
}
