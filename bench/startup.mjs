// Start-up figures of the real program under WebDriver: time until the page
// shows its title, and the resident memory of the program and its web
// processes once it has. Prints figures only.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile, startApp } from '../e2e/lib/driver.mjs';

function rssOf(namePart) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.includes(namePart)) continue;
      const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total / 1024;
}

const runs = Number(process.env.RUNS ?? 3);
const times = [];
for (let i = 0; i < runs; i++) {
  const profile = await makeProfile();
  const t0 = performance.now();
  const app = await startApp({ profile });
  try {
    await app.driver.wait(until.elementLocated(By.id('app-title')), 30_000);
    times.push(performance.now() - t0);
    if (i === runs - 1) {
      console.log(`rss quelnor          ${rssOf('build/src/quelnor').toFixed(1)} MB`);
      console.log(`rss WebKitWebProcess ${rssOf('WebKitWebProcess').toFixed(1)} MB`);
      console.log(`rss WebKitNetwork    ${rssOf('WebKitNetworkProcess').toFixed(1)} MB`);
    }
  } finally {
    await app.stop();
    await profile.remove();
  }
}
times.sort((a, b) => a - b);
console.log(`launch to first page (incl. WebDriver session), median of ${runs}: ${times[runs >> 1].toFixed(0)} ms`);
console.log(`binary size: ${(Number(execFileSync('stat', ['-c', '%s', 'build/src/quelnor']).toString()) / 1e6).toFixed(1)} MB`);
